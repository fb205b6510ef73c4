# Installing and the Debian package. Included by the top-level CMakeLists
# once the velmora target exists; only the program and the files a desktop
# needs to show it are installed (no tests, benchmarks or the simulated board).
include(GNUInstallDirs)

install(TARGETS velmora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (cmake --install --strip, and the package) strips the
# program as Debian's dh_strip does: CMake's plain strip keeps the .comment
# section with the compiler's version and the .note section, which the
# program does not need at run time.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:velmora>\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")

set(VELMORA_DATA ${CMAKE_CURRENT_LIST_DIR}/../data)
install(FILES ${VELMORA_DATA}/velmora.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${VELMORA_DATA}/velmora.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# Software centres look a component up by the metainfo file's name, so it is
# installed under the component id it declares.
install(FILES ${VELMORA_DATA}/velmora.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        RENAME io.github.velmora.Velmora.metainfo.xml)

# Debian wants the man page and the changelog compressed, with gzip -9n:
# without the name and time stamp, so the same source gives the same bytes.
find_program(VELMORA_GZIP gzip REQUIRED)
set(VELMORA_DOC ${CMAKE_CURRENT_BINARY_DIR}/doc)
set(VELMORA_COMPRESSED)
foreach(name velmora.1 changelog)
  add_custom_command(OUTPUT ${VELMORA_DOC}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VELMORA_DOC}
    COMMAND ${CMAKE_COMMAND} -E copy ${VELMORA_DATA}/${name} ${VELMORA_DOC}/${name}
    COMMAND ${VELMORA_GZIP} -9nf ${VELMORA_DOC}/${name}
    DEPENDS ${VELMORA_DATA}/${name}
    VERBATIM)
  list(APPEND VELMORA_COMPRESSED ${VELMORA_DOC}/${name}.gz)
endforeach()
add_custom_target(velmora_doc ALL DEPENDS ${VELMORA_COMPRESSED})

install(FILES ${VELMORA_DOC}/velmora.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The changelog of a package with no Debian revision of its own (a native
# one) is changelog.gz; copyright is in the machine-readable form.
install(FILES ${VELMORA_DOC}/changelog.gz ${VELMORA_DATA}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The package target, and install, build nothing by themselves: the package
# holds the program, the manual and the data files, and building the whole
# tree first would build every test and benchmark for nothing. `make package`
# builds what the package holds, then packs it.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CMAKE_SKIP_PACKAGE_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "Velmora developers")
set(CPACK_PACKAGE_CONTACT "Velmora developers <velmora@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "serial terminal for a small board running BASIC")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The build keeps its debug information; the package does not need it.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary above this as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Velmora shows the 80x24 text screen of a board that runs a BASIC
interpreter behind a serial port, with a transparent graphics layer over it
on which the board's programs draw. It sends .BAS and .TXT files to the
board line by line, logs a session to a file, sends a break, copies the
screen out as text and traces the board's graphics commands in a window of
their own.")
# The libraries come from dpkg-shlibdeps. Qt loads its window-system plugins
# at run time, so no library dependency brings them in, and without one the
# window cannot open; the same goes for the SVG icon engine that draws the
# program's icon, which is in libqt6svg6.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6")
# The screen font falls back to DejaVu Sans Mono, which has every character
# the board uses.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
