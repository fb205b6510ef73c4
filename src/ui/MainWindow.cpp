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
#include "line/ConnectAnswer.h"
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

TForm1::TForm1(Terminal& terminal, TForm2& form2, QWidget* parent)
    // Minimise and close, no maximise: the window's size follows the font.
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      terminal_(terminal),
      form2_(form2) {
    InputQuery = [this](const std::string& current, const std::vector<std::string>& choices) {
        return AskForPort(this, current, choices);
    };
    RunOpenDialog1 = [this](DialogSetup& setup) { return AskForFileToSend(this, setup); };
    RunSaveDialog1 = [this](DialogSetup& setup) { return AskForLogFile(this, setup); };
    FormCreate();
    // The reader thread's news of bytes reaches the pump as an event of its
    // own thread.
    terminal_.port.OnArrival([this] { QMetaObject::invokeMethod(this, &TForm1::WakePump, Qt::QueuedConnection); });
    // Work handed to the pump restarts its ticks as it is handed over.
    terminal_.OnWork([this] { WakePump(); });
}

TForm1::~TForm1() {
    // The terminal outlives the window; its reader must not post to it.
    terminal_.port.OnArrival(nullptr);
    terminal_.OnWork(nullptr);
}

QLabel* TForm1::MakeStatusLabel(const char* name, int left, int width, const char* caption, bool visible,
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

QPushButton* TForm1::MakeButton(const char* name, int left, int top, const QFont& font, const QString& caption) {
    auto* b = new QPushButton(caption, Panel1);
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

void TForm1::FormCreate() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Velmora  (build: 20-August-2017)"));
    setFont(MakeUiFont(QStringLiteral("MS Sans Serif"), 11, false));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);

    Label1 = MakeStatusLabel("Label1", 0, 21, "000", true);
    Label2 = MakeStatusLabel("Label2", 32, 42, "row=01", true);
    Label3 = MakeStatusLabel("Label3", 88, 42, "col=01", true);
    Label4 = MakeStatusLabel("Label4", 144, 49, "key=000", true);
    Label5 = MakeStatusLabel("Label5", 216, 35, "00000", false, kAgeCharacters);
    Label6 = MakeStatusLabel("Label6", 264, 35, "00000", true, kAgeCharacters);
    Label7 = MakeStatusLabel("Label7", 320, 77, "  running  ", false);
    Label8 = MakeStatusLabel("Label8", 408, 77, "  logging  ", false);
    Label9 = MakeStatusLabel("Label9", 504, 49, "[00000]", false);
    Label10 = MakeStatusLabel("Label10", kPointerLabelLeft, 35, "(1,1)", true);
    StatusLabels = {Label1, Label2, Label3, Label4, Label5, Label6, Label7, Label8, Label9, Label10};
    for (size_t i = 0; i < StatusLabels.size(); ++i)
        fitted_[i] = QFontInfo(StatusLabels[i]->font()).fixedPitch() ? StatusLabels[i]->text().size() : -1;
    SetBackground(Label7, colours::Green);
    SetBackground(Label8, 0x0080FF);  // orange

    // The screen and its layer (the bitmaps are the terminal's, already
    // blank and clear), the text view over the same place.
    Image1 = new ScreenView(terminal_.screen, terminal_.overlay, this);
    Image1->setObjectName(QStringLiteral("Image1"));
    // On a dense display the text is drawn at the display's own pixels; the
    // screen's coordinates and cell stay as they are. Another screen may
    // also have less room: the window then takes the largest font that fits.
    connect(Image1, &ScreenView::PixelRatioChanged, this, [this](qreal ratio) {
        terminal_.SetPixelRatio(ratio);
        int points = terminal_.Points();
        for (const int smaller : {12, 9}) {
            if (points > smaller && !FitsAvailableArea(*this, ClientFor(points, Image1->y()))) points = smaller;
        }
        if (points != terminal_.Points()) Relayout(points);
        Image1->update();
    });

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setToolTip(QStringLiteral("press ENTER to exit "));
    Memo1->installEventFilter(this);
    Memo1->setMouseTracking(true);
    Memo1->viewport()->setMouseTracking(true);
    Memo1->viewport()->installEventFilter(this);
    {
        QPalette pal = Memo1->palette();
        pal.setColor(QPalette::Base, Qt::white);
        pal.setColor(QPalette::Text, Qt::black);
        Memo1->setPalette(pal);
    }

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(1);
    Panel1->resize(kPanelWidth, kPanelHeight);
    SetBackground(Panel1, 0x404040);
    Panel1->installEventFilter(this);
    Panel1->setMouseTracking(true);
    const QFont panelFont = font();
    SpeedButton1 = MakeButton("SpeedButton1", 24, 16, MakeUiFont(QStringLiteral("MS Sans Serif"), 16, false),
                              QStringLiteral("CONNECT"));
    SpeedButton2 = MakeButton("SpeedButton2", 152, 16, panelFont, QStringLiteral("#2"));
    SpeedButton3 = MakeButton("SpeedButton3", 280, 16, panelFont, QStringLiteral("#3"));
    SpeedButton4 = MakeButton("SpeedButton4", 24, 64, panelFont, QStringLiteral("#4"));
    SpeedButton5 = MakeButton("SpeedButton5", 152, 64, panelFont, QStringLiteral("#5"));
    SpeedButton6 = MakeButton("SpeedButton6", 280, 64, panelFont, QStringLiteral("#6"));
    connect(SpeedButton1, &QPushButton::clicked, this, &TForm1::SpeedButton1Click);
    connect(SpeedButton2, &QPushButton::clicked, this, &TForm1::SpeedButton2Click);
    connect(SpeedButton3, &QPushButton::clicked, this, &TForm1::SpeedButton3Click);
    connect(SpeedButton4, &QPushButton::clicked, this, &TForm1::SpeedButton4Click);
    connect(SpeedButton5, &QPushButton::clicked, this, &TForm1::SpeedButton5Click);
    connect(SpeedButton6, &QPushButton::clicked, this, &TForm1::SpeedButton6Click);
    PanelCaption = new QLabel(QStringLiteral("ENTER or ESC: close"), Panel1);
    PanelCaption->setObjectName(QStringLiteral("PanelCaption"));
    PanelCaption->setGeometry(24, 120, 111, 13);
    PanelCaption->setFont(MakeUiFont(QStringLiteral("MS Sans Serif"), 11, false));
    SetTextColour(PanelCaption, colours::White);
    Panel1->hide();

    // Both file dialogs first open in the user's home folder (the program's
    // own folder is a system one once installed).
    const QString programDir = QDir::homePath() + QLatin1Char('/');
    OpenDialog1 = {programDir, kFileFilter, QStringLiteral("TXT"), {}, {}, QStringLiteral("Load a text file to send")};
    SaveDialog1 = {programDir, kFileFilter, QStringLiteral("TXT"), {}, {}, QStringLiteral("Log to file")};

    Memo1->setEnabled(false);
    Memo1->hide();

    // The cursor: a red "_" on red, one cell, above the screen.
    Cursor = new QLabel(QStringLiteral("_"), this);
    Cursor->setObjectName(QStringLiteral("Cursor"));
    Cursor->setAlignment(Qt::AlignCenter);
    Cursor->setContentsMargins(0, 0, 0, 0);
    Cursor->setIndent(0);
    SetBackground(Cursor, colours::Red);
    SetTextColour(Cursor, colours::Red);
    Cursor->installEventFilter(this);
    Cursor->setMouseTracking(true);
    PanelCaption->installEventFilter(this);

    PlaceScreen();
    Cursor->move(Image1->pos());

    // Stacking from the bottom: the text view (while hidden), the screen,
    // the cursor, the panel.
    Memo1->lower();
    Image1->raise();
    Cursor->raise();
    Panel1->raise();

    Timer1 = new QTimer(this);
    Timer1->setInterval(500);
    Timer2 = new QTimer(this);
    Timer2->setInterval(Pump::kInterval);
    // Resting, the row sleeps until the moment a shown age changes; a
    // coarse timer could wake it early, for nothing, and then once more.
    Timer2->setTimerType(Qt::PreciseTimer);
    Timer3 = new QTimer(this);
    Timer3->setInterval(Pump::kInterval);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);
    connect(Timer3, &QTimer::timeout, this, &TForm1::Timer3Timer);
    Timer1->start();
    Timer2->start();
    Timer3->start();

    FitToContents();
}

void TForm1::PlaceScreen() {
    const QSize cell = terminal_.screen.Cell();
    const int top = Label1->height() + 2;
    Image1->setGeometry(0, top, 80 * cell.width(), 24 * cell.height());

    const int points = terminal_.Points();
    Cursor->setFont(CursorFont(points));
    Cursor->setFixedSize(terminal_.screen.Cell());

    Memo1->setGeometry(Image1->geometry());
    QFont memoFont = CursorFont(points);
    memoFont.setUnderline(false);
    memoFont.setBold(false);
    Memo1->setFont(memoFont);
    Memo1->document()->setDocumentMargin(0);

    Panel1->move(Image1->width() / 2 - kPanelWidth / 2, Image1->y() + kPanelDrop);
}

void TForm1::FitToContents() {
    // The client area fits what it shows: the status row and the screen.
    // The pointer label is measured at its widest over the window, so that
    // the window does not change size as the pointer moves, and it stays
    // within the screen's width, so that no strip stands beside the screen.
    const auto zeros = [](int largest) { return QString(QString::number(largest).size(), QLatin1Char('0')); };
    const QString widest =
        QStringLiteral("(%1,%2)").arg(zeros(Image1->width() - 1), zeros(Image1->geometry().bottom()));
    const int pointerWidth = Label10->fontMetrics().horizontalAdvance(widest);
    Label10->move(std::min(kPointerLabelLeft, Image1->width() - pointerWidth), Label10->y());
    QRect extent = Image1->geometry();
    for (QLabel* label : StatusLabels) {
        if (!label->isHidden()) extent |= label->geometry();
    }
    extent |= QRect(Label10->x(), Label10->y(), pointerWidth, Label10->height());
    setFixedSize(extent.right() + 1, extent.bottom() + 1);
}

void TForm1::Relayout(int size) {
    WakePump();
    // A larger font than the window's screen has room for is refused: the
    // window stays whole on the screen, at the size it has.
    if (size > terminal_.Points() && !FitsAvailableArea(*this, ClientFor(size, Image1->y()))) return;
    terminal_.Relayout(size);
    PlaceScreen();
    FitToContents();
    // Grown, it may reach past the screen's edge from where it stands.
    if (isVisible()) move(WithinAvailableArea(*this));
    Image1->update();
}

int TForm1::FlushRepaint() {
    // While data flows a tick may come for every arrival; the screen is
    // still repainted at most once an interval, so a flood shows about a
    // hundred pictures a second, while a byte after a pause shows at once.
    heldBack_ |= terminal_.screen.TakeDirty() | terminal_.overlay.TakeDirty();
    const bool traced = form2_.isVisible() && terminal_.trace.Revision() != tracedRevision_;
    if (heldBack_.isEmpty() && !traced) return 0;
    const auto now = std::chrono::steady_clock::now();
    const auto wait = repaintedAt_ + std::chrono::milliseconds(Pump::kInterval) - now;
    if (wait > std::chrono::steady_clock::duration::zero())
        return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
    repaintedAt_ = now;
    // The block goes with the picture, not up to a status tick later.
    if (!heldBack_.isEmpty()) {
        Image1->update(heldBack_);
        PlaceCursor();
    }
    heldBack_ = QRect();
    if (traced) {
        form2_.Follow();
        tracedRevision_ = terminal_.trace.Revision();
    }
    return 0;
}

void TForm1::FormKeyPress(uint8_t key) {
    WakePump();
    if (Memo1->isVisible() || Panel1->isVisible()) return;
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

void TForm1::FormMouseDown(Qt::MouseButton button) {
    WakePump();
    SetConnectCaption();
    SpeedButton2->setText(ButtonText(terminal_.log.Logging ? "STOP\rlogging" : "LOG\rto file"));
    SpeedButton3->setText(ButtonText("show as text\rwindow"));
    SpeedButton4->setText(ButtonText("paste from\rclipboard"));
    SpeedButton5->setText(ButtonText("load from\rtext file"));
    SetCommandWindowCaption();
    if (button == Qt::RightButton) {
        Panel1->show();
        Panel1->raise();
    }
}

void TForm1::FormKeyDown(int key) {
    WakePump();
    if (Memo1->isVisible() || Panel1->isVisible()) return;
    const std::string_view sequence = KeyDownSequence(key);
    if (terminal_.port.Connected && !terminal_.paced.Active()) terminal_.outgoing.Append(sequence);
    terminal_.keys.at = terminal_.Now();
}

void TForm1::FormKeyUp(int key, Qt::KeyboardModifiers modifiers) {
    WakePump();
    const bool dismiss = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
    if (Memo1->isVisible()) {
        if (dismiss) CloseTextView();
        return;
    }
    if (Panel1->isVisible()) {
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

void TForm1::FormMouseMove(const QObject* sender, int x, int y) {
    // Only the status row shows the pointer; the pump may rest on.
    WakeStatusRow();
    int dx = 0, dy = 0;
    if (sender == Memo1->viewport()) sender = Memo1;
    const auto* w = qobject_cast<const QWidget*>(sender);
    if (w != nullptr && w != this) {
        if (w->parentWidget() == Panel1 && qobject_cast<const QPushButton*>(w) != nullptr) {
            dx = Panel1->x() + w->x();
            dy = Panel1->y() + w->y();
        } else if (w->parentWidget() == this) {
            dx = w->x();
            dy = w->y();
        }
    }
    PointerX = x + dx;
    PointerY = y + dy;
}

void TForm1::Timer1Timer() {
    BlinkPhase ^= 1;
    Screen& s = terminal_.screen;
    Cursor->setVisible(BlinkPhase == 1 || s.ActivityMark == 1);
    s.ActivityMark = 0;
    SetBackground(Label7, BlinkPhase == 1 ? colours::Red : colours::Lime);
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

qsizetype& TForm1::Fitted(const QLabel* label) {
    const auto at = std::find(StatusLabels.begin(), StatusLabels.end(), label);
    return fitted_[static_cast<size_t>(at - StatusLabels.begin())];
}

void TForm1::Timer2Timer() {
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
    number(Label1, was.LastChar, s.LastChar, "%.3d");
    number(Label2, was.CurRow, s.CurRow, "row=%.2d");
    number(Label3, was.CurCol, s.CurCol, "col=%.2d");
    number(Label4, was.LastKey, t.keys.last, "key=%.3d");
    std::string age = ElapsedText(ElapsedMs(t.Clock(), t.pump.LastRxTime()));
    if (was.RxAge != age) SetText(Label5, QString::fromStdString(was.RxAge = std::move(age)), Fitted(Label5));
    SetShown(Label5, t.port.Connected);
    age = ElapsedText(ElapsedMs(t.Clock(), t.keys.at));
    if (was.KeyAge != age) SetText(Label6, QString::fromStdString(was.KeyAge = std::move(age)), Fitted(Label6));
    SetShown(Label7, t.port.Connected);
    SetShown(Label8, t.log.Logging);
    // The count shows the bytes after the next one to send.
    const int64_t queued =
        std::min<int64_t>(999999, t.paced.Active() ? static_cast<int64_t>(t.paced.Remaining()) - 1 : 0);
    number(Label9, was.Queued, queued, "[%.6d]");
    SetShown(Label9, t.paced.Active());
    if (was.PointerX != PointerX || was.PointerY != PointerY) {
        was.PointerX = PointerX;
        was.PointerY = PointerY;
        SetText(Label10, QStringLiteral("(%1,%2)").arg(PointerX).arg(PointerY), Fitted(Label10));
    }
    PlaceCursor();
    // While the pump rests only time moves the row on; a wake brings the
    // usual interval back.
    const int interval = Timer3->isActive() ? Pump::kInterval : RestingStatusInterval();
    if (Timer2->interval() != interval) Timer2->start(interval);
}

void TForm1::PlaceCursor() {
    const Screen& s = terminal_.screen;
    // In the pending-wrap column the block stands over column 80. It is
    // put there, not left where it was: a burst can reach column 81 within
    // one tick, and the tick before may have seen the cursor anywhere.
    if (s.CurCol >= 1 && s.CurCol <= Screen::PendingWrapCol && s.CurRow >= 1 && s.CurRow <= Screen::Rows) {
        const int col = std::min(s.CurCol, Screen::Cols);
        const QPoint at(Image1->x() + Cursor->width() * (col - 1), Image1->y() + Cursor->height() * (s.CurRow - 1));
        if (Cursor->pos() != at) Cursor->move(at);
    }
}

int TForm1::RestingStatusInterval() const {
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

void TForm1::WakePump() {
    // A key or an arrival ticks at once, resting or not; only a break keeps
    // the ticks to their interval, as its length is counted in ticks.
    if (!Timer3->isActive() || (Timer3->interval() != 0 && !terminal_.breakSignal.Pending())) Timer3->start(0);
    WakeStatusRow();
}

void TForm1::WakeStatusRow() {
    if (Timer2->interval() != Pump::kInterval) Timer2->start(Pump::kInterval);
}

void TForm1::HidePanel() {
    Panel1->hide();
    setFocus(Qt::OtherFocusReason);
}

void TForm1::CloseTextView() {
    Memo1->clear();
    Memo1->setEnabled(false);
    Memo1->hide();
    Memo1->lower();
    setFocus(Qt::OtherFocusReason);
}

void TForm1::Timer3Timer() {
    terminal_.pump.Tick();
    const int repaintIn = FlushRepaint();
    // A silent line with nothing to send needs no ticks: the pump rests
    // until the reader reports bytes, a failure or a new port, or the
    // operator acts, or a held-back repaint is due. Arming fails while
    // bytes still wait.
    if (terminal_.pump.Idle() && terminal_.port.ArmWake()) {
        if (repaintIn > 0) Timer3->start(repaintIn);
        else Timer3->stop();
    } else if (Timer3->interval() != Pump::kInterval) {
        Timer3->start(Pump::kInterval);  // after the immediate tick of a wake
    }
}

void TForm1::SetConnectCaption() {
    SpeedButton1->setText(ButtonText(terminal_.port.Connected ? "DISCONNECT" : "CONNECT"));
}

void TForm1::SpeedButton1Click() {
    WakePump();
    SerialPort& port = terminal_.port;
    if (port.Connected) {
        port.Close();
    } else {
        // Asked again after a failed open or an answer without a colon,
        // until a port opens or the operator cancels.
        while (true) {
            const std::optional<std::string> answer = InputQuery(port.PortSpec, DetectedPorts(port.PortSpec));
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
void TForm1::SpeedButton2Click() {
    WakePump();
    LogFile& log = terminal_.log;
    if (log.Logging) {
        log.Close();
    } else if (const std::optional<std::string> path = RunSaveDialog1(SaveDialog1)) {
        // A file that cannot be created leaves logging off, without a word.
        log.Open(*path);
    }
    SpeedButton2->setText(ButtonText(log.Logging ? "STOP\rlogging" : "LOG\rto file"));
    HidePanel();
}

void TForm1::SpeedButton3Click() {
    WakePump();
    // A snapshot of the screen's characters, line by line, through the same
    // character table the screen draws with, to select and copy.
    QStringList lines;
    for (int row = 1; row <= Screen::Rows; ++row) lines << DecodeCp437(terminal_.screen.RowText(row));
    Memo1->clear();
    Memo1->setPlainText(lines.join(QLatin1Char('\n')));
    HidePanel();
    Memo1->setEnabled(true);
    Memo1->show();
    Memo1->raise();
    Memo1->setFocus(Qt::OtherFocusReason);
}

void TForm1::SpeedButton4Click() {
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

void TForm1::SpeedButton5Click() {
    if (terminal_.paced.Active()) return;
    if (const std::optional<std::string> path = RunOpenDialog1(OpenDialog1)) {
        // A file that cannot be read, is not a regular file or is too large
        // to hold queues nothing, without a word.
        std::string lines;
        if (LoadFileLines(*path, lines)) terminal_.QueueForSending(std::move(lines));
    }
    HidePanel();
}

void TForm1::SpeedButton6Click() {
    WakePump();
    if (form2_.isVisible()) form2_.hide();
    else form2_.ShowBeside(*this);
    SetCommandWindowCaption();
    HidePanel();
}

void TForm1::SetCommandWindowCaption() {
    SpeedButton6->setText(ButtonText(form2_.isVisible() ? "hide command\rwindow" : "show command\rwindow"));
}

QString TForm1::Caption(const QPushButton* button) {
    return button->text().replace(QLatin1Char('\n'), QLatin1Char('\r'));
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    if (!event->isAutoRepeat()) {
        std::erase_if(pressedWith_, [&](const auto& p) { return p.first == event->key(); });
        pressedWith_.emplace_back(event->key(), event->modifiers());
    }
    FormKeyDown(event->key());
    for (const char c : TypedBytes(*event)) FormKeyPress(static_cast<uint8_t>(c));
    event->accept();
}

void TForm1::keyReleaseEvent(QKeyEvent* event) {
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
    FormKeyUp(event->key(), modifiers);
}

void TForm1::mousePressEvent(QMouseEvent* event) {
    FormMouseDown(event->button());
    event->accept();
}

void TForm1::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    FormMouseMove(this, p.x(), p.y());
    event->accept();
}

bool TForm1::focusNextPrevChild(bool) {
    // Tab is a character for the device, never a focus move.
    return false;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseMove: {
        // Label8, Label9, the cursor block and the panel's caption report no
        // position; the rest report theirs relative to the window.
        if (watched != Label8 && watched != Label9 && watched != Cursor && watched != PanelCaption) {
            const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
            FormMouseMove(watched, p.x(), p.y());
        }
        return qobject_cast<QPushButton*>(watched) == nullptr && watched != Memo1->viewport();
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
        // The status labels, the cursor and the panel take their own presses:
        // a click on them opens no menu. The text view keeps its selection.
        return watched != Memo1 && watched != Memo1->viewport() && qobject_cast<QPushButton*>(watched) == nullptr;
    case QEvent::KeyRelease:
        // The window sees key releases before the text view does, so that
        // Enter and Esc close it.
        if (watched == Memo1) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (!key->isAutoRepeat()) FormKeyUp(key->key(), key->modifiers());
            return true;
        }
        return false;
    default: return false;
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    // Failures while closing are of no use to anyone now: ignored.
    if (terminal_.port.Connected) terminal_.port.Close();
    if (terminal_.log.Logging) terminal_.log.Close();
    std::this_thread::sleep_for(std::chrono::milliseconds(kCloseWaitMs));
    event->accept();
}

}  // namespace velmora
