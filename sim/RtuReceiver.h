// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sim {

// The receiving side of a strict RTU device, as a UART-interrupt slave hears
// the line. A pseudo-terminal hands over a write at once, so every byte is
// placed on a modelled wire: it starts when it arrives or when the byte before
// it ends, whichever is later, and lasts one character time. A frame begins
// only after 3.5 characters of silence since the last byte seen or sent; a gap
// over 1.5 characters inside it tears it; it is heard once its length (from
// the function code) is complete, its CRC holds and the line stays quiet for
// the 3.5 characters of turnaround after it. Whatever else comes is a stretch
// of bytes that is not heard, until the line is quiet again.
class RtuReceiver {
public:
    using Clock = std::chrono::steady_clock;

    explicit RtuReceiver(std::chrono::nanoseconds charTime);

    // Bytes read from the line at `arrival` while the device listens.
    void feed(std::span<const std::uint8_t> bytes, Clock::time_point arrival);
    // Bytes that came while the device talked: not heard, but on the line.
    void overheard(std::span<const std::uint8_t> bytes, Clock::time_point arrival);
    // The device's own last byte on the line ended at `end`.
    void sent(Clock::time_point end);

    struct Heard {
        std::vector<std::uint8_t> frame;
        std::optional<double> silence; // characters before it; none on a line not used yet
    };
    // The next frame heard by `now`, its turnaround over.
    std::optional<Heard> next(Clock::time_point now);
    // When the frame or stretch now on the line will be decided.
    std::optional<Clock::time_point> deadline() const;

    // What was not heard since the last call, each "HEX  (why)", for the log.
    std::vector<std::string> takeNotes();
    // Forgets the frame or stretch under way (the master went away).
    std::vector<std::uint8_t> discard();

    struct Counts {
        long long tooSoon = 0;   // began less than 3.5 characters after the line's last byte
        long long torn = 0;      // a gap over 1.5 characters inside the frame
        long long malformed = 0; // no request of that length and CRC, or longer than one
        long long whileBusy = 0; // came while the device talked
    };
    const Counts& counts() const { return counts_; }

private:
    enum class State { Idle, InFrame, Complete, Deaf };
    void byte(std::uint8_t b, Clock::time_point arrival);
    void settle(Clock::time_point now);
    void becomeDeaf(std::string why);
    void endDeaf();
    double chars(Clock::duration d) const;

    std::chrono::nanoseconds char_;
    State state_ = State::Idle;
    bool lineUsed_ = false;
    Clock::time_point lineEnd_{};   // the modelled end of the last byte on the line
    Clock::time_point masterEnd_{}; // the same, of the master's bytes only
    std::vector<std::uint8_t> buffer_;
    std::size_t deafBytes_ = 0; // of the stretch not heard, beyond what buffer_ keeps
    std::string deafWhy_;
    std::optional<double> frameSilence_;
    std::deque<Heard> heard_;
    std::vector<std::string> notes_;
    Counts counts_;
};

} // namespace sim
