// SPDX-License-Identifier: GPL-3.0-or-later
#include "reply/ReplyDecoder.h"

#include "modbus/Answer.h"
#include "modbus/HexText.h"
#include "text/Numeric.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace kt5830 {

long long BoxOffset(const QString& startIdText) {
    const std::optional<double> v = NumericValue(startIdText);
    if (!v)
        return 0;
    // Far beyond any box; small enough that (s - 1) * 2 + register position
    // stays well inside long long.
    constexpr double kLimit = 4503599627370496.0; // 2^52
    const double s = std::clamp(RoundDown(*v), -kLimit, kLimit);
    if (s == 0)
        return 0;
    return (static_cast<long long>(s) - 1) * 2;
}

// value / 100 as "#0.00": sign, at least one integer digit, two decimals.
static QString Hundredths(int value) {
    const int magnitude = std::abs(value);
    QString text = value < 0 ? QStringLiteral("-") : QString();
    text += QString::number(magnitude / 100);
    text += QLatin1Char('.');
    text += QLatin1Char(char('0' + magnitude % 100 / 10));
    text += QLatin1Char(char('0' + magnitude % 10));
    return text;
}

// The text register value (0..65535) shows in txtValue(box); null for boxes
// that show nothing.
static QString BoxValueText(long long box, int value) {
    if (value >= 65535)
        value = 0;
    switch (box) {
    case 0:
        return Hundredths(value > 20000 ? value - 65536 : value);
    case 1:
    case 2:
    case 3:
        return QString::number(value > 32768 ? value - 65536 : value);
    case 4:
        return QString::number(value);
    default:
        return QString();
    }
}

static void DecodeRegisters(QByteArrayView reply, const QString& startIdText,
                            ReplyEffects& effects) {
    if (!IsWholeAnswer(reply))
        return;
    const long long offset = BoxOffset(startIdText);
    const int byteCount = static_cast<std::uint8_t>(reply[2]);
    // Register j is bytes 3 + 2j (high) and 4 + 2j (low); an odd last byte
    // belongs to no register.
    for (int j = 0; 2 * j + 1 < byteCount; ++j) {
        const int hi = static_cast<std::uint8_t>(reply[3 + 2 * j]);
        const int lo = static_cast<std::uint8_t>(reply[4 + 2 * j]);
        const long long box = offset + j;
        QString text = BoxValueText(box, hi * 256 + lo);
        if (!text.isNull())
            effects.values.push_back({static_cast<int>(box), std::move(text)});
        // The colour follows the register position, not the box.
        if (j < 8)
            effects.blackened.push_back(j);
    }
}

ReplyEffects DecodeReply(QByteArrayView reply, ReplyMode mode, const QString& startIdText,
                         int askedStation) {
    ReplyEffects effects;
    effects.stateText = ReceivedText(reply);
    const bool otherStation = askedStation >= 0 && askedStation != 250 && !reply.isEmpty() &&
                              static_cast<std::uint8_t>(reply[0]) != askedStation;
    switch (mode) {
    case ReplyMode::Registers:
        if (!otherStation)
            DecodeRegisters(reply, startIdText, effects);
        break;
    case ReplyMode::NewAddress:
        if (reply.size() >= 6)
            effects.address = QString::number(static_cast<std::uint8_t>(reply[5]));
        break;
    case ReplyMode::AnsweringStation:
        if (reply.size() >= 1)
            effects.address = QString::number(static_cast<std::uint8_t>(reply[0]));
        break;
    case ReplyMode::None:
        break;
    }
    return effects;
}

} // namespace kt5830
