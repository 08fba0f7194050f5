#include "commands/RegisterQuery.h"

#include "commands/Numeric.h"

CommandStep QueryStep(const QueryTexts& texts) {
    const auto station = NumericValue(texts.station);
    if (!station)
        return Refusal{QStringLiteral("你输入的设备地址格式有误!")};
    const auto function = NumericValue(texts.function);
    if (!function)
        return Refusal{QStringLiteral("你输入的功能码格式有误!")};
    const auto count = NumericValue(texts.count);
    if (!count)
        return Refusal{QStringLiteral("你输入的数据长度格式有误!")};
    const auto start = NumericValue(texts.start);
    if (!start)
        return Refusal{QStringLiteral("你输入的起始地址格式有误!")};
    // Only the upper limit: 0 and negative counts go out as byte 0.
    if (RoundDown(*count) > 8)
        return Refusal{QStringLiteral("你输入的数据长度格式有误,正确的值应该为1-8!")};

    // A value that does not fit its byte leaves the byte 0.
    RequestFrame frame{};
    frame[0] = ToByte(RoundDown(*station)).value_or(0);
    frame[1] = ToByte(RoundHalfEven(*function)).value_or(0);
    frame[3] = ToByte(RoundDown(*start)).value_or(0);
    frame[5] = ToByte(RoundDown(*count)).value_or(0);
    const int threshold = QueryThreshold(frame[5]);
    return MakeRequest(frame, ReplyMode::Registers, threshold,
                       static_cast<std::int16_t>(threshold));
}

double CounterValue(const QString& caption) {
    return RoundDown(NumericValue(caption).value_or(0));
}
