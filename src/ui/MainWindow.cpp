#include "ui/MainWindow.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QCoreApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QSerialPortInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <algorithm>
#include <chrono>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <thread>

#include "ui/ScreenView.h"
#include "line/LineSettings.h"
#include "line/PacedText.h"
#include "base/CodePage437.h"
#include "base/Colour.h"
#include "screen/ScreenFont.h"
#include "session/Terminal.h"
#include "ui/CommandWindow.h"
#include "ui/KeyMap.h"
#include "ui/StatusLabel.h"
#include "ui/TypedKey.h"

namespace velmora {

namespace {

// The longest text a status label is known to fit, kept only where its
// face is fixed-pitch: there a text no longer than that fits too.
// What the two ages are written with: "123ms", "12.3s", ">1min".
constexpr char kAgeCharacters[] = "0123456789.ms>in";

const QString kFileFilter = QStringLiteral("Text Files (*.TXT)|*.TXT|Basic Files (*.BAS)|*.BAS|All Files (*.*)|*.*");

void SetBackground(QWidget* w, Colour colour) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, ToQColor(colour));
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

void SetTextColour(QWidget* w, Colour colour) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, ToQColor(colour));
    pal.setColor(QPalette::Text, ToQColor(colour));
    w->setPalette(pal);
}

QString ButtonText(const char* caption) {
    return QString::fromLatin1(caption).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

// The connect prompt: an editable line holding the last answer, all of it
// selected, and below it the serial ports the system knows of.
std::optional<std::string> AskForPort(QWidget* parent, const std::string& current,
                                      const std::vector<std::string>& choices) {
    QInputDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("CONNECT"));
    dialog.setLabelText(QStringLiteral("enter <port>:<baud>"));
    // The last answer first, then the ports; no blank entry.
    QStringList items;
    if (!current.empty()) items << QString::fromLocal8Bit(current.data(), static_cast<qsizetype>(current.size()));
    for (const std::string& c : choices) {
        const QString item = QString::fromLocal8Bit(c.data(), static_cast<qsizetype>(c.size()));
        if (!item.isEmpty() && !items.contains(item)) items << item;
    }
    dialog.setComboBoxItems(items);
    dialog.setComboBoxEditable(true);
    dialog.setTextValue(QString::fromLocal8Bit(current.data(), static_cast<qsizetype>(current.size())));
    if (auto* combo = dialog.findChild<QComboBox*>()) {
        // Enter accepts exactly what is typed: no completion from the list
        // is offered inline, and no entry replaces the text.
        combo->setCompleter(nullptr);
        combo->setInsertPolicy(QComboBox::NoInsert);
        if (QLineEdit* edit = combo->lineEdit()) {
            edit->setMaxLength(255);
            edit->selectAll();
        }
    }
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QByteArray answer = dialog.textValue().toLocal8Bit();
    return std::string(answer.constData(), static_cast<size_t>(answer.size()));
}

std::optional<std::string> ChosenPath(QFileDialog& dialog, DialogSetup& setup) {
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    setup.LastFile = files.front();
    setup.LastFilter = dialog.selectedNameFilter();
    return QFile::encodeName(files.front()).toStdString();
}

void Prepare(QFileDialog& dialog, const DialogSetup& setup) {
    // Qt's own dialog: a desktop's native one keeps a list of recent files.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setWindowTitle(setup.Title);
    const QStringList filters = NameFilters(setup.Filter);
    dialog.setNameFilters(filters);
    const QString filter = setup.LastFilter.isEmpty() ? filters.value(0) : setup.LastFilter;
    dialog.selectNameFilter(filter);
    // The extension follows the filter chosen; "All files" adds none.
    dialog.setDefaultSuffix(DefaultSuffix(dialog.selectedNameFilter()));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog](const QString& chosen) { dialog.setDefaultSuffix(DefaultSuffix(chosen)); });
    dialog.setDirectory(DialogStartFolder(setup));
    if (!setup.LastFile.isEmpty()) dialog.selectFile(QFileInfo(setup.LastFile).fileName());
}

// The file to send: it must exist.
std::optional<std::string> AskForFileToSend(QWidget* parent, DialogSetup& setup) {
    QFileDialog dialog(parent, setup.Title, DialogStartFolder(setup));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    Prepare(dialog, setup);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return ChosenPath(dialog, setup);
}

// The log file: replacing a file and creating one are both confirmed, and a
// file that cannot be written is not accepted.
std::optional<std::string> AskForLogFile(QWidget* parent, DialogSetup& setup) {
    while (true) {
        QFileDialog dialog(parent, setup.Title, DialogStartFolder(setup));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        Prepare(dialog, setup);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        const std::optional<std::string> path = ChosenPath(dialog, setup);
        if (!path) return std::nullopt;
        const QFileInfo info(setup.LastFile);
        if (info.exists() && !info.isWritable()) {
            QMessageBox::warning(parent, dialog.windowTitle(),
                                 QStringLiteral("%1 is read-only.\nUse a different name.").arg(info.fileName()));
            continue;
        }
        if (!info.exists() &&
            QMessageBox::question(parent, dialog.windowTitle(),
                                  QStringLiteral("%1 does not exist.\nCreate the file?").arg(info.fileName())) !=
                QMessageBox::Yes)
            continue;
        return path;
    }
}

// The ports as answers to the prompt, at the rate last asked for: the
// stable names under /dev/serial/by-id first, then the ports detected.
std::vector<std::string> DetectedPorts(const std::string& current) {
    const size_t colon = current.rfind(':');
    const std::string rate = colon == std::string::npos ? "115200" : current.substr(colon + 1);
    std::vector<std::string> out;
    const QDir byId(QStringLiteral("/dev/serial/by-id"));
    for (const QFileInfo& link : byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
        out.push_back(QFile::encodeName(link.absoluteFilePath()).toStdString() + ":" + rate);
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        out.push_back(info.portName().toStdString() + ":" + rate);
    }
    return out;
}

// The client area with the screen font at `points`: the status row down to
// `screenTop`, the screen below it, no wider than the screen.
QSize ClientFor(int points, int screenTop) {
    const QSize cell = ScreenCell(points);
    return {Screen::Cols * cell.width(), screenTop + Screen::Rows * cell.height()};
}

// The screen font as the cursor label and the text view carry it.
QFont CursorFont(int points) {
    QFont f = MakeScreenFont(points);
    f.setUnderline(true);
    return f;
}

}  // namespace

QStringList NameFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i];
        const qsizetype paren = name.indexOf(QLatin1Char('('));
        if (paren >= 0) name = name.left(paren).trimmed();
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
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

QString DefaultSuffix(const QString& nameFilter) {
    const qsizetype open = nameFilter.indexOf(QLatin1Char('('));
    const qsizetype close = nameFilter.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close < open) return {};
    const QString first = nameFilter.mid(open + 1, close - open - 1).section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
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
    for (const QString& path : {clean, real}) {
        for (const char* root : {"/proc", "/sys", "/dev"}) {
            const QString r = QString::fromLatin1(root);
            if (path == r || path.startsWith(r + QLatin1Char('/'))) return true;
        }
    }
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
    if (!setup.LastFile.isEmpty()) {
        const QString folder = QFileInfo(setup.LastFile).absolutePath();
        if (QFileInfo(folder).isDir() && !OnPseudoFileSystem(folder)) return folder + QLatin1Char('/');
    }
    return setup.InitialDir;
}

QString MessageBoxText(const std::string& text) {
    QString shown = QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

MainWindow::MainWindow(Terminal& terminal, CommandWindow& commandWindow, QWidget* parent)
    // Minimise and close, no maximise: the window's size follows the font.
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      terminal_(terminal),
      commandWindow_(commandWindow) {
    askForPort = [this](const std::string& current, const std::vector<std::string>& choices) {
        return AskForPort(this, current, choices);
    };
    askForFileToSend = [this](DialogSetup& setup) { return AskForFileToSend(this, setup); };
    askForLogFile = [this](DialogSetup& setup) { return AskForLogFile(this, setup); };
    BuildWindow();
    // The reader thread's news of bytes reaches the pump as an event of its
    // own thread.
    terminal_.port.OnArrival([this] { QMetaObject::invokeMethod(this, &MainWindow::WakePump, Qt::QueuedConnection); });
    // Work handed to the pump restarts its ticks as it is handed over.
    terminal_.OnWork([this] { WakePump(); });
}

MainWindow::~MainWindow() {
    // The terminal outlives the window; its reader must not post to it.
    terminal_.port.OnArrival(nullptr);
    terminal_.OnWork(nullptr);
}

QLabel* MainWindow::MakeStatusLabel(const char* name, int left, int width, const char* caption, bool visible,
                                const char* characters) {
    // A label whose text counts time while the line is silent repaints
    // from kept pieces of its characters.
    QLabel* label = characters ? new StatusLabel(QString::fromLatin1(caption), QString::fromLatin1(characters), this)
                               : new QLabel(QString::fromLatin1(caption), this);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(MakeUiFont(QStringLiteral("Courier New"), 11, true));
    label->setContentsMargins(0, 0, 0, 0);
    label->setIndent(0);
    // The design width, or the text's own where the face in use is wider.
    label->setGeometry(left, 0, std::max(width, label->sizeHint().width()), 14);
    // Filled with the window's own colour, the label looks the same but is
    // opaque: a new text repaints the label alone, not the window under it.
    label->setAutoFillBackground(true);
    label->setVisible(visible);
    label->setMouseTracking(true);
    label->installEventFilter(this);
    return label;
}

QPushButton* MainWindow::MakeButton(const char* name, int left, int top, const QFont& font, const QString& caption) {
    auto* b = new QPushButton(caption, menuPanel);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(left, top, 121, 41);
    b->setFont(font);
    // The keyboard stays with the terminal: Enter and Esc close the panel,
    // they never press a button.
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoDefault(false);
    b->setMouseTracking(true);
    b->installEventFilter(this);
    return b;
}

void MainWindow::BuildWindow() {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Velmora  (build: 20-August-2017)"));
    setFont(MakeUiFont(QStringLiteral("MS Sans Serif"), 11, false));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);

    lastCharLabel = MakeStatusLabel("lastCharLabel", 0, 21, "000", true);
    rowLabel = MakeStatusLabel("rowLabel", 32, 42, "row=01", true);
    colLabel = MakeStatusLabel("colLabel", 88, 42, "col=01", true);
    lastKeyLabel = MakeStatusLabel("lastKeyLabel", 144, 49, "key=000", true);
    rxAgeLabel = MakeStatusLabel("rxAgeLabel", 216, 35, "00000", false, kAgeCharacters);
    keyAgeLabel = MakeStatusLabel("keyAgeLabel", 264, 35, "00000", true, kAgeCharacters);
    runningLabel = MakeStatusLabel("runningLabel", 320, 77, "  running  ", false);
    loggingLabel = MakeStatusLabel("loggingLabel", 408, 77, "  logging  ", false);
    queuedLabel = MakeStatusLabel("queuedLabel", 504, 49, "[00000]", false);
    pointerLabel = MakeStatusLabel("pointerLabel", kPointerLabelLeft, 35, "(1,1)", true);
    StatusLabels = {lastCharLabel, rowLabel, colLabel, lastKeyLabel, rxAgeLabel, keyAgeLabel, runningLabel, loggingLabel, queuedLabel, pointerLabel};
    for (size_t i = 0; i < StatusLabels.size(); ++i)
        fitted_[i] = QFontInfo(StatusLabels[i]->font()).fixedPitch() ? StatusLabels[i]->text().size() : -1;
    SetBackground(runningLabel, colours::Green);
    SetBackground(loggingLabel, 0x0080FF);  // orange

    // The screen and its layer (the bitmaps are the terminal's, already
    // blank and clear), the text view over the same place.
    screenView = new ScreenView(terminal_.screen, terminal_.overlay, this);
    screenView->setObjectName(QStringLiteral("screenView"));
    // On a dense display the text is drawn at the display's own pixels; the
    // screen's coordinates and cell stay as they are. Another screen may
    // also have less room: the window then takes the largest font that fits.
    connect(screenView, &ScreenView::PixelRatioChanged, this, [this](qreal ratio) {
        terminal_.SetPixelRatio(ratio);
        int points = terminal_.Points();
        for (const int smaller : {12, 9}) {
            if (points > smaller && !FitsAvailableArea(*this, ClientFor(points, screenView->y()))) points = smaller;
        }
        if (points != terminal_.Points()) Relayout(points);
        screenView->update();
    });

    textView = new QPlainTextEdit(this);
    textView->setObjectName(QStringLiteral("textView"));
    textView->setFrameShape(QFrame::NoFrame);
    textView->setReadOnly(true);
    textView->setLineWrapMode(QPlainTextEdit::NoWrap);
    textView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textView->setToolTip(QStringLiteral("press ENTER to exit "));
    textView->installEventFilter(this);
    textView->setMouseTracking(true);
    textView->viewport()->setMouseTracking(true);
    textView->viewport()->installEventFilter(this);
    {
        QPalette pal = textView->palette();
        pal.setColor(QPalette::Base, Qt::white);
        pal.setColor(QPalette::Text, Qt::black);
        textView->setPalette(pal);
    }

    menuPanel = new QFrame(this);
    menuPanel->setObjectName(QStringLiteral("menuPanel"));
    menuPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    menuPanel->setLineWidth(1);
    menuPanel->resize(kPanelWidth, kPanelHeight);
    SetBackground(menuPanel, 0x404040);
    menuPanel->installEventFilter(this);
    menuPanel->setMouseTracking(true);
    const QFont panelFont = font();
    connectButton = MakeButton("connectButton", 24, 16, MakeUiFont(QStringLiteral("MS Sans Serif"), 16, false),
                              QStringLiteral("CONNECT"));
    logButton = MakeButton("logButton", 152, 16, panelFont, QStringLiteral("#2"));
    textViewButton = MakeButton("textViewButton", 280, 16, panelFont, QStringLiteral("#3"));
    pasteButton = MakeButton("pasteButton", 24, 64, panelFont, QStringLiteral("#4"));
    sendFileButton = MakeButton("sendFileButton", 152, 64, panelFont, QStringLiteral("#5"));
    commandWindowButton = MakeButton("commandWindowButton", 280, 64, panelFont, QStringLiteral("#6"));
    connect(connectButton, &QPushButton::clicked, this, &MainWindow::ToggleConnection);
    connect(logButton, &QPushButton::clicked, this, &MainWindow::ToggleLogging);
    connect(textViewButton, &QPushButton::clicked, this, &MainWindow::ShowTextView);
    connect(pasteButton, &QPushButton::clicked, this, &MainWindow::Paste);
    connect(sendFileButton, &QPushButton::clicked, this, &MainWindow::SendFile);
    connect(commandWindowButton, &QPushButton::clicked, this, &MainWindow::ToggleCommandWindow);
    menuCaption = new QLabel(QStringLiteral("ENTER or ESC: close"), menuPanel);
    menuCaption->setObjectName(QStringLiteral("menuCaption"));
    menuCaption->setGeometry(24, 120, 111, 13);
    menuCaption->setFont(MakeUiFont(QStringLiteral("MS Sans Serif"), 11, false));
    SetTextColour(menuCaption, colours::White);
    menuPanel->hide();

    // Both file dialogs first open in the user's home folder (the program's
    // own folder is a system one once installed).
    const QString programDir = QDir::homePath() + QLatin1Char('/');
    sendFileDialog = {programDir, kFileFilter, QStringLiteral("TXT"), {}, {}, QStringLiteral("Load a text file to send")};
    logDialog = {programDir, kFileFilter, QStringLiteral("TXT"), {}, {}, QStringLiteral("Log to file")};

    textView->setEnabled(false);
    textView->hide();

    // The cursor: a red "_" on red, one cell, above the screen.
    blockCursor = new QLabel(QStringLiteral("_"), this);
    blockCursor->setObjectName(QStringLiteral("blockCursor"));
    blockCursor->setAlignment(Qt::AlignCenter);
    blockCursor->setContentsMargins(0, 0, 0, 0);
    blockCursor->setIndent(0);
    SetBackground(blockCursor, colours::Red);
    SetTextColour(blockCursor, colours::Red);
    blockCursor->installEventFilter(this);
    blockCursor->setMouseTracking(true);
    menuCaption->installEventFilter(this);

    PlaceScreen();
    blockCursor->move(screenView->pos());

    // Stacking from the bottom: the text view (while hidden), the screen,
    // the cursor, the panel.
    textView->lower();
    screenView->raise();
    blockCursor->raise();
    menuPanel->raise();

    blinkTimer = new QTimer(this);
    blinkTimer->setInterval(500);
    statusTimer = new QTimer(this);
    statusTimer->setInterval(Pump::kInterval);
    // Resting, the row sleeps until the moment a shown age changes; a
    // coarse timer could wake it early, for nothing, and then once more.
    statusTimer->setTimerType(Qt::PreciseTimer);
    pumpTimer = new QTimer(this);
    pumpTimer->setInterval(Pump::kInterval);
    connect(blinkTimer, &QTimer::timeout, this, &MainWindow::Blink);
    connect(statusTimer, &QTimer::timeout, this, &MainWindow::UpdateStatusRow);
    connect(pumpTimer, &QTimer::timeout, this, &MainWindow::PumpTick);
    blinkTimer->start();
    statusTimer->start();
    pumpTimer->start();

    FitToContents();
}

void MainWindow::PlaceScreen() {
    const QSize cell = terminal_.screen.Cell();
    const int top = lastCharLabel->height() + 2;
    screenView->setGeometry(0, top, 80 * cell.width(), 24 * cell.height());

    const int points = terminal_.Points();
    blockCursor->setFont(CursorFont(points));
    blockCursor->setFixedSize(terminal_.screen.Cell());

    textView->setGeometry(screenView->geometry());
    QFont memoFont = CursorFont(points);
    memoFont.setUnderline(false);
    memoFont.setBold(false);
    textView->setFont(memoFont);
    textView->document()->setDocumentMargin(0);

    menuPanel->move(screenView->width() / 2 - kPanelWidth / 2, screenView->y() + kPanelDrop);
}

void MainWindow::FitToContents() {
    // The client area fits what it shows: the status row and the screen.
    // The pointer label is measured at its widest over the window, so that
    // the window does not change size as the pointer moves, and it stays
    // within the screen's width, so that no strip stands beside the screen.
    const auto zeros = [](int largest) { return QString(QString::number(largest).size(), QLatin1Char('0')); };
    const QString widest =
        QStringLiteral("(%1,%2)").arg(zeros(screenView->width() - 1), zeros(screenView->geometry().bottom()));
    const int pointerWidth = pointerLabel->fontMetrics().horizontalAdvance(widest);
    pointerLabel->move(std::min(kPointerLabelLeft, screenView->width() - pointerWidth), pointerLabel->y());
    QRect extent = screenView->geometry();
    for (QLabel* label : StatusLabels) {
        if (!label->isHidden()) extent |= label->geometry();
    }
    extent |= QRect(pointerLabel->x(), pointerLabel->y(), pointerWidth, pointerLabel->height());
    setFixedSize(extent.right() + 1, extent.bottom() + 1);
}

void MainWindow::Relayout(int size) {
    WakePump();
    // A larger font than the window's screen has room for is refused: the
    // window stays whole on the screen, at the size it has.
    if (size > terminal_.Points() && !FitsAvailableArea(*this, ClientFor(size, screenView->y()))) return;
    terminal_.Relayout(size);
    PlaceScreen();
    FitToContents();
    // Grown, it may reach past the screen's edge from where it stands.
    if (isVisible()) move(WithinAvailableArea(*this));
    screenView->update();
}

int MainWindow::FlushRepaint() {
    // While data flows a tick may come for every arrival; the screen is
    // still repainted at most once an interval, so a flood shows about a
    // hundred pictures a second, while a byte after a pause shows at once.
    heldBack_ |= terminal_.screen.TakeDirty() | terminal_.overlay.TakeDirty();
    const bool traced = commandWindow_.isVisible() && terminal_.trace.Revision() != tracedRevision_;
    if (heldBack_.isEmpty() && !traced) return 0;
    const auto now = std::chrono::steady_clock::now();
    const auto wait = repaintedAt_ + std::chrono::milliseconds(Pump::kInterval) - now;
    if (wait > std::chrono::steady_clock::duration::zero())
        return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
    repaintedAt_ = now;
    // The block goes with the picture, not up to a status tick later.
    if (!heldBack_.isEmpty()) {
        screenView->update(heldBack_);
        PlaceCursor();
    }
    heldBack_ = QRect();
    if (traced) {
        commandWindow_.Follow();
        tracedRevision_ = terminal_.trace.Revision();
    }
    return 0;
}

void MainWindow::TypedCharacter(uint8_t key) {
    WakePump();
    if (textView->isVisible() || menuPanel->isVisible()) return;
    terminal_.keys.last = key;
    if (!terminal_.paced.Active()) {
        if (terminal_.port.Connected) {
            terminal_.outgoing.Append(static_cast<char>(key));
        } else {
            // No port: show what is typed, without interpreting it.
            terminal_.ShowTyped(key);
        }
    }
    terminal_.keys.at = terminal_.Now();
}

void MainWindow::MousePressed(Qt::MouseButton button) {
    WakePump();
    SetConnectCaption();
    logButton->setText(ButtonText(terminal_.log.Logging ? "STOP\rlogging" : "LOG\rto file"));
    textViewButton->setText(ButtonText("show as text\rwindow"));
    pasteButton->setText(ButtonText("paste from\rclipboard"));
    sendFileButton->setText(ButtonText("load from\rtext file"));
    SetCommandWindowCaption();
    if (button == Qt::RightButton) {
        menuPanel->show();
        menuPanel->raise();
    }
}

void MainWindow::KeyDown(int key) {
    WakePump();
    if (textView->isVisible() || menuPanel->isVisible()) return;
    const std::string_view sequence = KeyDownSequence(key);
    if (terminal_.port.Connected && !terminal_.paced.Active()) terminal_.outgoing.Append(sequence);
    terminal_.keys.at = terminal_.Now();
}

void MainWindow::KeyUp(int key, Qt::KeyboardModifiers modifiers) {
    WakePump();
    const bool dismiss = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
    if (textView->isVisible()) {
        if (dismiss) CloseTextView();
        return;
    }
    if (menuPanel->isVisible()) {
        if (dismiss) HidePanel();
        return;
    }
    std::string_view sequence = FunctionKeySequence(key, modifiers & Qt::ShiftModifier);
    if (modifiers & Qt::AltModifier) {
        switch (key) {
        case Qt::Key_0: terminal_.trace.TraceSeparator(); break;
        case Qt::Key_1: Relayout(9); break;
        case Qt::Key_2: Relayout(12); break;
        case Qt::Key_3: Relayout(14); break;
        case Qt::Key_B:
            if (terminal_.port.Connected) terminal_.breakSignal.Request();
            break;
        case Qt::Key_C: terminal_.overlay.DrawClear(0, 0, terminal_.overlay.DrawWidth(), terminal_.overlay.DrawHeight()); break;
        case Qt::Key_Z: terminal_.CancelSending(); break;
        default: break;
        }
    }
    if (key == Qt::Key_Delete) sequence = "\x7F";
    // F10 is an ordinary key here: there is no menu bar for it to open.
    if (terminal_.port.Connected && !terminal_.paced.Active()) terminal_.outgoing.Append(sequence);
    terminal_.keys.at = terminal_.Now();
}

void MainWindow::PointerMoved(const QObject* sender, int x, int y) {
    // Only the status row shows the pointer; the pump may rest on.
    WakeStatusRow();
    int dx = 0, dy = 0;
    if (sender == textView->viewport()) sender = textView;
    const auto* w = qobject_cast<const QWidget*>(sender);
    if (w != nullptr && w != this) {
        if (w->parentWidget() == menuPanel && qobject_cast<const QPushButton*>(w) != nullptr) {
            dx = menuPanel->x() + w->x();
            dy = menuPanel->y() + w->y();
        } else if (w->parentWidget() == this) {
            dx = w->x();
            dy = w->y();
        }
    }
    PointerX = x + dx;
    PointerY = y + dy;
}

void MainWindow::Blink() {
    BlinkPhase ^= 1;
    Screen& s = terminal_.screen;
    blockCursor->setVisible(BlinkPhase == 1 || s.ActivityMark == 1);
    s.ActivityMark = 0;
    SetBackground(runningLabel, BlinkPhase == 1 ? colours::Red : colours::Lime);
}

namespace {

// Only a real change costs a repaint. Labels fit their text; measuring lays
// the text out, which costs more than the repaint, so in a fixed-pitch face
// it is done only when the text is longer than any before (`fitted`, the
// longest so far; -1 in other faces, which measure each new text).
void SetText(QLabel* label, const QString& text, qsizetype& fitted) {
    if (label->text() == text) return;
    label->setText(text);
    if (fitted >= text.size()) return;
    label->resize(std::max(label->width(), label->sizeHint().width()), label->height());
    if (fitted >= 0) fitted = text.size();
}

void SetShown(QLabel* label, bool shown) {
    if (label->isVisibleTo(label->parentWidget()) != shown) label->setVisible(shown);
}

}  // namespace

qsizetype& MainWindow::Fitted(const QLabel* label) {
    const auto at = std::find(StatusLabels.begin(), StatusLabels.end(), label);
    return fitted_[static_cast<size_t>(at - StatusLabels.begin())];
}

void MainWindow::UpdateStatusRow() {
    const Terminal& t = terminal_;
    const Screen& s = t.screen;
    // A value is formatted only when it differs from what its label shows:
    // this runs a hundred times a second and mostly nothing has changed.
    StatusShown& was = shown_;
    const auto number = [this](QLabel* label, int64_t& shown, int64_t now, const char* format) {
        if (shown == now) return;
        shown = now;
        SetText(label, QString::asprintf(format, static_cast<int>(now)), Fitted(label));
    };
    number(lastCharLabel, was.LastChar, s.LastChar, "%.3d");
    number(rowLabel, was.CurRow, s.CurRow, "row=%.2d");
    number(colLabel, was.CurCol, s.CurCol, "col=%.2d");
    number(lastKeyLabel, was.LastKey, t.keys.last, "key=%.3d");
    std::string age = ElapsedText(ElapsedMs(t.Clock(), t.pump.LastRxTime()));
    if (was.RxAge != age) SetText(rxAgeLabel, QString::fromStdString(was.RxAge = std::move(age)), Fitted(rxAgeLabel));
    SetShown(rxAgeLabel, t.port.Connected);
    age = ElapsedText(ElapsedMs(t.Clock(), t.keys.at));
    if (was.KeyAge != age) SetText(keyAgeLabel, QString::fromStdString(was.KeyAge = std::move(age)), Fitted(keyAgeLabel));
    SetShown(runningLabel, t.port.Connected);
    SetShown(loggingLabel, t.log.Logging);
    const int64_t queued = std::min<int64_t>(999999, std::max<int64_t>(int64_t{t.paced.Size()} - t.paced.Pos(), 0));
    number(queuedLabel, was.Queued, queued, "[%.6d]");
    SetShown(queuedLabel, t.paced.Active());
    if (was.PointerX != PointerX || was.PointerY != PointerY) {
        was.PointerX = PointerX;
        was.PointerY = PointerY;
        SetText(pointerLabel, QStringLiteral("(%1,%2)").arg(PointerX).arg(PointerY), Fitted(pointerLabel));
    }
    PlaceCursor();
    // While the pump rests only time moves the row on; a wake brings the
    // usual interval back.
    const int interval = pumpTimer->isActive() ? Pump::kInterval : RestingStatusInterval();
    if (statusTimer->interval() != interval) statusTimer->start(interval);
}

void MainWindow::PlaceCursor() {
    const Screen& s = terminal_.screen;
    // In the pending-wrap column the block stands over column 80. It is
    // put there, not left where it was: a burst can reach column 81 within
    // one tick, and the tick before may have seen the cursor anywhere.
    if (s.CurCol >= 1 && s.CurCol <= Screen::PendingWrapCol && s.CurRow >= 1 && s.CurRow <= Screen::Rows) {
        const int col = std::min(s.CurCol, Screen::Cols);
        const QPoint at(screenView->x() + blockCursor->width() * (col - 1), screenView->y() + blockCursor->height() * (s.CurRow - 1));
        if (blockCursor->pos() != at) blockCursor->move(at);
    }
}

int MainWindow::RestingStatusInterval() const {
    const Terminal& t = terminal_;
    int64_t first = ElapsedTextChangesIn(ElapsedMs(t.Clock(), t.pump.LastRxTime()));
    int64_t second = ElapsedTextChangesIn(ElapsedMs(t.Clock(), t.keys.at));
    if (second < first) std::swap(first, second);
    // A busy row may show a change up to an interval late; resting, it uses
    // that to show two changes that close together in one repaint.
    const int64_t next = second - first < Pump::kInterval ? second : first;
    // Below a second the ages count milliseconds, shown every interval as
    // while busy. Otherwise the row wakes a millisecond after the change,
    // so that the millisecond counter has surely moved on. A second is the
    // longest rest, so that a counter that wrapped after weeks is still
    // noticed.
    if (next <= 1) return Pump::kInterval;
    return static_cast<int>(std::min<int64_t>(next, 999) + 1);
}

void MainWindow::WakePump() {
    // A key or an arrival ticks at once, resting or not; only a break keeps
    // the ticks to their interval, as its length is counted in ticks.
    if (!pumpTimer->isActive() || (pumpTimer->interval() != 0 && !terminal_.breakSignal.Pending())) pumpTimer->start(0);
    WakeStatusRow();
}

void MainWindow::WakeStatusRow() {
    if (statusTimer->interval() != Pump::kInterval) statusTimer->start(Pump::kInterval);
}

void MainWindow::HidePanel() {
    menuPanel->hide();
    setFocus(Qt::OtherFocusReason);
}

void MainWindow::CloseTextView() {
    textView->clear();
    textView->setEnabled(false);
    textView->hide();
    textView->lower();
    setFocus(Qt::OtherFocusReason);
}

void MainWindow::PumpTick() {
    terminal_.pump.Tick();
    const int repaintIn = FlushRepaint();
    // A silent line with nothing to send needs no ticks: the pump rests
    // until the reader reports bytes, a failure or a new port, or the
    // operator acts, or a held-back repaint is due. Arming fails while
    // bytes still wait.
    if (terminal_.pump.Idle() && terminal_.port.ArmWake()) {
        if (repaintIn > 0) pumpTimer->start(repaintIn);
        else pumpTimer->stop();
    } else if (pumpTimer->interval() != Pump::kInterval) {
        pumpTimer->start(Pump::kInterval);  // after the immediate tick of a wake
    }
}

void MainWindow::SetConnectCaption() {
    connectButton->setText(ButtonText(terminal_.port.Connected ? "DISCONNECT" : "CONNECT"));
}

void MainWindow::ToggleConnection() {
    WakePump();
    SerialPort& port = terminal_.port;
    if (port.Connected) {
        port.Close();
    } else {
        // Asked again after a failed open or an answer without a colon,
        // until a port opens or the operator cancels.
        while (true) {
            const std::optional<std::string> answer = askForPort(port.PortSpec, DetectedPorts(port.PortSpec));
            if (!answer) break;
            port.PortSpec = *answer;
            if (const std::optional<ConnectAnswer> open = ParseConnectAnswer(port.PortSpec)) {
                terminal_.OpenPort(open->PortName, open->Settings);
                if (port.Connected) break;
            }
        }
    }
    SetConnectCaption();
    HidePanel();
}
void MainWindow::ToggleLogging() {
    WakePump();
    LogFile& log = terminal_.log;
    if (log.Logging) {
        log.Close();
    } else if (const std::optional<std::string> path = askForLogFile(logDialog)) {
        // A file that cannot be created leaves logging off, without a word.
        log.Open(*path);
    }
    logButton->setText(ButtonText(log.Logging ? "STOP\rlogging" : "LOG\rto file"));
    HidePanel();
}

void MainWindow::ShowTextView() {
    WakePump();
    // A snapshot of the screen's characters, line by line, through the same
    // character table the screen draws with, to select and copy.
    QStringList lines;
    for (int row = 1; row <= Screen::Rows; ++row) lines << DecodeCp437(terminal_.screen.RowText(row));
    textView->clear();
    textView->setPlainText(lines.join(QLatin1Char('\n')));
    HidePanel();
    textView->setEnabled(true);
    textView->show();
    textView->raise();
    textView->setFocus(Qt::OtherFocusReason);
}

void MainWindow::Paste() {
    // While a text is being sent the button does nothing and the panel stays.
    if (terminal_.paced.Active()) return;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data != nullptr && data->hasText()) {
        // Through the screen's table, so text copied off the screen pastes
        // back as the same bytes.
        terminal_.QueueForSending(NormaliseText(EncodeCp437(data->text())));
    }
    HidePanel();
}

void MainWindow::SendFile() {
    if (terminal_.paced.Active()) return;
    if (const std::optional<std::string> path = askForFileToSend(sendFileDialog)) {
        // A file that cannot be read, is not a regular file or is too large
        // to hold queues nothing, without a word.
        std::string lines;
        if (LoadFileLines(*path, lines)) terminal_.QueueForSending(std::move(lines));
    }
    HidePanel();
}

void MainWindow::ToggleCommandWindow() {
    WakePump();
    if (commandWindow_.isVisible()) commandWindow_.hide();
    else commandWindow_.ShowBeside(*this);
    SetCommandWindowCaption();
    HidePanel();
}

void MainWindow::SetCommandWindowCaption() {
    commandWindowButton->setText(ButtonText(commandWindow_.isVisible() ? "hide command\rwindow" : "show command\rwindow"));
}

QString MainWindow::Caption(const QPushButton* button) {
    return button->text().replace(QLatin1Char('\n'), QLatin1Char('\r'));
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    if (!event->isAutoRepeat()) {
        std::erase_if(pressedWith_, [&](const auto& p) { return p.first == event->key(); });
        pressedWith_.emplace_back(event->key(), event->modifiers());
    }
    KeyDown(event->key());
    for (const char c : TypedBytes(*event)) TypedCharacter(static_cast<uint8_t>(c));
    event->accept();
}

void MainWindow::keyReleaseEvent(QKeyEvent* event) {
    event->accept();
    // A held key acts once, on its real release.
    if (event->isAutoRepeat()) return;
    Qt::KeyboardModifiers modifiers = event->modifiers();
    for (auto it = pressedWith_.begin(); it != pressedWith_.end(); ++it) {
        if (it->first == event->key()) {
            modifiers |= it->second;
            pressedWith_.erase(it);
            break;
        }
    }
    KeyUp(event->key(), modifiers);
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    MousePressed(event->button());
    event->accept();
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    PointerMoved(this, p.x(), p.y());
    event->accept();
}

bool MainWindow::focusNextPrevChild(bool) {
    // Tab is a character for the device, never a focus move.
    return false;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseMove: {
        // loggingLabel, queuedLabel, the cursor block and the panel's caption report no
        // position; the rest report theirs relative to the window.
        if (watched != loggingLabel && watched != queuedLabel && watched != blockCursor && watched != menuCaption) {
            const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
            PointerMoved(watched, p.x(), p.y());
        }
        return qobject_cast<QPushButton*>(watched) == nullptr && watched != textView->viewport();
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
        // The status labels, the cursor and the panel take their own presses:
        // a click on them opens no menu. The text view keeps its selection.
        return watched != textView && watched != textView->viewport() && qobject_cast<QPushButton*>(watched) == nullptr;
    case QEvent::KeyRelease:
        // The window sees key releases before the text view does, so that
        // Enter and Esc close it.
        if (watched == textView) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (!key->isAutoRepeat()) KeyUp(key->key(), key->modifiers());
            return true;
        }
        return false;
    default: return false;
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Failures while closing are of no use to anyone now: ignored.
    if (terminal_.port.Connected) terminal_.port.Close();
    if (terminal_.log.Logging) terminal_.log.Close();
    std::this_thread::sleep_for(std::chrono::milliseconds(kCloseWaitMs));
    event->accept();
}

}  // namespace velmora
