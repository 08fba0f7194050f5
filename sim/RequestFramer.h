// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sim {

// Lengths a request with this function code can have, shortest first, or an
// empty list while too few bytes are there to tell.
std::vector<std::size_t> requestLengths(std::span<const std::uint8_t> buf);

// Cuts the byte stream from the master into request frames. A frame's length
// follows from its function code, as libmodbus frames requests, so no silence
// has to be waited for; a frame counts only when its CRC holds. Bytes that start
// no valid frame are skipped one at a time, which finds the next frame after
// noise or a torn request. An incomplete frame is given up after a silence.
class RequestFramer {
public:
    using Clock = std::chrono::steady_clock;

    explicit RequestFramer(Clock::duration silence) : silence_(silence) {}

    void feed(std::span<const std::uint8_t> bytes, Clock::time_point now);

    // The next complete frame with a valid CRC, if the buffer holds one.
    std::optional<std::vector<std::uint8_t>> next(Clock::time_point now);

    // When an incomplete frame now waiting will be given up, if one is waiting.
    std::optional<Clock::time_point> deadline() const;

    // The bytes skipped since the last call.
    std::vector<std::uint8_t> takeSkipped();

    // Empties the buffer and returns what it held.
    std::vector<std::uint8_t> discard();

private:
    enum class Fit { Frame, NeedMore, NoFrame };
    Fit fit(std::size_t& length) const;
    void skipOne();

    Clock::duration silence_;
    Clock::time_point lastByte_{};
    std::vector<std::uint8_t> buffer_;
    std::vector<std::uint8_t> skipped_;
};

} // namespace sim
