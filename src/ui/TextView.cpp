#include "ui/TextView.h"

#include <QMimeData>
#include <QTextDocumentFragment>

namespace velmora {

QMimeData* TextView::createMimeDataFromSelection() const {
    // The raw text keeps every character; only the line breaks between the
    // rows are the document's own separators, and become plain line feeds.
    QString text = textCursor().selection().toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    auto* data = new QMimeData;
    data->setText(text);
    return data;
}

}  // namespace velmora
