// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/DeviceLimits.h"

#include "commands/AddressCommands.h"
#include "commands/ParameterWrite.h"
#include "text/Numeric.h"

#include <variant>

namespace kt5830 {

namespace {

// Puts the device's tighter limits around the form's command steps. Each wrapper either returns a
// refusal of its own or passes on what the form's step gave, so no frame is built here. The
// setting and the query run the form's step first and test afterwards; the address change tests
// first.
constexpr ValueRange Signed16{-32768, 32767};
constexpr ValueRange Unsigned16{0, 65535};

bool AnswersAt(double station) {
    return BusAddresses.holds(station) || station == AnyStation;
}

} // namespace

ValueRange SettingRange(int index) {
    return index == 2 || index == 5 ? Unsigned16 : Signed16;
}

CommandStep SettingWriteStep(int index, const QString& valueText) {
    CommandStep step = ParameterWriteStep(index, valueText);
    const std::optional<float> typed = SingleValue(valueText);
    // Letters, and the form's own limits of the delay, the calibration and the baud rate.
    if (!typed || (index <= 2 && std::holds_alternative<Refusal>(step)))
        return step;
    // Tests the number in register units, scaled and rounded: 12.34 in row 1 becomes 1234, and
    // -40000 in row 3 falls below -32768 and is refused.
    const float sent = RoundHalfEven(index <= 1 ? *typed * 100.0f : *typed);
    const ValueRange range = SettingRange(index);
    if (!range.holds(sent))
        return Refusal{
            QStringLiteral("你输入的值有误，正确的值范围为%1到%2!").arg(range.low).arg(range.high)};
    return step;
}

CommandStep AddressWriteStep(const QString& currentText, const QString& targetText) {
    const std::optional<double> current = NumericValue(currentText);
    const std::optional<double> target = NumericValue(targetText);
    if (current && target) {
        // Both texts must be numbers to get here; otherwise the form's step below words the format
        // error. A target of 248 would pass the form's limit of 250 but is refused.
        if (!BusAddresses.holds(RoundDown(*target)))
            return Refusal{QStringLiteral("请指定正确的设备地址，正确值范围为%1-%2!")
                               .arg(BusAddresses.low)
                               .arg(BusAddresses.high),
                           true};
        if (!AnswersAt(RoundDown(*current)))
            return Refusal{QStringLiteral("请指定正确的原设备地址，正确值范围为%1-%2或%3!")
                               .arg(BusAddresses.low)
                               .arg(BusAddresses.high)
                               .arg(AnyStation),
                           true};
    }
    // The form's format messages, and its frame.
    return AddressChangeStep(currentText, targetText);
}

std::optional<Refusal> StationRefusal(int station) {
    if (AnswersAt(station))
        return std::nullopt;
    return Refusal{QStringLiteral("请指定正确的设备地址，正确值范围为%1-%2或%3!")
                       .arg(BusAddresses.low)
                       .arg(BusAddresses.high)
                       .arg(AnyStation)};
}

CommandStep StationQueryStep(const QueryTexts& texts) {
    CommandStep step = QueryStep(texts);
    // A refusal from the form passes through untouched; only a built request has a station byte to
    // test.
    if (const auto* request = std::get_if<Request>(&step)) {
        if (auto refusal = StationRefusal(request->frame[0]))
            return *refusal;
    }
    return step;
}

} // namespace kt5830
