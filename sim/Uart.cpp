// SPDX-License-Identifier: GPL-3.0-or-later
#include "Uart.h"

#include <cstddef>

namespace sim {

std::vector<std::uint8_t> receivedAtOtherSpeed(std::span<const std::uint8_t> bytes, int txBaud,
                                               int rxBaud) {
    if (txBaud == rxBaud || txBaud <= 0 || rxBaud <= 0)
        return {bytes.begin(), bytes.end()};

    // The line as sent: one idle bit, then start, data (LSB first), stop.
    std::vector<bool> line{true};
    for (std::uint8_t b : bytes) {
        line.push_back(false);
        for (int bit = 0; bit < 8; ++bit)
            line.push_back((b >> bit) & 1);
        line.push_back(true);
    }
    // Time in units where a sent bit lasts 2 * rxBaud and a received one 2 * txBaud,
    // so that half a received bit is a whole number too.
    const long long sentBit = 2LL * rxBaud;
    const long long readBit = 2LL * txBaud;
    const long long end = static_cast<long long>(line.size()) * sentBit;
    const auto level = [&](long long t) {
        const long long i = t / sentBit;
        return i >= static_cast<long long>(line.size()) || line[static_cast<std::size_t>(i)];
    };

    std::vector<std::uint8_t> received;
    long long t = 0;
    for (;;) {
        // The next falling edge at or after t: a bit boundary from high to low.
        std::size_t j = static_cast<std::size_t>((t + sentBit - 1) / sentBit);
        if (j == 0)
            j = 1;
        while (j < line.size() && !(line[j - 1] && !line[j]))
            ++j;
        if (j >= line.size())
            break;
        const long long edge = static_cast<long long>(j) * sentBit;
        if (level(edge + readBit / 2)) { // a glitch, not a start bit
            t = edge + readBit / 2;
            continue;
        }
        std::uint8_t value = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (level(edge + readBit / 2 + (bit + 1) * readBit))
                value |= static_cast<std::uint8_t>(1 << bit);
        const long long stopAt = edge + readBit / 2 + 9 * readBit;
        received.push_back(level(stopAt) ? value : 0);
        t = stopAt;
        if (t >= end)
            break;
    }
    return received;
}

} // namespace sim
