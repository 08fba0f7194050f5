// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/RegisterQuery.h"

#include "text/Numeric.h"

namespace kt5830 {

namespace {

// A box's number as its frame byte, or nullopt when the text is not numeric
// or the converted number does not fit a byte: station 300 must not become
// broadcast 0.
template <typename Round> std::optional<std::uint8_t> ByteOfText(const QString& text, Round round) {
    const auto value = NumericValue(text);
    return value ? ToByte(round(*value)) : std::nullopt;
}

} // namespace

CommandStep QueryStep(const QueryTexts& texts) {
    const auto station = ByteOfText(texts.station, RoundDown);
    if (!station)
        return Refusal{QStringLiteral("你输入的设备地址格式有误!")};
    const auto function = ByteOfText(texts.function, [](double v) { return RoundHalfEven(v); });
    if (!function)
        return Refusal{QStringLiteral("你输入的功能码格式有误!")};
    const auto count = NumericValue(texts.count);
    if (!count)
        return Refusal{QStringLiteral("你输入的数据长度格式有误!")};
    const auto start = ByteOfText(texts.start, RoundDown);
    if (!start)
        return Refusal{QStringLiteral("你输入的起始地址格式有误!")};
    // Only the upper limit: 0 and negative counts go out as byte 0.
    if (RoundDown(*count) > 8)
        return Refusal{QStringLiteral("你输入的数据长度格式有误,正确的值应该为1-8!")};

    RequestFrame frame{};
    frame[0] = *station;
    frame[1] = *function;
    frame[3] = *start;
    frame[5] = ToByte(RoundDown(*count)).value_or(0);
    const int threshold = QueryThreshold(frame[5]);
    return MakeRequest(frame, ReplyMode::Registers, threshold,
                       static_cast<std::int16_t>(threshold));
}

double CounterValue(const QString& caption) {
    return RoundDown(NumericValue(caption).value_or(0));
}

} // namespace kt5830
