#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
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

    int fd() const { return fd_; }
    // The device the master opens.
    const std::string& path() const { return path_; }
    // The wire time of one character: start bit, 8 data bits, stop bit.
    std::chrono::nanoseconds charTime() const { return charTime_; }

    // Writes all bytes, or each at the pace of the line when paced. False when
    // the line would not take them.
    bool send(std::span<const std::uint8_t> bytes, bool paced);

private:
    SerialLine() = default;
    bool writeAll(std::span<const std::uint8_t> bytes);

    int fd_ = -1;
    // Held open so the pseudo-terminal keeps its settings and stays readable
    // while the master has its end closed.
    int heldSlave_ = -1;
    bool restore_ = false;
    termios saved_{};
    std::string path_;
    std::chrono::nanoseconds charTime_{};
};

} // namespace sim
