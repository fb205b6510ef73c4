#include "ui/PortPrompt.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QSerialPortInfo>
#include <QStyledItemDelegate>
#include <algorithm>

#include "line/ConnectAnswer.h"
#include "line/SerialPort.h"

namespace velmora {

namespace {

QString Local(const std::string& s) { return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size())); }

// Room between an entry and its note in the list.
constexpr int kNoteGap = 24;

// Draws each entry of the list as usual, its answer only, and then what is
// known of the port in a paler colour after it: the note lives in the
// entry's tooltip, so choosing the entry puts only the answer in the line.
class NotedEntryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        const QString note = index.data(Qt::ToolTipRole).toString();
        if (note.isEmpty()) return;
        const QString text = index.data(Qt::DisplayRole).toString();
        QRect room = option.rect.adjusted(option.fontMetrics.horizontalAdvance(text) + kNoteGap, 0, -4, 0);
        if (room.width() <= 0) return;
        painter->save();
        const bool selected = (option.state & QStyle::State_Selected) != 0;
        QColor colour = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        colour.setAlpha(150);
        painter->setPen(colour);
        painter->setFont(option.font);
        painter->drawText(room, Qt::AlignRight | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(note, Qt::ElideRight, room.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const QString note = index.data(Qt::ToolTipRole).toString();
        if (!note.isEmpty()) size.rwidth() += kNoteGap + option.fontMetrics.horizontalAdvance(note) + 4;
        return size;
    }
};

}  // namespace

void SetUpPortPrompt(QInputDialog& dialog, const std::string& current, const std::vector<std::string>& choices,
                     const AboutPort& about) {
    dialog.setWindowTitle(QStringLiteral("CONNECT"));
    dialog.setLabelText(QStringLiteral("enter <port>:<baud>"));
    // The last answer first, then the ports; no blank entry.
    QStringList items;
    if (!current.empty()) items << Local(current);
    for (const std::string& c : choices) {
        const QString item = Local(c);
        if (!item.isEmpty() && !items.contains(item)) items << item;
    }
    dialog.setComboBoxItems(items);
    dialog.setComboBoxEditable(true);
    dialog.setTextValue(Local(current));
    auto* combo = dialog.findChild<QComboBox*>();
    if (combo == nullptr) return;
    // Enter accepts exactly what is typed: no completion from the list is
    // offered inline, and no entry replaces the text.
    combo->setCompleter(nullptr);
    combo->setInsertPolicy(QComboBox::NoInsert);
    if (QLineEdit* edit = combo->lineEdit()) {
        edit->setMaxLength(255);
        edit->selectAll();
    }
    int notes = 0;
    for (int i = 0; i < combo->count(); ++i) {
        const QByteArray answer = combo->itemText(i).toLocal8Bit();
        const std::string note = about ? about(std::string(answer.constData(), static_cast<size_t>(answer.size())))
                                       : std::string();
        if (note.empty()) continue;
        combo->setItemData(i, Local(note), Qt::ToolTipRole);
        ++notes;
    }
    if (notes > 0) combo->view()->setItemDelegate(new NotedEntryDelegate(combo->view()));

    // A by-id name is long: the line shows the longest entry whole, as far
    // as the screen has room for it, and the list has room for the notes.
    const QScreen* screen = dialog.parentWidget() != nullptr ? dialog.parentWidget()->screen() : dialog.screen();
    const int room = screen != nullptr ? screen->availableGeometry().width() * 9 / 10 : 1000;
    const QFontMetrics metrics = combo->fontMetrics();
    int longest = 0;
    for (int i = 0; i < combo->count(); ++i) longest = std::max(longest, metrics.horizontalAdvance(combo->itemText(i)));
    // The frame, the margins of the line and the arrow button around the
    // text; a little room to add a character too.
    const int around = combo->sizeHint().width() - metrics.horizontalAdvance(combo->currentText()) +
                       metrics.horizontalAdvance(QStringLiteral("MM"));
    combo->setMinimumWidth(std::min(std::max(longest + around, combo->minimumSizeHint().width()), room));
    combo->view()->setMinimumWidth(std::min(combo->view()->sizeHintForColumn(0) + 8, room));
}

std::optional<std::string> AskForPort(QWidget* parent, const std::string& current,
                                      const std::vector<std::string>& choices) {
    QInputDialog dialog(parent);
    SetUpPortPrompt(dialog, current, choices, SystemPortNotes());
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QByteArray answer = dialog.textValue().toLocal8Bit();
    return std::string(answer.constData(), static_cast<size_t>(answer.size()));
}

AboutPort SystemPortNotes() {
    // Each port by the device it is, so that any name of it finds it.
    std::vector<std::pair<QString, std::string>> notes;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        QStringList parts;
        for (const QString& part : {info.description().trimmed(), info.manufacturer().trimmed()})
            if (!part.isEmpty() && !parts.contains(part)) parts << part;
        const QString device = QFileInfo(info.systemLocation()).canonicalFilePath();
        if (!parts.isEmpty() && !device.isEmpty())
            notes.emplace_back(device, parts.join(QStringLiteral(", ")).toStdString());
    }
    return [notes = std::move(notes)](const std::string& answer) -> std::string {
        const std::optional<ConnectAnswer> parsed = ParseConnectAnswer(answer);
        if (!parsed) return {};
        const QString device =
            QFileInfo(QFile::decodeName(SerialPort::DevicePath(parsed->portName).c_str())).canonicalFilePath();
        if (device.isEmpty()) return {};
        for (const auto& [known, note] : notes)
            if (known == device) return note;
        return {};
    };
}

std::vector<std::string> DetectedPorts(const std::string& current) {
    const size_t colon = current.rfind(':');
    const std::string rate = colon == std::string::npos ? "115200" : std::string(TrimBlanks(current.substr(colon + 1)));
    std::vector<std::string> out;
    const QDir byId(QStringLiteral("/dev/serial/by-id"));
    for (const QFileInfo& link : byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
        out.push_back(QFile::encodeName(link.absoluteFilePath()).toStdString() + ":" + rate);
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        out.push_back(info.portName().toStdString() + ":" + rate);
    }
    return out;
}

}  // namespace velmora
