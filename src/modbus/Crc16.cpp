// SPDX-License-Identifier: GPL-3.0-or-later
#include "modbus/Crc16.h"

#include <cstddef>

namespace kt5830 {

// Computes the frame checksum bit by bit: SealFrame asks Crc16 for it, which checks the last index
// and hands the covered bytes to Crc16Modbus.
std::uint16_t Crc16Modbus(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit) {
            // The bit about to be shifted out decides whether the polynomial is folded in.
            if (crc & 1u)
                crc = static_cast<std::uint16_t>((crc >> 1) ^ 0xA001u);
            else
                crc = static_cast<std::uint16_t>(crc >> 1);
        }
    }
    return crc;
}

std::optional<CrcBytes> Crc16(std::span<const std::uint8_t> cmdstring, int j) {
    if (j < 0 || static_cast<std::size_t>(j) >= cmdstring.size())
        return std::nullopt;
    // j is inclusive, so j = 5 covers six bytes.
    const std::uint16_t crc = Crc16Modbus(cmdstring.first(static_cast<std::size_t>(j) + 1));
    return CrcBytes{static_cast<std::uint8_t>(crc & 0xFF), static_cast<std::uint8_t>(crc >> 8)};
}

CrcBytes SealFrame(RequestFrame& frame) {
    // Index 5 lies inside the eight-byte frame, so the optional holds a value.
    const CrcBytes crc = *Crc16(frame, 5);
    frame[6] = crc.HiByte;
    frame[7] = crc.LoByte;
    return crc;
}

} // namespace kt5830
