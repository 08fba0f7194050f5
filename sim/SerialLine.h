// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <termios.h>

namespace sim {

// The simulator's end of the serial line: a pseudo-terminal it creates, or a
// real serial port. Raw mode, 8 data bits, no parity, 1 stop bit.
class SerialLine {
public:
    static std::unique_ptr<SerialLine> openPseudoTerminal(int baud);
    static std::unique_ptr<SerialLine> openDevice(const std::string& path, int baud);
    ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // -1 while a device that went away is closed.
    int fd() const { return fd_; }
    // The device the master opens.
    const std::string& path() const { return path_; }
    bool isOwnPseudoTerminal() const { return ownPty_; }
    // The speed the master set on the far end of our own pseudo-terminal (its
    // master side reports the settings the other end made); none on a device,
    // whose speed is ours. 0 for a speed other than the usual ones.
    std::optional<int> farEndBaud() const;
    // The wire time of one character: start bit, 8 data bits, stop bit.
    std::chrono::nanoseconds charTime() const { return charTime_; }

    enum class Sent {
        All,
        Full,    // the master has not read what came before: the rest is dropped
        Failed,  // the line is broken or gone
        Stopped, // a stop signal came while pacing
    };
    // Where what the master sends while the device talks goes, with when it came.
    using Sink =
        std::function<void(std::span<const std::uint8_t>, std::chrono::steady_clock::time_point)>;

    // Writes the bytes at once, or, paced, each when its character time has
    // passed, so that the master gets it as its last bit ends: a reply paced
    // from `start` has its first byte on the wire from then. While it waits,
    // what the master sends goes to `heard`. Never waits for room: a line
    // that takes no more drops the rest.
    Sent send(std::span<const std::uint8_t> bytes, bool paced, const Sink& heard = {},
              std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now());
    // When the last byte went onto the line (for a paced byte, the end of its
    // character time).
    std::chrono::steady_clock::time_point lastWrite() const { return lastWrite_; }

    // Waits until the time, or until a stop signal comes (false), handing
    // what the master sends meanwhile to `heard`.
    bool waitWatching(std::chrono::steady_clock::time_point until, const Sink& heard);
    // Hands what waits to be read now to `heard`, without waiting.
    void drainInto(const Sink& heard);

    // The bytes discarded by discardStale.
    struct Stale {
        std::size_t requests = 0; // waiting for us to read
        std::size_t replies = 0;  // waiting for a master to read
    };
    // Our own pseudo-terminal, once the far end has closed it: drops what the
    // master left behind in both directions, so the next master starts clean.
    Stale discardStale();

    // A device that went away: closes it, so that reopen can look for it again.
    void closeVanished();
    // Opens the device's path again; false (errno set) while it is not there.
    bool reopen();

private:
    SerialLine() = default;
    bool openAndConfigure();

    int fd_ = -1;
    bool ownPty_ = false;
    int baud_ = 9600;
    bool restore_ = false;
    termios saved_{};
    std::string path_;
    std::chrono::nanoseconds charTime_{};
    std::chrono::steady_clock::time_point lastWrite_{};
};

} // namespace sim
