#include "modbus/Crc16.h"

#include <cstddef>

std::uint16_t Crc16Modbus(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit) {
            if (crc & 1u)
                crc = static_cast<std::uint16_t>((crc >> 1) ^ 0xA001u);
            else
                crc = static_cast<std::uint16_t>(crc >> 1);
        }
    }
    return crc;
}

void Crc16(std::span<const std::uint8_t> cmdstring, int j, WindowState& state) {
    if (j < 0 || static_cast<std::size_t>(j) >= cmdstring.size())
        return;
    const std::uint16_t crc = Crc16Modbus(cmdstring.first(static_cast<std::size_t>(j) + 1));
    state.HiByte = crc & 0xFF;
    state.LoByte = static_cast<std::uint8_t>(crc >> 8);
}

void SealFrame(RequestFrame& frame, WindowState& state) {
    Crc16(frame, 5, state);
    frame[6] = static_cast<std::uint8_t>(state.HiByte);
    frame[7] = state.LoByte;
}
