#include "ui/StatusLabel.h"

#include <QEvent>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <utility>

namespace velmora {

namespace {

// A sequence in which every ordered pair of the `m` symbols 0..m-1 stands
// side by side once.
std::vector<int> EveryPair(int m) {
    std::vector<int> out, a(3, 0);
    // The classic construction from Lyndon words, for pairs.
    const auto db = [&](auto&& self, int t, int p) -> void {
        if (t > 2) {
            if (2 % p == 0)
                for (int j = 1; j <= p; ++j) out.push_back(a[static_cast<size_t>(j)]);
            return;
        }
        a[static_cast<size_t>(t)] = a[static_cast<size_t>(t - p)];
        self(self, t + 1, p);
        for (int j = a[static_cast<size_t>(t - p)] + 1; j < m; ++j) {
            a[static_cast<size_t>(t)] = j;
            self(self, t + 1, t);
        }
    };
    db(db, 1, 1);
    if (!out.empty()) out.push_back(out.front());  // the pair that wraps round
    return out;
}

}  // namespace

StatusLabel::StatusLabel(const QString& text, QString characters, QWidget* parent)
    : QLabel(text, parent), characters_(std::move(characters)) {}

void StatusLabel::changeEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::ContentsRectChange:
        state_ = State::Unknown;
        break;
    default:
        break;
    }
    QLabel::changeEvent(event);
}

void StatusLabel::resizeEvent(QResizeEvent* event) {
    state_ = State::Unknown;
    QLabel::resizeEvent(event);
}

void StatusLabel::Draw(QPainter& painter, const QString& text, QPointF origin) const {
    QList<quint32> indexes;
    QList<QPointF> positions;
    for (qsizetype k = 0; k < text.size(); ++k) {
        indexes.push_back(glyphs_[static_cast<size_t>(characters_.indexOf(text[k]))]);
        positions.push_back(origin + QPointF(advance_ * static_cast<qreal>(k), 0));
    }
    QGlyphRun run;
    run.setRawFont(raw_);
    run.setGlyphIndexes(indexes);
    run.setPositions(positions);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawGlyphRun(QPointF(0, 0), run);
}

bool StatusLabel::Prepare(qsizetype length) {
    length_ = length;
    if (length <= 0 || characters_.isEmpty() || devicePixelRatioF() != 1.0 || !autoFillBackground() ||
        !QFontInfo(font()).fixedPitch() || textFormat() == Qt::RichText || !isEnabled())
        return false;
    raw_ = QRawFont::fromFont(font());
    if (!raw_.isValid()) return false;
    glyphs_.clear();
    for (const QChar c : characters_) {
        const QList<quint32> g = raw_.glyphIndexesForString(QString(c));
        if (g.size() != 1 || g.front() == 0) return false;  // not in the face itself
        glyphs_.push_back(g.front());
    }
    const QList<QPointF> advances = raw_.advancesForGlyphIndexes(QList<quint32>(glyphs_.begin(), glyphs_.end()));
    advance_ = advances.front().x();
    for (const QPointF& a : advances) {
        if (a.x() != advance_) return false;
    }

    // A twin paints exactly as this label would, with any text.
    QLabel twin;
    twin.setAttribute(Qt::WA_DontShowOnScreen);
    twin.setFont(font());
    twin.setPalette(palette());
    twin.setBackgroundRole(backgroundRole());
    twin.setForegroundRole(foregroundRole());
    twin.setAutoFillBackground(true);
    twin.setAlignment(alignment());
    twin.setContentsMargins(contentsMargins());
    twin.setMargin(margin());
    twin.setIndent(indent());
    twin.setTextFormat(Qt::PlainText);
    twin.resize(size());
    twin.ensurePolished();
    const auto render = [&](const QString& text) {
        twin.setText(text);
        QImage image(size(), QImage::Format_RGB32);
        image.fill(0);
        twin.render(&image);
        return image;
    };
    const QImage blank = render(QString());
    const auto drawn = [&](const QString& text, QPointF origin) {
        QImage image = blank.copy();
        QPainter p(&image);
        Draw(p, text, origin);
        return image;
    };

    // The texts that prove it: every pair of characters side by side, and
    // every character in every place.
    const std::vector<int> pairs = EveryPair(static_cast<int>(characters_.size()));
    std::vector<QString> proofs;
    for (size_t start = 0; start + 1 < pairs.size(); start += static_cast<size_t>(std::max<qsizetype>(length - 1, 1))) {
        QString text;
        for (qsizetype k = 0; k < length; ++k) text += characters_[pairs[(start + static_cast<size_t>(k)) % pairs.size()]];
        proofs.push_back(text);
    }
    for (const QChar c : characters_) proofs.push_back(QString(length, c));

    // Where the first glyph stands: found on the first proof among the
    // places a layout could give, then held to all the others.
    const QImage first = render(proofs.front());
    const QPointF left(contentsRect().left() + margin(), 0);
    bool found = false;
    for (int y4 = 0; y4 <= 4 * height() && !found; ++y4) {
        for (int x4 = -4; x4 <= 4 && !found; ++x4) {
            const QPointF at = left + QPointF(x4 / 4.0, y4 / 4.0);
            if (drawn(proofs.front(), at) == first) {
                origin_ = at;
                found = true;
            }
        }
    }
    if (!found) return false;
    for (const QString& text : proofs) {
        if (drawn(text, origin_) != render(text)) return false;
    }
    return true;
}

bool StatusLabel::DrawsKeptGlyphs() {
    const QString& t = text();
    if (state_ == State::Unknown || t.size() != length_) state_ = Prepare(t.size()) ? State::Usable : State::Unusable;
    if (state_ != State::Usable) return false;
    for (const QChar c : t) {
        if (!characters_.contains(c)) return false;
    }
    return true;
}

void StatusLabel::paintEvent(QPaintEvent* event) {
    if (!DrawsKeptGlyphs()) {
        QLabel::paintEvent(event);
        return;
    }
    // The background is already filled, as for the plain label.
    QPainter p(this);
    Draw(p, text(), origin_);
}

}  // namespace velmora
