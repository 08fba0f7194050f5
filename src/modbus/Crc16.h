#pragma once

#include "app/WindowState.h"
#include "modbus/RequestFrame.h"

#include <cstdint>
#include <span>

// CRC-16/MODBUS (reflected polynomial A001, initial value FFFF, no final XOR)
// over all of bytes.
std::uint16_t Crc16Modbus(std::span<const std::uint8_t> bytes);

// CRC-16/MODBUS over cmdstring[0..j]. Leaves the CRC's low-order byte (sent
// first) in state.HiByte and its high-order byte (sent second) in state.LoByte.
// Does nothing if j < 0 or j >= cmdstring.size().
void Crc16(std::span<const std::uint8_t> cmdstring, int j, WindowState& state);

// Computes the CRC of bytes 0..5 and stores it: byte 6 = HiByte, byte 7 = LoByte.
void SealFrame(RequestFrame& frame, WindowState& state);
