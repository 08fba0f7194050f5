#include "SerialLine.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace sim {

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

speed_t speedFor(int baud) {
    switch (baud) {
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    default:
        throw std::runtime_error("unsupported baud rate " + std::to_string(baud));
    }
}

void makeRaw(termios& tio, int baud) {
    cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | CSIZE);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, speedFor(baud));
    cfsetospeed(&tio, speedFor(baud));
}

std::chrono::nanoseconds charTimeFor(int baud) {
    return std::chrono::nanoseconds(10'000'000'000LL / baud);
}

} // namespace

std::unique_ptr<SerialLine> SerialLine::openPseudoTerminal(int baud) {
    std::unique_ptr<SerialLine> line(new SerialLine);
    line->charTime_ = charTimeFor(baud);
    line->fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (line->fd_ < 0)
        fail("posix_openpt");
    if (grantpt(line->fd_) != 0 || unlockpt(line->fd_) != 0)
        fail("pseudo-terminal");
    char name[128];
    if (ptsname_r(line->fd_, name, sizeof name) != 0)
        fail("ptsname");
    line->path_ = name;
    line->heldSlave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (line->heldSlave_ < 0)
        fail(line->path_);
    termios tio{};
    if (tcgetattr(line->heldSlave_, &tio) != 0)
        fail("tcgetattr " + line->path_);
    makeRaw(tio, baud); // no echo, no line editing: the master sees bytes as sent
    if (tcsetattr(line->heldSlave_, TCSANOW, &tio) != 0)
        fail("tcsetattr " + line->path_);
    if (fcntl(line->fd_, F_SETFL, O_NONBLOCK) != 0)
        fail("fcntl");
    return line;
}

std::unique_ptr<SerialLine> SerialLine::openDevice(const std::string& path, int baud) {
    std::unique_ptr<SerialLine> line(new SerialLine);
    line->charTime_ = charTimeFor(baud);
    line->path_ = path;
    line->fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (line->fd_ < 0)
        fail(path);
    if (tcgetattr(line->fd_, &line->saved_) != 0)
        fail("tcgetattr " + path);
    line->restore_ = true;
    termios tio = line->saved_;
    makeRaw(tio, baud);
    if (tcsetattr(line->fd_, TCSANOW, &tio) != 0)
        fail("tcsetattr " + path);
    tcflush(line->fd_, TCIOFLUSH);
    return line;
}

SerialLine::~SerialLine() {
    if (restore_)
        tcsetattr(fd_, TCSANOW, &saved_);
    if (heldSlave_ >= 0)
        close(heldSlave_);
    if (fd_ >= 0)
        close(fd_);
}

bool SerialLine::writeAll(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return false;
        // Output queue full: wait a while for the master to read.
        pollfd p{fd_, POLLOUT, 0};
        if (poll(&p, 1, 1000) <= 0)
            return false;
    }
    return true;
}

bool SerialLine::send(std::span<const std::uint8_t> bytes, bool paced) {
    if (!paced)
        return writeAll(bytes);
    auto due = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (!writeAll(bytes.subspan(i, 1)))
            return false;
        due += charTime_;
        std::this_thread::sleep_until(due);
    }
    return true;
}

} // namespace sim
