#include "ui/PortPrompt.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QSerialPortInfo>

namespace velmora {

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

}  // namespace velmora
