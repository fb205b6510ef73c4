#pragma once
// The program's own icon, data/velmora.svg, built into the program as a
// resource so that its windows show it whether it runs from the build tree
// or installed, with no icon theme to look it up in.

#include <QIcon>

namespace velmora {

// The icon, drawn at whatever size is asked by Qt's SVG icon engine (the
// SVG plugins, Debian package libqt6svg6). Without them, or without the
// resource, it draws nothing and the windows keep Qt's own icon.
QIcon ProgramIcon();

}  // namespace velmora
