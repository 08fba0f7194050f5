#pragma once

#include <array>
#include <cstdint>

// One MODBUS RTU request as the tool writes it: address, function, two 16-bit
// fields high byte first, CRC low byte first.
using RequestFrame = std::array<std::uint8_t, 8>;
