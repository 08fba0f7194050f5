// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/QueryChecks.h"

#include "text/Numeric.h"

namespace kt5830 {

// Refuses a count that is a number but rounds down below 1, such as 0.5; text that is no number
// passes as nullopt.
std::optional<QString> RegisterCountRefusal(const QString& countText) {
    const std::optional<double> count = NumericValue(countText);
    if (count && RoundDown(*count) < 1)
        return QStringLiteral("你输入的数据长度格式有误,正确的值应该为1-8!");
    return std::nullopt;
}

QString IntervalMessage() {
    return QStringLiteral("你输入的定时时长格式有误，应该为数字，值范围为50-60000!");
}

} // namespace kt5830
