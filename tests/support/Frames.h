// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Bytes and texts the tests compare with, written out independently of the
// tool's own hex and frame code.

#include <QByteArray>
#include <QString>

// Bytes from a hex text such as "01 03 00 00".
inline QByteArray Hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// txtCommand's text of a frame: every byte followed by one blank.
inline QString sentText(const QByteArray& frame) {
    return QString::fromLatin1(frame.toHex(' ').toUpper()) + u' ';
}

// txtState's text of received bytes: every byte preceded by one blank.
inline QString receivedText(const QByteArray& bytes) {
    return bytes.isEmpty() ? QString() : u' ' + QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// The query after start-up (station 1, registers 0..4) and the controller's
// answer: 25.00, 100, 30, 0, 9600.
inline const QByteArray QueryFrame = Hex("01 03 00 00 00 05 85 C9");
inline const QByteArray QueryReply = Hex("01 03 0A 09 C4 00 64 00 1E 00 00 25 80 00 A8");

// A read of one register (station 1, register 0) and the answer, 25.00: a
// request set apart from the query, to mark a moment on the line.
inline const QByteArray MarkFrame = Hex("01 03 00 00 00 01 84 0A");
inline const QByteArray MarkReply = Hex("01 03 02 09 C4 BF 87");
