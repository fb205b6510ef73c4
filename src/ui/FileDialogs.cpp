/*
 * Asks the operator for a file to send or to log to, and returns its path, or nothing on cancel.
 * The caller's DialogSetup carries the state between calls: Prepare fills a fresh dialog from it,
 * and ChosenPath writes the chosen file and filter back once the dialog is accepted. The next
 * dialog therefore opens in the same folder with the same filter. Filters are kept as text split
 * by bars and turned into Qt's form, from which the default extension is then taken.
 */
#include "ui/FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <linux/magic.h>
#include <sys/vfs.h>

namespace velmora {

namespace {

// Labels and patterns alternate; the first pair is the one selected until the operator has
// accepted a dialog.
const QString kFileFilter = QStringLiteral("Text Files (*.TXT)|*.TXT|Basic Files (*.BAS)|*.BAS|All Files (*.*)|*.*");

// Updates the setup before the caller has judged the file, so a log file name that is turned down
// is still offered when the dialog reopens. The path returned is in the file system's own
// encoding.
std::optional<std::string> ChosenPath(QFileDialog& dialog, DialogSetup& setup) {
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    setup.lastFile = files.front();
    setup.lastFilter = dialog.selectedNameFilter();
    return QFile::encodeName(files.front()).toStdString();
}

void Prepare(QFileDialog& dialog, const DialogSetup& setup) {
    // Qt's own dialog: a desktop's native one keeps a list of recent files.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setWindowTitle(setup.title);
    const QStringList filters = NameFilters(setup.filter);
    dialog.setNameFilters(filters);
    const QString filter = setup.lastFilter.isEmpty() ? filters.value(0) : setup.lastFilter;
    dialog.selectNameFilter(filter);
    // The extension follows the filter chosen; "All files" adds none.
    dialog.setDefaultSuffix(DefaultSuffix(dialog.selectedNameFilter()));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog](const QString& chosen) { dialog.setDefaultSuffix(DefaultSuffix(chosen)); });
    // The folder comes first, since only the bare file name is selected in it: if the last folder
    // is gone, the same name is offered in the initial one.
    dialog.setDirectory(DialogStartFolder(setup));
    if (!setup.lastFile.isEmpty()) dialog.selectFile(QFileInfo(setup.lastFile).fileName());
}

}  // namespace

// Turns "Text Files (*.TXT)|*.TXT" into "Text Files (*.TXT *.txt)": the label is cut at its
// bracket and the patterns put in a new one. A last part without a partner is dropped.
QStringList NameFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i];
        const qsizetype paren = name.indexOf(QLatin1Char('('));
        if (paren >= 0) name = name.left(paren).trimmed();
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            // As a wildcard "*.*" matches only names with a dot; "*" also takes those without.
            if (p == QLatin1String("*.*")) {
                patterns << QStringLiteral("*");
                continue;
            }
            patterns << p;
            if (p.toLower() != p) patterns << p.toLower();
        }
        out << QStringLiteral("%1 (%2)").arg(name, patterns.join(QLatin1Char(' ')));
    }
    return out;
}

// Only the first pattern counts: "Text Files (*.TXT *.txt)" gives "TXT", while "All Files (*)"
// gives an empty suffix because its pattern does not start with "*.".
QString DefaultSuffix(const QString& nameFilter) {
    const qsizetype open = nameFilter.indexOf(QLatin1Char('('));
    const qsizetype close = nameFilter.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close < open) return {};
    const QString first =
        nameFilter.mid(open + 1, close - open - 1).section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    if (!first.startsWith(QLatin1String("*."))) return {};
    const QString ext = first.mid(2);
    if (ext.isEmpty() || ext.contains(QLatin1Char('*')) || ext.contains(QLatin1Char('?'))) return {};
    return ext;
}

bool OnPseudoFileSystem(const QString& folder) {
    // Kernel file systems whose files can block a reader or never end: a
    // dialog listing them can hang the window.
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    const QString real = QFileInfo(clean).canonicalFilePath();
    // Both spellings are tested, so a link that leads into one of these trees is caught. The added
    // slash keeps a folder such as /devel from matching /dev.
    for (const QString& path : {clean, real}) {
        for (const char* root : {"/proc", "/sys", "/dev"}) {
            const QString r = QString::fromLatin1(root);
            if (path == r || path.startsWith(r + QLatin1Char('/'))) return true;
        }
    }
    // Finds the same kinds of file system mounted anywhere else. A folder that cannot be queried
    // counts as an ordinary one.
    struct statfs fs {};
    if (statfs(QFile::encodeName(clean).constData(), &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC: return true;
    default: return false;
    }
}

QString DialogStartFolder(const DialogSetup& setup) {
    // The folder of the last file chosen, while it is still there and is
    // not one of the kernel's; otherwise where the dialog first opened.
    if (!setup.lastFile.isEmpty()) {
        const QString folder = QFileInfo(setup.lastFile).absolutePath();
        if (QFileInfo(folder).isDir() && !OnPseudoFileSystem(folder)) return folder + QLatin1Char('/');
    }
    return setup.initialDir;
}

DialogSetup SendFileDialogSetup() {
    return {QDir::homePath() + QLatin1Char('/'), kFileFilter, {}, {}, QStringLiteral("Load a text file to send")};
}

DialogSetup LogFileDialogSetup() {
    return {QDir::homePath() + QLatin1Char('/'), kFileFilter, {}, {}, QStringLiteral("Log to file")};
}

std::optional<std::string> AskForFileToSend(QWidget* parent, DialogSetup& setup) {
    QFileDialog dialog(parent, setup.title, DialogStartFolder(setup));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    Prepare(dialog, setup);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return ChosenPath(dialog, setup);
}

std::optional<std::string> AskForLogFile(QWidget* parent, DialogSetup& setup) {
    while (true) {
        QFileDialog dialog(parent, setup.title, DialogStartFolder(setup));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        Prepare(dialog, setup);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        const std::optional<std::string> path = ChosenPath(dialog, setup);
        if (!path) return std::nullopt;
        // ChosenPath has just stored this name in the setup.
        const QFileInfo info(setup.lastFile);
        if (info.exists() && !info.isWritable()) {
            QMessageBox::warning(parent, dialog.windowTitle(),
                                 QStringLiteral("%1 is read-only.\nUse a different name.").arg(info.fileName()));
            continue;
        }
        // An existing writable file gets no question here, as Qt's save dialog has already asked
        // about replacing it. Answering anything but yes opens a new dialog; a yes returns the
        // path and creates nothing yet.
        if (!info.exists() &&
            QMessageBox::question(parent, dialog.windowTitle(),
                                  QStringLiteral("%1 does not exist.\nCreate the file?").arg(info.fileName())) !=
                QMessageBox::Yes)
            continue;
        return path;
    }
}

}  // namespace velmora
