// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/TrafficDocuments.h"

#include <QEvent>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>

namespace kt5830 {

namespace {
// The empty text, the last reply and one more: a steady poll cycle needs two.
constexpr std::size_t KeptDocuments = 3;
} // namespace

TrafficDocuments::TrafficDocuments(QPlainTextEdit* box)
    : QObject(box), box_(box), viewport_(box->viewport()), layoutOwner_(new QPlainTextEdit) {
    box->installEventFilter(this);
    spare_ = new QTextDocument(this);
    spare_->setDocumentLayout(new QPlainTextDocumentLayout(spare_));
    viewport_->installEventFilter(this);
    kept_.push_back(Kept{make(), box->toPlainText(), 0, -1});
    kept_.front().doc->setPlainText(kept_.front().text);
    swapIn(kept_.front());
}

QTextDocument* TrafficDocuments::make() {
    const QTextDocument* own = box_->document();
    auto* doc = new QTextDocument(this);
    doc->setDocumentLayout(new QPlainTextDocumentLayout(doc));
    doc->setDefaultFont(own->defaultFont());
    doc->setDocumentMargin(own->documentMargin());
    doc->setDefaultTextOption(own->defaultTextOption());
    doc->setUndoRedoEnabled(own->isUndoRedoEnabled());
    // Shaped once, when the text is set: by default a block drops its shaped
    // glyphs and shapes them again for the cursor and each paint.
    connect(doc, &QTextDocument::contentsChange, doc,
            [doc] { doc->firstBlock().layout()->setCacheEnabled(true); });
    return doc;
}

bool TrafficDocuments::asIfJustSet() const {
    const QTextCursor cursor = box_->textCursor();
    const QTextDocument* doc = box_->document();
    return !box_->hasFocus() && cursor.position() == 0 && !cursor.hasSelection() &&
           !doc->isModified() && !doc->isUndoAvailable() && !doc->isRedoAvailable() &&
           box_->verticalScrollBar()->value() == 0 && box_->horizontalScrollBar()->value() == 0;
}

// A box does not lay out a document it is shown when another view lays it
// out at a width as wide: laid out on behalf of a view that is never shown,
// at the box's width, each text is laid out (shaped) once, when it is set.
void TrafficDocuments::layOut(Kept& kept) {
    const int width = box_->viewport()->width();
    if (kept.width != width) {
        layoutOwner_->viewport()->resize(width, box_->viewport()->height());
        layoutOwner_->setDocument(kept.doc);
        layoutOwner_->setDocument(spare_);
        kept.width = width;
    }
    kept.doc->documentLayout()->blockBoundingRect(kept.doc->firstBlock());
}

void TrafficDocuments::swapIn(Kept& kept) {
    // A bar that is always off only hears of the new range to lay out the box
    // again (queued, the bars' size hints asked for): the box stays as it is.
    const auto offBar = [](Qt::ScrollBarPolicy policy, QScrollBar* bar) {
        return policy == Qt::ScrollBarAlwaysOff ? bar : nullptr;
    };
    const QSignalBlocker vertical(
        offBar(box_->verticalScrollBarPolicy(), box_->verticalScrollBar()));
    const QSignalBlocker horizontal(
        offBar(box_->horizontalScrollBarPolicy(), box_->horizontalScrollBar()));
    box_->setDocument(kept.doc);
    // Not laid out anew, the box is not told to repaint.
    box_->viewport()->update();
    kept.revision = kept.doc->revision();
    // As a write of the text: the box's text changed, though no document did.
    emit box_->textChanged();
}

void TrafficDocuments::show(const QString& text) {
    QTextDocument* current = box_->document();
    const auto shown = std::find_if(kept_.begin(), kept_.end(),
                                    [current](const Kept& k) { return k.doc == current; });
    if (shown == kept_.end()) {
        box_->setPlainText(text);
        return;
    }
    if (!asIfJustSet() || shown->revision != current->revision()) {
        // Edited, selected or scrolled: written as the box writes itself.
        box_->setPlainText(text);
        shown->text = text;
        shown->revision = current->revision();
        return;
    }
    if (shown->text == text)
        return;
    auto it = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) {
        return k.text == text && k.revision == k.doc->revision();
    });
    if (it == kept_.end()) {
        if (kept_.size() < KeptDocuments) {
            kept_.push_back(Kept{make(), QString(), 0, -1});
            it = kept_.end() - 1;
        } else {
            // The least recently shown, never the one on screen.
            it = kept_.end() - 1;
            if (it->doc == current)
                --it;
        }
        it->doc->setPlainText(text);
        it->doc->setModified(false);
        it->text = text;
    }
    layOut(*it);
    std::rotate(kept_.begin(), it, it + 1);
    swapIn(kept_.front());
}

void TrafficDocuments::forgetAll() {
    QTextDocument* current = box_->document();
    for (const Kept& k : kept_) {
        if (k.doc != current)
            delete k.doc;
    }
    kept_.clear();
    if (current->parent() == this)
        kept_.push_back(Kept{current, current->toPlainText(), current->revision(), -1});
}

bool TrafficDocuments::eventFilter(QObject* watched, QEvent* event) {
    // Only pointers are compared before the event's type is known: events
    // still come while the box is being destroyed, when it is no longer a
    // text box to call into.
    // The kept documents carry the face they were made with.
    if (watched == box_ && event->type() == QEvent::FontChange)
        forgetAll();
    // and were laid out at the width the box had.
    if (watched == viewport_ && event->type() == QEvent::Resize) {
        for (Kept& k : kept_) {
            if (k.width >= 0)
                layOut(k);
        }
    }
    return false;
}

TrafficDocuments::~TrafficDocuments() = default;

} // namespace kt5830
