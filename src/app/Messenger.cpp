// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Messenger.h"

#include <QMessageBox>

namespace kt5830 {

// Shows a message as a modal box after giving its long words places to wrap. present() passes the
// text and the detail through Wrappable, which splits them at white space and hands words of more
// than 40 characters to WrappableWord.
const char* const AppTitle = "KT5830灯路控制器工具软件";

namespace {

constexpr QChar WrapHere(0x200B); // zero width space: a place to wrap, unseen
constexpr qsizetype LongestPiece = 40;
constexpr qsizetype LongestWord = 600;

QString WrappableWord(QString word) {
    // A word of 1000 characters keeps its first 300 and last 300 around the ellipsis, 601 in all.
    // The cut comes before the wrapping places go in, so they don't count towards the limit.
    if (word.size() > LongestWord)
        word = word.first(LongestWord / 2) + QStringLiteral("…") + word.last(LongestWord / 2);
    QString out;
    qsizetype piece = 0;
    for (const QChar c : word) {
        out += c;
        ++piece;
        if (c == u'/' || c == u'\\' || piece >= LongestPiece) {
            out += WrapHere;
            piece = 0;
        }
    }
    return out;
}

} // namespace

QString Wrappable(const QString& text) {
    QString out;
    qsizetype start = 0;
    // Words are what lies between blanks; CJK text wraps between its characters anyway.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        // The pass with i == size has no character to look at; it is there to flush the last word.
        if (i < text.size() && !text[i].isSpace())
            continue;
        const QString word = text.sliced(start, i - start);
        out += word.size() > LongestPiece ? WrappableWord(word) : word;
        if (i < text.size())
            out += text[i];
        start = i + 1;
    }
    return out;
}

void BoxMessenger::present(const Message& message) {
    QMessageBox box(message.warning ? QMessageBox::Warning : QMessageBox::NoIcon,
                    message.caption.isEmpty() ? QString::fromUtf8(AppTitle) : message.caption,
                    Wrappable(message.text), QMessageBox::Ok, parent_);
    if (!message.detail.isEmpty())
        box.setInformativeText(Wrappable(message.detail));
    box.exec();
}

} // namespace kt5830
