// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/AddressCommands.h"

#include "text/Numeric.h"

#include <cstdint>
#include <optional>

namespace kt5830 {

namespace {

// Builds the two address requests, the read and the change. The change parses both texts, rounds
// them down and range-checks them before its frame is built, so a refusal carries no request;
// format errors are reported before range errors.
constexpr std::uint8_t kAddressRegisterHigh = 0x0B;

} // namespace

Request AddressReadRequest() {
    // Holding register 0, one register.
    const RequestFrame frame{AnyStation, FunctionCode::ReadHoldingRegisters, 0, 0, 0, 1};
    return MakeRequest(frame, ReplyMode::AnsweringStation, EchoThreshold);
}

CommandStep AddressChangeStep(const QString& currentText, const QString& targetText) {
    const std::optional<double> currentValue = NumericValue(currentText);
    if (!currentValue)
        return Refusal{QStringLiteral("你输入的原设备地址格式有误!")};
    const std::optional<double> targetValue = NumericValue(targetText);
    if (!targetValue)
        return Refusal{QStringLiteral("你输入的目标设备地址格式有误!")};

    // A fraction is dropped before the tests, so 0.5 counts as 0 and is refused, while 250.9
    // passes as 250.
    const double current = RoundDown(*currentValue);
    const double target = RoundDown(*targetValue);
    if (current == 0 || target == 0)
        return Refusal{QStringLiteral("请指定正确的设备地址，正确值范围为1-250"), true};
    if (target > 250)
        return Refusal{QStringLiteral("请指定正确的设备地址，正确值范围为1-250!"), true};
    // The current address may be 251 to 255, but each address must fit its frame byte.
    const std::optional<std::uint8_t> station = ToByte(current);
    if (!station)
        return Refusal{QStringLiteral("请指定正确的原设备地址，正确值范围为1-255!"), true};
    const std::optional<std::uint8_t> address = ToByte(target);
    if (!address)
        return Refusal{QStringLiteral("请指定正确的设备地址，正确值范围为1-250!"), true};

    // Current 3 and target 17 give 03 06 0B 00 00 11 before sealing; the value's high byte stays 0
    // since the address fits one byte.
    const RequestFrame frame{
        *station, FunctionCode::WriteSingleRegister, kAddressRegisterHigh, 0, 0, *address};
    return MakeRequest(frame, ReplyMode::NewAddress, EchoThreshold, EchoThreshold);
}

} // namespace kt5830
