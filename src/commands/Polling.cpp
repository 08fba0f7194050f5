// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/Polling.h"

#include "commands/Command.h"
#include "text/Numeric.h"

#include <algorithm>

namespace kt5830 {

// Holds the decisions of cyclic polling and no state of its own; the results tell the caller what
// to do. The range is tested on the floored interval while the rounded one is used, so 49.9 is
// refused although it rounds to 50.
std::variant<Refusal, PollInterval> PollStartStep(const QString& intervalText) {
    const auto interval = NumericValue(intervalText);
    if (!interval)
        return Refusal{QStringLiteral("你输入的定时时长格式有误，应该为数字，值范围为100-60000!")};
    const double floored = RoundDown(*interval);
    if (floored > 60000 || floored < 50)
        return Refusal{QStringLiteral("你输入的定时时长格式有误，应该为数字，值范围为50-60000!")};
    return PollInterval{static_cast<int>(RoundHalfEven(*interval))};
}

TickMends TickStep(const QString& dataLengthText, const QString& counterCaption) {
    return TickMends{!IsNumeric(dataLengthText),
                     RoundDown(NumericValue(counterCaption).value_or(0)) > 65535};
}

// With 70000 events and 65536 requests, 4464 remain.
double EventsAfterWrap(double events, double requests) {
    return std::max(0.0, events - requests);
}

} // namespace kt5830
