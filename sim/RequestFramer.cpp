// SPDX-License-Identifier: GPL-3.0-or-later
#include "RequestFramer.h"

#include "Crc.h"

namespace sim {

std::vector<std::size_t> requestLengths(std::span<const std::uint8_t> buf) {
    if (buf.size() < 2)
        return {};
    const std::uint8_t function = buf[1];
    switch (function) {
    case 0x01: // read coils
    case 0x02: // read discrete inputs
    case 0x03: // read holding registers
    case 0x04: // read input registers
    case 0x05: // write single coil
    case 0x06: // write single register
        return {8};
    case 0x0F: // write multiple coils
    case 0x10: // write multiple registers: byte count at offset 6
        if (buf.size() < 7)
            return {};
        return {9u + buf[6]};
    case 0x16: // mask write register
        return {10};
    case 0x17: // read/write multiple registers: byte count at offset 10
        if (buf.size() < 11)
            return {};
        return {13u + buf[10]};
    default:
        // Functions without data (read exception status, report server id)
        // are four bytes; any other code may come in the eight-byte shape
        // every request of the tool has. The CRC tells which it is.
        return {4, 8};
    }
}

void RequestFramer::feed(std::span<const std::uint8_t> bytes, Clock::time_point now) {
    if (bytes.empty())
        return;
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    lastByte_ = now;
}

RequestFramer::Fit RequestFramer::fit(std::size_t& length) const {
    const auto lengths = requestLengths(buffer_);
    if (lengths.empty())
        return Fit::NeedMore;
    for (std::size_t candidate : lengths) {
        if (buffer_.size() < candidate)
            return Fit::NeedMore;
        if (hasValidCrc(std::span(buffer_).first(candidate))) {
            length = candidate;
            return Fit::Frame;
        }
    }
    return Fit::NoFrame;
}

void RequestFramer::skipOne() {
    skipped_.push_back(buffer_.front());
    buffer_.erase(buffer_.begin());
}

std::optional<std::vector<std::uint8_t>> RequestFramer::next(Clock::time_point now) {
    while (!buffer_.empty()) {
        std::size_t length = 0;
        switch (fit(length)) {
        case Fit::Frame: {
            std::vector<std::uint8_t> frame(buffer_.begin(), buffer_.begin() + length);
            buffer_.erase(buffer_.begin(), buffer_.begin() + length);
            return frame;
        }
        case Fit::NoFrame:
            skipOne();
            break;
        case Fit::NeedMore:
            if (now - lastByte_ < silence_)
                return std::nullopt;
            // The rest of this frame is not coming: look for a frame one byte on.
            skipOne();
            break;
        }
    }
    return std::nullopt;
}

std::optional<RequestFramer::Clock::time_point> RequestFramer::deadline() const {
    if (buffer_.empty())
        return std::nullopt;
    return lastByte_ + silence_;
}

std::vector<std::uint8_t> RequestFramer::takeSkipped() {
    std::vector<std::uint8_t> out;
    out.swap(skipped_);
    return out;
}

std::vector<std::uint8_t> RequestFramer::discard() {
    std::vector<std::uint8_t> out;
    out.swap(buffer_);
    return out;
}

} // namespace sim
