// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace sim {

// What a receiving UART at rxBaud makes of bytes sent at txBaud, 8N1 both:
// it waits for a falling edge, checks the start bit at its middle, samples
// eight data bits and the stop bit at the middle of its own bit times. A
// character whose stop bit is low reads as 0x00, as a tty in raw mode hands
// over a framing error. Equal speeds give the bytes back unchanged.
std::vector<std::uint8_t> receivedAtOtherSpeed(std::span<const std::uint8_t> bytes, int txBaud,
                                               int rxBaud);

} // namespace sim
