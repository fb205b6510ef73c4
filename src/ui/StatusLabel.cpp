#include "ui/StatusLabel.h"

#include <QEvent>
#include <QFontInfo>
#include <QGlyphRun>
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
    : StraightWidget(parent),
      text_(text),
      characters_(std::move(characters)),
      fill_(palette().color(backgroundRole())) {
    plain_.setAttribute(Qt::WA_DontShowOnScreen);
    plain_.setTextFormat(Qt::PlainText);
    plain_.setAutoFillBackground(true);
    plain_.setContentsMargins(0, 0, 0, 0);
    plain_.setIndent(0);
    plain_.setText(text);
}

bool StatusLabel::Change(const QString& text) {
    if (text == text_) return false;
    text_ = text;
    return true;
}

bool StatusLabel::ChangeFill(QColor colour) {
    ownFill_ = true;
    if (colour == fill_) return false;
    fill_ = colour;
    return true;
}

QSize StatusLabel::sizeHint() const {
    // The plain label is this one's stand-in; setting it up changes
    // nothing this label shows.
    return const_cast<StatusLabel*>(this)->Plain(text_).sizeHint();
}

void StatusLabel::changeEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
        if (!ownFill_) fill_ = palette().color(backgroundRole());
        Forget();
        break;
    case QEvent::StyleChange:
    case QEvent::EnabledChange: Forget(); break;
    default: break;
    }
    StraightWidget::changeEvent(event);
}

void StatusLabel::resizeEvent(QResizeEvent* event) {
    Forget();
    StraightWidget::resizeEvent(event);
}

QLabel& StatusLabel::Plain(const QString& text) {
    plain_.setFont(font());
    QPalette pal = palette();
    pal.setColor(backgroundRole(), Fill());
    plain_.setPalette(pal);
    plain_.setBackgroundRole(backgroundRole());
    plain_.setForegroundRole(foregroundRole());
    plain_.setEnabled(isEnabled());
    if (plain_.size() != size()) plain_.resize(size());
    plain_.setText(text);
    plain_.ensurePolished();
    return plain_;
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
    painter.setPen(ink_);
    painter.drawGlyphRun(QPointF(0, 0), run);
}

bool StatusLabel::Prepare() {
    const qsizetype length = text_.size();
    Proof proof{length, Fill().rgba(), false, {}};
    const auto keep = [&](bool usable) {
        proof.usable = usable;
        proofs_.push_back(proof);
        return usable;
    };
    if (length <= 0 || characters_.isEmpty() || devicePixelRatioF() != 1.0 || !QFontInfo(font()).fixedPitch() ||
        !isEnabled())
        return keep(false);
    ink_ = palette().color(foregroundRole());
    if (glyphs_.empty()) {
        raw_ = QRawFont::fromFont(font());
        if (!raw_.isValid()) return keep(false);
        for (const QChar c : characters_) {
            const QList<quint32> g = raw_.glyphIndexesForString(QString(c));
            if (g.size() != 1 || g.front() == 0) {  // not in the face itself
                glyphs_.clear();
                return keep(false);
            }
            glyphs_.push_back(g.front());
        }
        const QList<QPointF> advances = raw_.advancesForGlyphIndexes(QList<quint32>(glyphs_.begin(), glyphs_.end()));
        advance_ = advances.front().x();
        for (const QPointF& a : advances) {
            if (a.x() != advance_) {
                glyphs_.clear();
                return keep(false);
            }
        }
    }

    const QString shown = text_;
    const auto render = [&](const QString& text) {
        QImage image(size(), QImage::Format_RGB32);
        image.fill(0);
        Plain(text).render(&image);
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
        for (qsizetype k = 0; k < length; ++k)
            text += characters_[pairs[(start + static_cast<size_t>(k)) % pairs.size()]];
        proofs.push_back(text);
    }
    for (const QChar c : characters_) proofs.push_back(QString(length, c));

    // Where the first glyph stands: found on the first proof among the
    // places a layout could give, then held to all the others.
    const QImage first = render(proofs.front());
    const QPointF left(plain_.contentsRect().left() + plain_.margin(), 0);
    bool found = false;
    for (int y4 = 0; y4 <= 4 * height() && !found; ++y4) {
        for (int x4 = -4; x4 <= 4 && !found; ++x4) {
            const QPointF at = left + QPointF(x4 / 4.0, y4 / 4.0);
            if (drawn(proofs.front(), at) == first) {
                proof.origin = at;
                found = true;
            }
        }
    }
    bool usable = found;
    for (size_t i = 0; usable && i < proofs.size(); ++i) usable = drawn(proofs[i], proof.origin) == render(proofs[i]);
    plain_.setText(shown);
    return keep(usable);
}

bool StatusLabel::DrawsKeptGlyphs() {
    const QRgb fill = Fill().rgba();
    proof_ = nullptr;
    for (const Proof& p : proofs_) {
        if (p.length == text_.size() && p.fill == fill) proof_ = &p;
    }
    if (proof_ == nullptr) {
        Prepare();
        proof_ = &proofs_.back();
    }
    if (!proof_->usable) return false;
    for (const QChar c : text_) {
        if (!characters_.contains(c)) return false;
    }
    return true;
}

void StatusLabel::DrawPicture(QPainter& painter) {
    if (!DrawsKeptGlyphs()) {
        // The plain label paints on an image of its own at this label's
        // pixel ratio, which is then copied in. Rendered onto the painter
        // it was handed, the hidden label, which belongs to no window,
        // misplaces its pixels on a scaled screen: the row showed a black
        // box or nothing at all there.
        const qreal ratio = devicePixelRatioF();
        QImage image((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Fill());
        Plain(text_).render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        painter.drawImage(QPointF(0, 0), image);
        return;
    }
    const QRgb fill = Fill().rgba();
    if (text_ != drawnText_) {
        pictures_.clear();
        drawnText_ = text_;
    } else {
        for (const Picture& p : pictures_) {
            if (p.fill == fill) {
                painter.drawImage(0, 0, p.image);
                return;
            }
        }
        // The second paint of the same text: worth a picture. Two fills
        // are all a blink needs.
        if (pictures_.size() == 2) pictures_.erase(pictures_.begin());
        QImage image(size(), QImage::Format_RGB32);
        {
            QPainter p(&image);
            p.fillRect(rect(), Fill());
            Draw(p, text_, proof_->origin);
        }
        painter.drawImage(0, 0, image);
        pictures_.push_back({fill, std::move(image)});
        return;
    }
    painter.fillRect(rect(), Fill());
    Draw(painter, text_, proof_->origin);
}

}  // namespace velmora
