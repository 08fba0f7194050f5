// SPDX-License-Identifier: GPL-3.0-or-later
#include "modbus/HexText.h"

namespace kt5830 {

// Turns bytes into uppercase hexadecimal text: AppendHex writes the two digits of a byte, while
// its callers reserve the final size up front and add any blanks themselves.
static constexpr char kHexDigits[] = "0123456789ABCDEF";

static void AppendHex(QString& text, std::uint8_t b) {
    // High four bits first: 0xC9 picks index 12, 'C', then index 9, '9'.
    text += QLatin1Char(kHexDigits[b >> 4]);
    text += QLatin1Char(kHexDigits[b & 0x0F]);
}

QString FormatHex(std::uint8_t b) {
    QString text;
    text.reserve(2);
    AppendHex(text, b);
    return text;
}

QString SentText(std::span<const std::uint8_t> bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()) * 3);
    for (std::uint8_t b : bytes) {
        AppendHex(text, b);
        text += QLatin1Char(' ');
    }
    return text;
}

QString ReceivedText(QByteArrayView bytes) {
    QString text;
    text.reserve(bytes.size() * 3);
    for (char c : bytes) {
        text += QLatin1Char(' ');
        AppendHex(text, static_cast<std::uint8_t>(c));
    }
    return text;
}

} // namespace kt5830
