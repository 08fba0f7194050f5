// SPDX-License-Identifier: GPL-3.0-or-later
#include "SerialLine.h"

#include "Stop.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <unistd.h>

namespace sim {

namespace {

// Reads errno, so any cleanup between the failing call and this one has to preserve it.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The rates the simulator itself can run at; any other throws, which openAndConfigure uses as its
// check.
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
    // cfmakeraw does not touch the stop bits or hardware flow control, so a port left with two
    // stop bits or RTS/CTS would keep them.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | CSIZE);
    // CLOCAL ignores the modem control lines, so a cable without carrier detect works; CREAD turns
    // the receiver on.
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, speedFor(baud));
    cfsetospeed(&tio, speedFor(baud));
}

// Knows more rates than speedFor, because the master may pick one the simulator cannot run at. An
// unlisted speed is an answer here, not an error.
int baudOf(speed_t speed) {
    switch (speed) {
    case B1200:
        return 1200;
    case B2400:
        return 2400;
    case B4800:
        return 4800;
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B57600:
        return 57600;
    case B115200:
        return 115200;
    default:
        return 0;
    }
}

std::chrono::nanoseconds charTimeFor(int baud) {
    // Ten bits a character, in nanoseconds and rounded down: 9600 baud gives 1,041,666. The rate
    // must not be zero.
    return std::chrono::nanoseconds(10'000'000'000LL / baud);
}

std::size_t waitingInput(int fd) {
    int n = 0;
    return ioctl(fd, FIONREAD, &n) == 0 && n > 0 ? static_cast<std::size_t>(n) : 0;
}

} // namespace

std::unique_ptr<SerialLine> SerialLine::openPseudoTerminal(int baud) {
    // Held by the pointer from the start, so the destructor closes the descriptor when a later
    // step throws.
    std::unique_ptr<SerialLine> line(new SerialLine);
    line->ownPty_ = true;
    line->baud_ = baud;
    line->charTime_ = charTimeFor(baud);
    line->fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (line->fd_ < 0)
        fail("posix_openpt");
    // The far end cannot be opened until both have succeeded.
    if (grantpt(line->fd_) != 0 || unlockpt(line->fd_) != 0)
        fail("pseudo-terminal");
    char name[128];
    if (ptsname_r(line->fd_, name, sizeof name) != 0)
        fail("ptsname");
    line->path_ = name;
    // The settings stay with the pseudo-terminal after this descriptor closes.
    // None of ours stays open, so our end reports POLLHUP whenever no one has
    // the far end open.
    const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0)
        fail(line->path_);
    termios tio{};
    bool ok = tcgetattr(slave, &tio) == 0;
    if (ok) {
        makeRaw(tio, baud); // no echo, no line editing: the master sees bytes as sent
        ok = tcsetattr(slave, TCSANOW, &tio) == 0;
    }
    // close may overwrite the errno that fail is about to report.
    const int saved = errno;
    close(slave);
    errno = saved;
    if (!ok)
        fail("terminal settings of " + line->path_);
    // drainInto reads until nothing is left and send must not wait for room, so both depend on a
    // non-blocking descriptor.
    if (fcntl(line->fd_, F_SETFL, O_NONBLOCK) != 0)
        fail("fcntl");
    return line;
}

std::unique_ptr<SerialLine> SerialLine::openDevice(const std::string& path, int baud) {
    std::unique_ptr<SerialLine> line(new SerialLine);
    line->baud_ = baud;
    line->charTime_ = charTimeFor(baud);
    line->path_ = path;
    if (!line->openAndConfigure())
        fail(path);
    return line;
}

// Shared by openDevice and reopen. On false the descriptor is closed again, fd_ is -1 and errno
// tells the reason of the failed step.
bool SerialLine::openAndConfigure() {
    speedFor(baud_); // an unsupported rate fails before the device is touched
    // Without O_NONBLOCK the open itself could wait for a carrier, since CLOCAL is not set yet.
    fd_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        return false;
    termios tio{};
    // Taken afresh at each opening, so the destructor gives back what this opening found.
    if (tcgetattr(fd_, &saved_) == 0) {
        restore_ = true;
        tio = saved_;
        makeRaw(tio, baud_);
        if (tcsetattr(fd_, TCSANOW, &tio) == 0) {
            // Input that came before the settings changed may have been read at another speed, so
            // it is dropped.
            tcflush(fd_, TCIOFLUSH);
            return true;
        }
    }
    const int saved = errno;
    closeVanished();
    errno = saved;
    return false;
}

std::optional<int> SerialLine::farEndBaud() const {
    termios tio{};
    if (!ownPty_ || fd_ < 0 || tcgetattr(fd_, &tio) != 0)
        return std::nullopt;
    return baudOf(cfgetospeed(&tio));
}

SerialLine::~SerialLine() {
    // Has to come before close, as it needs the descriptor. restore_ is true only while a
    // configured device is open.
    if (restore_)
        tcsetattr(fd_, TCSANOW, &saved_);
    if (fd_ >= 0)
        close(fd_);
}

void SerialLine::closeVanished() {
    restore_ = false; // nothing to give its settings back to
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

// A line still open counts as success and is left untouched; closeVanished has to come first for a
// real reopening.
bool SerialLine::reopen() {
    return fd_ >= 0 || openAndConfigure();
}

SerialLine::Stale SerialLine::discardStale() {
    Stale stale;
    // Counted before the flush, which does not report how much it dropped. With a master still
    // connected this would throw away live traffic.
    stale.requests = waitingInput(fd_);
    tcflush(fd_, TCIFLUSH);
    // The replies wait in the far end's input, which only a descriptor of the
    // far end can flush; the master's TCOFLUSH leaves them there.
    const int slave = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave >= 0) {
        stale.replies = waitingInput(slave);
        tcflush(slave, TCIFLUSH);
        close(slave);
    }
    return stale;
}

// Pacing adds up from start instead of from each wake-up, so a late one does not delay the bytes
// after it. At 9600 baud an eight-byte reply has its first byte written about 1.04 ms after start
// and its last about 8.33 ms after.
SerialLine::Sent SerialLine::send(std::span<const std::uint8_t> bytes, bool paced,
                                  const Sink& heard, std::chrono::steady_clock::time_point start) {
    auto due = start;
    while (!bytes.empty()) {
        const std::size_t chunk = paced ? 1 : bytes.size();
        if (paced) {
            due += charTime_;
            if (!waitWatching(due, heard))
                return Sent::Stopped;
        }
        // Taken before the write, so that no master reads the byte earlier.
        const auto now = std::chrono::steady_clock::now();
        const ssize_t n = write(fd_, bytes.data(), chunk);
        if (n < 0 && errno == EINTR)
            continue;
        lastWrite_ = now;
        // The buffer is full. Bytes written earlier in this call stay sent.
        if (n < 0 && errno == EAGAIN)
            return Sent::Full;
        if (n <= 0)
            return Sent::Failed;
        // An unpaced write may take only part; the next turn offers the rest, and ends in Full if
        // there is no room.
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return Sent::All;
}

// Without a sink nothing is read, so the bytes stay queued for a later read. Each read is stamped
// with its own time.
void SerialLine::drainInto(const Sink& heard) {
    if (!heard || fd_ < 0)
        return;
    std::uint8_t buf[512];
    for (int reads = 0; reads < 128; ++reads) { // 64 KiB at most, however fast it comes
        const ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0)
            break;
        heard(std::span(buf, static_cast<std::size_t>(n)), std::chrono::steady_clock::now());
    }
}

// A stop request wins even if the time has already passed. A time already past returns true
// without reading the line.
bool SerialLine::waitWatching(std::chrono::steady_clock::time_point until, const Sink& heard) {
    bool watch = heard && fd_ >= 0;
    while (!stop::requested()) {
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return true;
        // Also the way on after a hang-up, which ppoll would report at once on every turn, making
        // the loop spin.
        if (!watch)
            return stop::waitUntil(until);
        // ppoll takes nanoseconds; poll's whole milliseconds are too coarse for a character of
        // 0.52 ms at 19200 baud.
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec ts{static_cast<time_t>(ns / 1'000'000'000),
                          static_cast<long>(ns % 1'000'000'000)};
        // The stop descriptor wakes the wait early, and the loop condition then ends it.
        pollfd p[2] = {{fd_, POLLIN, 0}, {stop::fd(), POLLIN, 0}};
        // A timeout or an interrupting signal goes back to the top, where the stop request and the
        // time left are checked again.
        if (ppoll(p, 2, &ts, nullptr) <= 0)
            continue;
        // A line that hung up is the main loop's to deal with, after the reply.
        if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL))
            watch = false;
        else if (p[0].revents & POLLIN)
            drainInto(heard);
    }
    return false;
}

} // namespace sim
