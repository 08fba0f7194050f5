// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QObject>
#include <QPixmap>
#include <QRawFont>
#include <QString>

class QPlainTextEdit;
class QLabel;

namespace kt5830 {

// Keeps the pixels of a plain text box as last painted and puts them back,
// instead of laying out and drawing every glyph again, when the box is
// painted once more in the same state: the same text, size, font and
// colours, not focused, nothing selected, not scrolled, nothing dragged over
// it. The box paints itself into the pixels the first time it is shown in a
// state. The received-bytes box is emptied at every request and, from a
// controller, shows the same reply again at every poll cycle until a value
// changes.
class TextPaintCache : public QObject {
public:
    explicit TextPaintCache(QPlainTextEdit* box);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Key {
        QString text;
        QFont font;
        qint64 palette = 0;
        int width = 0, height = 0;
        qreal ratio = 1;
        bool active = false, enabled = false;
        bool operator==(const Key&) const = default;
    };
    // The state the pixels depend on; false when the box is painted in a way
    // the cache does not keep (a cursor, a selection, a scroll, no text).
    bool keyNow(Key& key) const;
    void keep(const Key& key);

    QPlainTextEdit* box_;
    Key key_; // what pixels_ show
    QPixmap pixels_;
    bool rendering_ = false;
    bool dragOver_ = false;
};

// Paints a counter label's digits from glyphs looked up once for its face,
// where the label would lay out and shape its text afresh at every paint: a
// counter changes at every poll cycle. The glyphs land where the label puts
// them (centred, the same rounding); a text other than digits, a face whose
// digits differ in width, a frame or a margin, and the label paints itself.
class DigitPainter : public QObject {
public:
    explicit DigitPainter(QLabel* label);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool prepare();

    QLabel* label_;
    QFont font_; // the face the glyphs below are of
    bool prepared_ = false;
    bool usable_ = false;
    QRawFont raw_;
    quint32 glyphs_[10] = {};
    qreal advance_ = 0, ascent_ = 0, height_ = 0;
};

} // namespace kt5830
