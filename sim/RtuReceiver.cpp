// SPDX-License-Identifier: GPL-3.0-or-later
#include "RtuReceiver.h"

#include "Crc.h"
#include "Hex.h"
#include "RequestFramer.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {

// What a stretch not heard keeps for the log; the rest is only counted.
constexpr std::size_t KeptBytes = 256;

enum class Fit { Frame, NeedMore, NoFrame };

// Asked after each byte, so a CRC is checked only on the byte that completes a candidate length.
// With lengths 4 and 8, four bytes without a valid CRC still give NeedMore; NoFrame comes only if
// the eighth byte brings no valid CRC either.
Fit fit(std::span<const std::uint8_t> buf) {
    const auto lengths = requestLengths(buf);
    if (lengths.empty())
        return Fit::NeedMore;
    for (std::size_t length : lengths) {
        if (buf.size() < length)
            return Fit::NeedMore;
        if (buf.size() == length && hasValidCrc(buf))
            return Fit::Frame;
    }
    return buf.size() >= lengths.back() ? Fit::NoFrame : Fit::NeedMore;
}

} // namespace

RtuReceiver::RtuReceiver(std::chrono::nanoseconds charTime) : char_(charTime) {}

double RtuReceiver::chars(Clock::duration d) const {
    return std::chrono::duration<double>(d) / std::chrono::duration<double>(char_);
}

void RtuReceiver::feed(std::span<const std::uint8_t> bytes, Clock::time_point arrival) {
    for (std::uint8_t b : bytes)
        byte(b, arrival);
}

void RtuReceiver::byte(std::uint8_t b, Clock::time_point arrival) {
    // Bytes of one read share an arrival, so each starts where the one before it ends and the gap
    // inside a burst is zero.
    const Clock::time_point start = lineUsed_ ? std::max(arrival, lineEnd_) : arrival;
    const Clock::duration silence = start - lineEnd_;
    const bool lineUsedBefore = lineUsed_;
    // Doubling both sides tests 3.5 characters without fractions. Before the first byte lineEnd_
    // means nothing, so lineUsed_ decides alone.
    const bool quietBefore = !lineUsed_ || silence * 2 >= char_ * 7;
    // Must run before lineEnd_ moves, because settle measures the silence from it. The state is
    // Idle afterwards, so the other cases below see only gaps under 3.5 characters.
    if (quietBefore)
        settle(start);
    lineUsed_ = true;
    lineEnd_ = start + char_;
    masterEnd_ = lineEnd_;

    char why[96];
    switch (state_) {
    case State::Idle:
        buffer_.assign(1, b);
        if (quietBefore) {
            state_ = State::InFrame;
            frameSilence_ = lineUsedBefore ? std::optional(chars(silence)) : std::nullopt;
        } else {
            // Idle without enough silence arises when sent or overheard moved lineEnd_, or discard
            // cut a stretch short.
            ++counts_.tooSoon;
            std::snprintf(why, sizeof why,
                          "began %.1f characters after the line's last byte; a request needs 3.5",
                          chars(silence));
            becomeDeaf(why);
        }
        break;
    case State::InFrame:
        buffer_.push_back(b);
        // The byte is already in buffer_, so size() - 1 is the number of bytes before the gap.
        if (silence * 2 > char_ * 3) {
            ++counts_.torn;
            std::snprintf(why, sizeof why, "torn: %.1f characters of silence after byte %zu",
                          chars(silence), buffer_.size() - 1);
            becomeDeaf(why);
            break;
        }
        switch (fit(buffer_)) {
        case Fit::Frame:
            // Not handed out yet: settle does that after the quiet time, and one more byte before
            // then spoils the frame.
            state_ = State::Complete;
            break;
        case Fit::NoFrame:
            ++counts_.malformed;
            becomeDeaf("no request of this length has this CRC");
            break;
        case Fit::NeedMore:
            break;
        }
        break;
    case State::Complete:
        buffer_.push_back(b);
        ++counts_.malformed;
        becomeDeaf("more bytes followed a whole request within 3.5 characters");
        break;
    case State::Deaf:
        // A stretch of 300 bytes, deaf from its first, is logged as 256 bytes in hex and 44
        // counted.
        if (buffer_.size() < KeptBytes)
            buffer_.push_back(b);
        else
            ++deafBytes_;
        break;
    }
}

// Leaves buffer_ alone, so that the note also shows the bytes taken before the trouble. Callers
// raise the matching count themselves.
void RtuReceiver::becomeDeaf(std::string why) {
    state_ = State::Deaf;
    deafWhy_ = std::move(why);
}

void RtuReceiver::endDeaf() {
    std::string note = hex(buffer_);
    if (deafBytes_ > 0)
        note += " and " + std::to_string(deafBytes_) + " bytes more";
    notes_.push_back(note + "  (" + deafWhy_ + ")");
    buffer_.clear();
    deafBytes_ = 0;
    state_ = State::Idle;
}

// Decides what is on the line once it has been quiet for 3.5 characters.
void RtuReceiver::settle(Clock::time_point now) {
    // A burst is modelled ahead of the clock, so now may lie before lineEnd_; the difference is
    // then negative and nothing is decided. Eight bytes arriving together at 9600 baud end 8.3 ms
    // later and are heard after about 12 ms.
    if (state_ == State::Idle || (now - lineEnd_) * 2 < char_ * 7)
        return;
    switch (state_) {
    case State::Complete:
        heard_.push_back({std::move(buffer_), frameSilence_});
        buffer_.clear();
        state_ = State::Idle;
        break;
    case State::InFrame:
        ++counts_.malformed;
        deafWhy_ = "incomplete: " + std::to_string(buffer_.size()) + " bytes, then silence";
        endDeaf();
        break;
    case State::Deaf:
        endDeaf();
        break;
    case State::Idle:
        break;
    }
}

void RtuReceiver::overheard(std::span<const std::uint8_t> bytes, Clock::time_point arrival) {
    if (bytes.empty())
        return;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The master's bytes can overlap the reply, so they queue behind its own last byte, not
        // behind lineEnd_. They move lineEnd_ only if they outlast what is already there.
        masterEnd_ = std::max(arrival, masterEnd_) + char_;
        lineEnd_ = std::max(lineEnd_, masterEnd_);
    }
    lineUsed_ = true;
    ++counts_.whileBusy;
    notes_.push_back(hex(bytes.first(std::min(bytes.size(), KeptBytes))) +
                     "  (came while the reply was on the line)");
}

void RtuReceiver::sent(Clock::time_point end) {
    lineUsed_ = true;
    lineEnd_ = std::max(lineEnd_, end);
}

// Settles by the clock, since no further byte may come to do it. Gives one frame a call; feed can
// have queued several.
std::optional<RtuReceiver::Heard> RtuReceiver::next(Clock::time_point now) {
    settle(now);
    if (heard_.empty())
        return std::nullopt;
    Heard frame = std::move(heard_.front());
    heard_.pop_front();
    return frame;
}

// Moves on with each byte. Frames already in heard_ do not count, so a caller has to empty next
// before sleeping until this time.
std::optional<RtuReceiver::Clock::time_point> RtuReceiver::deadline() const {
    if (state_ == State::Idle)
        return std::nullopt;
    return lineEnd_ + char_ * 7 / 2;
}

std::vector<std::string> RtuReceiver::takeNotes() {
    std::vector<std::string> out;
    out.swap(notes_);
    return out;
}

// Frames heard but not fetched go too, though only buffer_ is returned. lineEnd_ stays, so the
// next request still needs its silence.
std::vector<std::uint8_t> RtuReceiver::discard() {
    std::vector<std::uint8_t> out;
    out.swap(buffer_);
    deafBytes_ = 0;
    state_ = State::Idle;
    heard_.clear();
    return out;
}

} // namespace sim
