// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/ParameterWrite.h"

#include "text/Numeric.h"

#include <cstdint>
#include <optional>

namespace kt5830 {

namespace {

constexpr std::uint8_t kSettingsRegisterHigh = 0x0A;

// The setting as the 16-bit register value of bytes 4 and 5: rounded to the
// nearest integer (ties to even) first, negative values in two's complement.
// nullopt when it still does not fit 16 bits. Single precision throughout.
std::optional<std::uint16_t> RegisterValue(float v) {
    float n = RoundHalfEven(v);
    if (n < 0.0f)
        n += 65536.0f;
    if (!(n >= 0.0f && n <= 65535.0f)) // also infinities
        return std::nullopt;
    return static_cast<std::uint16_t>(n);
}

} // namespace

CommandStep ParameterWriteStep(int index, const QString& valueText) {
    const std::optional<float> typed = SingleValue(valueText);
    if (!typed)
        return Refusal{QStringLiteral("你输入的值有误，请输入0-9的数据，不能含字母！")};
    float v = *typed;
    // Rows 0 and 1 hold hundredths of the setting; row 2 is the device's baud rate.
    const bool hundredths = index <= 1;
    if (hundredths && (v < -10.0f || v > 10.0f))
        return Refusal{QStringLiteral("你输入的值有误，正确的值范围为-10到10!")};
    if (index == 2 && v != 2400.0f && v != 4800.0f && v != 9600.0f && v != 19200.0f)
        return Refusal{QStringLiteral("你输入的值有误，正确的值范围为2400,4800,9600或19200!")};
    if (hundredths)
        v *= 100.0f;
    const std::optional<std::uint16_t> value = RegisterValue(v);
    if (!value)
        return Refusal{QStringLiteral("你输入的值有误，超出寄存器的取值范围!")};

    const RequestFrame frame{AnyStation,
                             FunctionCode::WriteSingleRegister,
                             kSettingsRegisterHigh,
                             static_cast<std::uint8_t>(2 * index),
                             static_cast<std::uint8_t>(*value >> 8),
                             static_cast<std::uint8_t>(*value & 0xFF)};
    return MakeRequest(frame, ReplyMode::AnsweringStation, EchoThreshold);
}

} // namespace kt5830
