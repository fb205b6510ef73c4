#pragma once
// A status-row label whose text changes many times a second while nothing
// else happens (the ages of the last byte and the last key). A plain label
// lays its text out afresh on every repaint, which costs more than the rest
// of the repaint together. In a fixed-pitch face every character stands at
// a known place, so this one keeps each character's glyph and draws a text
// from those, with no layout. It does so only after checking, once per face
// and size, that this gives exactly the plain label's pixels for every pair
// of its characters side by side; any other text, face or screen is
// painted the plain way.

#include <QGlyphRun>
#include <QLabel>
#include <QPointF>
#include <QRawFont>
#include <QString>
#include <vector>

namespace velmora {

class StatusLabel final : public QLabel {
public:
    // `characters` are those the label's texts are made of.
    StatusLabel(const QString& text, QString characters, QWidget* parent);

    // Whether the current text is drawn from the kept glyphs.
    bool DrawsKeptGlyphs();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Works out the glyphs and where they stand for texts of `length`
    // characters; false when they would not give the plain label's pixels.
    bool Prepare(qsizetype length);
    void Draw(QPainter& painter, const QString& text, QPointF origin) const;

    QString characters_;
    enum class State { Unknown, Usable, Unusable };
    State state_ = State::Unknown;
    qsizetype length_ = -1;
    QRawFont raw_;
    std::vector<quint32> glyphs_;  // by index in characters_
    qreal advance_ = 0;
    QPointF origin_;  // where the first glyph stands
};

}  // namespace velmora
