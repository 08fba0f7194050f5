// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "modbus/RequestFrame.h"

#include <cstdint>
#include <optional>
#include <span>

namespace kt5830 {

// CRC-16/MODBUS (reflected polynomial A001, initial value FFFF, no final XOR)
// over all of bytes.
std::uint16_t Crc16Modbus(std::span<const std::uint8_t> bytes);

// The two CRC bytes in the order they are sent: the CRC's low-order byte
// first (kept by the window as HiByte), its high-order byte second (LoByte).
struct CrcBytes {
    std::uint8_t HiByte = 0;
    std::uint8_t LoByte = 0;
    friend bool operator==(const CrcBytes&, const CrcBytes&) = default;
};

// CRC-16/MODBUS over cmdstring[0..j]; nullopt if j < 0 or j >= cmdstring.size().
std::optional<CrcBytes> Crc16(std::span<const std::uint8_t> cmdstring, int j);

// Computes the CRC of bytes 0..5 and stores it in bytes 6 and 7; returns it.
CrcBytes SealFrame(RequestFrame& frame);

} // namespace kt5830
