#pragma once
// The two file dialogs of the menu (the file to send and the log file): what
// they are opened with, where they start, the filters they offer and the
// extension they add.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace velmora {

// What a file dialog is opened with, and what it offers again next time.
struct DialogSetup {
    QString initialDir;  // ends with "/"
    QString filter;      // "Name (*.EXT)|*.EXT|..." pairs
    QString lastFile;
    QString lastFilter;
    QString title;
};

// A dialog filter of "Name (*.EXT)|*.EXT|..." pairs as Qt's name filters.
// Extensions match in either case, as they do on the PC the files often come
// from; "*.*" is every file.
QStringList NameFilters(const QString& filter);

// The extension a file dialog adds to a name typed without one while
// `nameFilter` ("Text Files (*.TXT *.txt)") is chosen, in the case the
// filter shows: "TXT"; none for every file ("*").
QString DefaultSuffix(const QString& nameFilter);

// Whether `folder` lies on one of the kernel's pseudo-filesystems (/proc,
// /sys, /dev and their kind), where no file dialog may open.
bool OnPseudoFileSystem(const QString& folder);

// Where a file dialog opens: the folder of the last file chosen, unless it
// is gone or on a pseudo-filesystem; otherwise initialDir.
QString DialogStartFolder(const DialogSetup& setup);

// Runs a file dialog; the chosen path, or nothing when cancelled.
using FileDialog = std::function<std::optional<std::string>(DialogSetup& setup)>;

// The dialogs' first setups: both open in the user's home folder (the
// program's own folder is a system one once installed) and offer text,
// Basic and all files, adding "TXT" to a name typed without an extension.
DialogSetup SendFileDialogSetup();
DialogSetup LogFileDialogSetup();

// The file to send: it must exist. Nothing when cancelled.
std::optional<std::string> AskForFileToSend(QWidget* parent, DialogSetup& setup);
// The log file: replacing a file and creating one are both confirmed, and a
// file that cannot be written is not accepted. Nothing when cancelled.
std::optional<std::string> AskForLogFile(QWidget* parent, DialogSetup& setup);

}  // namespace velmora
