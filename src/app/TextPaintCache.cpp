#include "app/TextPaintCache.h"

#include <QEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>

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
    key.font = box_->font().key();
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
    if (!pixels_.isNull() && key == key_) {
        QPainter painter(static_cast<QWidget*>(watched));
        painter.drawPixmap(0, 0, pixels_);
        return true;
    }
    // The box paints itself. Painted in this state before, it is likely to
    // be again: its pixels are taken after this paint (a widget cannot be
    // rendered while it paints).
    if (key == lastPainted_ && !keepQueued_) {
        keepQueued_ = true;
        QTimer::singleShot(0, this, [this] { keep(); });
    }
    lastPainted_ = key;
    return false;
}

void TextPaintCache::keep() {
    keepQueued_ = false;
    Key key;
    if (!keyNow(key) || !(key == lastPainted_))
        return;
    // The box paints itself into the pixels, ground included, as it does
    // onto the window.
    QWidget* viewport = box_->viewport();
    QPixmap pixels(viewport->size() * key.ratio);
    pixels.setDevicePixelRatio(key.ratio);
    rendering_ = true;
    viewport->render(&pixels, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    rendering_ = false;
    pixels_ = pixels;
    key_ = key;
}
