#pragma once
// A status-row label whose look changes many times a second while nothing
// else happens: the ages of the last byte and the last key, and the
// running mark's blink. It paints straight (see StraightPaint), and its
// new text or fill is shown only when the caller hands it to a
// StraightPaint.
//
// It looks exactly as a plain label with the same font, colours and text.
// A plain label lays its text out afresh on every repaint, which costs
// more than the rest of the repaint together. In a fixed-pitch face every
// character stands at a known place, so this one keeps each character's
// glyph and draws a text from those, with no layout. It does so only after
// checking, once per face, size and fill, that this gives exactly the
// plain label's pixels for every pair of its characters side by side; any
// other text, face or screen is painted by a plain label kept for the
// purpose.

#include <QColor>
#include <QLabel>
#include <QPointF>
#include <QRawFont>
#include <QString>
#include <vector>

#include "ui/StraightPaint.h"

namespace velmora {

class StatusLabel final : public StraightWidget {
public:
    // `characters` are those the label's texts are mostly made of.
    StatusLabel(const QString& text, QString characters, QWidget* parent);

    const QString& text() const { return text_; }
    // Takes a new text; whether it differs from the last.
    bool Change(const QString& text);
    // Fills the background with `colour` instead of the palette's window
    // colour; whether that differs from the last.
    bool ChangeFill(QColor colour);
    QColor Fill() const { return fill_; }

    QSize sizeHint() const override;
    // Whether the current text is drawn from the kept glyphs.
    bool DrawsKeptGlyphs();
    void DrawPicture(QPainter& painter) override;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Works out the glyphs and where they stand for texts of the current
    // length on the current fill; false when they would not give the plain
    // label's pixels.
    bool Prepare();
    void Draw(QPainter& painter, const QString& text, QPointF origin) const;
    // The plain label set to look as this one does with `text`.
    QLabel& Plain(const QString& text);
    void Forget() {
        proofs_.clear();
        glyphs_.clear();
        proof_ = nullptr;
        pictures_.clear();
        drawnText_.clear();
    }

    QString text_;
    QString characters_;
    QColor fill_;  // the palette's window colour until ChangeFill
    bool ownFill_ = false;
    QLabel plain_;  // never shown; it sizes this label and paints what glyphs cannot
    struct Proof {
        qsizetype length;
        QRgb fill;
        bool usable;
        QPointF origin;  // where the first glyph stands
    };
    std::vector<Proof> proofs_;  // for this face and size
    QRawFont raw_;
    std::vector<quint32> glyphs_;  // by index in characters_
    qreal advance_ = 0;
    QColor ink_;                    // the text's colour, as the palette gives it
    const Proof* proof_ = nullptr;  // the one for the current text and fill
    // A text that stays while its fill changes (the running mark's blink)
    // is kept as a picture for each fill, and painted by one copy.
    struct Picture {
        QRgb fill;
        QImage image;
    };
    std::vector<Picture> pictures_;  // all of drawnText_
    QString drawnText_;              // the text last drawn
};

}  // namespace velmora
