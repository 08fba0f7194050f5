// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>

namespace kt5830 {

// Writing a text box replaces its text whole. These do the same, minus the
// relayout and repaint when the write would change nothing visible or
// editable: the same text, the cursor where a write leaves it, nothing
// selected, nothing to undo, not scrolled, not being edited. Polling shows
// the same request and, from a steady controller, the same values at every
// tick.

inline void ShowText(QLineEdit* box, const QString& text) {
    if (box->hasFocus() || box->isModified() || box->hasSelectedText() || box->isUndoAvailable() ||
        box->isRedoAvailable() || box->cursorPosition() != text.size() || box->text() != text)
        box->setText(text);
}

inline void ShowPlainText(QPlainTextEdit* box, const QString& text) {
    const QTextCursor cursor = box->textCursor();
    const QTextDocument* doc = box->document();
    const bool asIfJustSet = !box->hasFocus() && cursor.position() == 0 && !cursor.hasSelection() &&
                             !doc->isModified() && !doc->isUndoAvailable() &&
                             !doc->isRedoAvailable() && box->verticalScrollBar()->value() == 0 &&
                             box->horizontalScrollBar()->value() == 0;
    if (!asIfJustSet || box->toPlainText() != text)
        box->setPlainText(text);
}

} // namespace kt5830
