// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Arguments.h"

#include <QFile>
#include <QList>

namespace kt5830 {

namespace {

// Keeps the raw bytes of the command-line arguments beside their decoded text, so that a path can
// be traced back to the exact bytes typed. KeepArguments() must run first, since it fills the list
// that PathArgument() searches; ShownBytes() makes the printable form of such a path.
QList<QByteArray>& Kept() {
    static QList<QByteArray> kept;
    return kept;
}

// The length of the well-formed UTF-8 sequence at bytes[i], 0 if none.
int SequenceAt(const QByteArray& bytes, qsizetype i) {
    // char may be signed, so bytes are compared as unsigned.
    const auto at = [&](qsizetype k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char b = at(i);
    if (b < 0x80)
        return 1;
    int length = 0;
    // Only the second byte has special bounds: after E0 and F0 they shut out overlong forms, after
    // ED surrogates, and after F4 code points above 10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        low = b == 0xE0 ? 0xA0 : 0x80;
        high = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        low = b == 0xF0 ? 0x90 : 0x80;
        high = b == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the bytes counts as malformed.
    if (i + length > bytes.size())
        return 0;
    if (at(i + 1) < low || at(i + 1) > high)
        return 0;
    for (int k = 2; k < length; ++k) {
        if (at(i + k) < 0x80 || at(i + k) > 0xBF)
            return 0;
    }
    return length;
}

} // namespace

// Well-formed runs are decoded whole and each stray byte is escaped between them: 61 FF 62 becomes
// a\xFF followed by b.
QString ShownBytes(const QByteArray& bytes) {
    QString text;
    qsizetype from = 0;
    for (qsizetype i = 0; i < bytes.size();) {
        if (const int n = SequenceAt(bytes, i)) {
            i += n;
            continue;
        }
        text += QString::fromUtf8(bytes.sliced(from, i - from));
        text += QStringLiteral("\\x") + QString::number(static_cast<unsigned char>(bytes[i]), 16)
                                            .toUpper()
                                            .rightJustified(2, QLatin1Char('0'));
        from = ++i;
    }
    return text + QString::fromUtf8(bytes.sliced(from));
}

QStringList KeepArguments(int argc, char* argv[]) {
    QStringList args;
    // A second call replaces the earlier arguments.
    Kept().clear();
    for (int i = 1; i < argc; ++i) {
        Kept() << QByteArray(argv[i]);
        args << QString::fromLocal8Bit(argv[i]);
    }
    return args;
}

FilePath PathArgument(const QString& text) {
    // The first argument whose decoded text matches wins.
    for (const QByteArray& raw : Kept()) {
        if (QString::fromLocal8Bit(raw) == text) {
            FilePath path = FilePath::fromNative(raw);
            path.shown = ShownBytes(raw);
            return path;
        }
        const qsizetype equals = raw.indexOf('=');
        if (raw.startsWith("--") && equals > 0 &&
            QString::fromLocal8Bit(raw.sliced(equals + 1)) == text) {
            FilePath path = FilePath::fromNative(raw.sliced(equals + 1));
            path.shown = ShownBytes(raw.sliced(equals + 1));
            return path;
        }
    }
    return FilePath(text);
}

} // namespace kt5830
