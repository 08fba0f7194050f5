// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/TextPaintCache.h"

#include <QEvent>
#include <QGlyphRun>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextLayout>

namespace kt5830 {

TextPaintCache::TextPaintCache(QPlainTextEdit* box) : QObject(box), box_(box) {
    box->viewport()->installEventFilter(this);
}

bool TextPaintCache::keyNow(Key& key) const {
    const QWidget* viewport = box_->viewport();
    if (box_->hasFocus() || dragOver_ || box_->textCursor().hasSelection() ||
        !box_->extraSelections().isEmpty() || box_->verticalScrollBar()->value() != 0 ||
        box_->horizontalScrollBar()->value() != 0)
        return false;
    key.text = box_->toPlainText();
    if (key.text.isEmpty())
        return false; // nothing to draw but the ground and the placeholder
    key.font = box_->font();
    key.palette = viewport->palette().cacheKey();
    key.width = viewport->width();
    key.height = viewport->height();
    key.ratio = viewport->devicePixelRatioF();
    key.active = viewport->isActiveWindow();
    key.enabled = viewport->isEnabled();
    return true;
}

bool TextPaintCache::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
        dragOver_ = true;
        return false;
    case QEvent::DragLeave:
    case QEvent::Drop:
        dragOver_ = false;
        return false;
    case QEvent::StyleChange:
        pixels_ = QPixmap(); // drawn by another style
        return false;
    case QEvent::Paint:
        break;
    default:
        return false;
    }
    Key key;
    if (rendering_ || !keyNow(key))
        return false;
    // Begun before the box renders itself: a render ends the redirection of
    // the box's painting to the window, which this painter has taken up.
    QPainter painter(static_cast<QWidget*>(watched));
    if (pixels_.isNull() || !(key == key_))
        keep(key);
    painter.drawPixmap(0, 0, pixels_);
    return true;
}

// The box paints itself into the pixels, ground included, as it does onto
// the window; it does so once for each state it is shown in.
void TextPaintCache::keep(const Key& key) {
    QWidget* viewport = box_->viewport();
    QPixmap pixels(viewport->size() * key.ratio);
    pixels.setDevicePixelRatio(key.ratio);
    // Rendered from inside its own paint event: the box is not painted
    // again onto the window, only into the pixels.
    const bool inPaint = viewport->testAttribute(Qt::WA_WState_InPaintEvent);
    viewport->setAttribute(Qt::WA_WState_InPaintEvent, false);
    rendering_ = true;
    viewport->render(&pixels, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    rendering_ = false;
    viewport->setAttribute(Qt::WA_WState_InPaintEvent, inPaint);
    pixels_ = pixels;
    key_ = key;
}

DigitPainter::DigitPainter(QLabel* label) : QObject(label), label_(label) {
    label->installEventFilter(this);
}

bool DigitPainter::prepare() {
    const QFont font = label_->font();
    if (prepared_ && font == font_)
        return usable_;
    prepared_ = true;
    font_ = font;
    usable_ = false;
    QTextLayout layout(QStringLiteral("0123456789"), font);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1 || runs[0].glyphIndexes().size() != 10)
        return false;
    const QList<QPointF> positions = runs[0].positions();
    advance_ = line.horizontalAdvance() / 10;
    for (int i = 0; i < 10; ++i) {
        if (positions[i].x() != positions[0].x() + i * advance_)
            return false;
        glyphs_[i] = runs[0].glyphIndexes()[i];
    }
    raw_ = runs[0].rawFont();
    ascent_ = line.ascent();
    height_ = line.ascent() + line.descent(); // the line's height, not rounded up
    usable_ = true;
    return true;
}

bool DigitPainter::eventFilter(QObject*, QEvent* event) {
    if (event->type() != QEvent::Paint)
        return false;
    const QString text = label_->text();
    if (text.isEmpty() || text.size() > 32 || label_->margin() != 0 || label_->indent() > 0 ||
        label_->frameWidth() != 0 || label_->alignment() != Qt::AlignCenter ||
        label_->textFormat() == Qt::RichText || !prepare())
        return false;
    QList<quint32> glyphs;
    QList<QPointF> positions;
    glyphs.reserve(text.size());
    positions.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        glyphs.push_back(glyphs_[c - u'0']);
        positions.push_back(QPointF(static_cast<qreal>(i) * advance_, 0));
    }
    // As the label's text drawing places a centred line: its left end and
    // top in 64ths of a pixel, cut towards zero, the baseline an ascent down.
    const QRectF r = label_->contentsRect();
    const qreal width = static_cast<qreal>(text.size()) * advance_;
    const auto fixed = [](qreal v) { return static_cast<int>(v * 64) / 64.0; };
    const QPointF origin(fixed(r.x() + (r.width() - width) / 2),
                         fixed(r.y() + (r.height() - height_) / 2) + ascent_);
    QGlyphRun run;
    run.setRawFont(raw_);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    QPainter painter(label_);
    painter.setPen(
        QPen(label_->palette().brush(label_->isEnabled() ? QPalette::Active : QPalette::Disabled,
                                     label_->foregroundRole()),
             painter.pen().widthF()));
    painter.drawGlyphRun(origin, run);
    return true;
}

} // namespace kt5830
