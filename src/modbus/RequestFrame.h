// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>

namespace kt5830 {

// One MODBUS RTU request as the tool writes it: address, function, two 16-bit
// fields high byte first, CRC low byte first.
using RequestFrame = std::array<std::uint8_t, 8>;

// The function codes the tool sends.
namespace FunctionCode {
constexpr std::uint8_t ReadHoldingRegisters = 3;
constexpr std::uint8_t WriteSingleRegister = 6;
} // namespace FunctionCode

// The controller answers at station 250 whatever address it has been given,
// and takes its settings there.
constexpr std::uint8_t AnyStation = 250;

// The frame as the comm control takes it.
inline QByteArray FrameBytes(const RequestFrame& frame) {
    return QByteArray(reinterpret_cast<const char*>(frame.data()), frame.size());
}

} // namespace kt5830
