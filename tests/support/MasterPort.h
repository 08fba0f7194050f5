// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A master's end of a serial line, opened by its path (the simulator's
// pseudo-terminal, a device): raw at 9600 baud (or another) 8N1, non-blocking. Reads wait
// with poll, not the Qt event loop.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

class MasterPort {
public:
    MasterPort() = default;
    MasterPort(const MasterPort&) = delete;
    MasterPort& operator=(const MasterPort&) = delete;
    ~MasterPort() { close(); }

    // The line speed as termios names it; 9600 for one it does not know.
    static speed_t speedFor(int baud) {
        switch (baud) {
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 19200:
            return B19200;
        default:
            return B9600;
        }
    }

    bool open(const QString& device, int baud = 9600) {
        close();
        fd_ = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            return false;
        termios tio{};
        tcgetattr(fd_, &tio);
        cfmakeraw(&tio);
        cfsetspeed(&tio, speedFor(baud));
        return tcsetattr(fd_, TCSANOW, &tio) == 0;
    }

    // Adopts a descriptor opened elsewhere, such as the master end of a pty.
    void adopt(int fd) {
        close();
        fd_ = fd;
    }

    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    int fd() const { return fd_; }

    // Writes what the line takes at once; the count written.
    qsizetype write(const QByteArray& bytes) {
        const ssize_t n = ::write(fd_, bytes.constData(), size_t(bytes.size()));
        return n > 0 ? n : 0;
    }

    // Writes all the bytes, waiting for room as a blocking port would; false
    // when the line took no more for limitMs.
    bool writeAll(QByteArray bytes, int limitMs) {
        while (!bytes.isEmpty()) {
            const ssize_t n = ::write(fd_, bytes.constData(), size_t(bytes.size()));
            if (n > 0) {
                bytes.remove(0, n);
                continue;
            }
            pollfd p{fd_, POLLOUT, 0};
            if (poll(&p, 1, limitMs) <= 0)
                return false;
        }
        return true;
    }

    // What is waiting now, without waiting for more.
    QByteArray readWaiting() {
        QByteArray got;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fd_, buf, sizeof buf)) > 0)
            got.append(buf, n);
        return got;
    }

    // Reads until count bytes have come or the limit has passed.
    QByteArray readCount(qsizetype count, int limitMs) {
        QByteArray got;
        QDeadlineTimer limit(limitMs);
        while (got.size() < count && !limit.hasExpired()) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(limit.remainingTime())) <= 0)
                break;
            char buf[256];
            const ssize_t n = ::read(fd_, buf, static_cast<size_t>(count - got.size()));
            if (n > 0)
                got.append(buf, n);
            else if (p.revents & POLLHUP)
                break;
        }
        return got;
    }

    // Reads until what came ends with `tail` (or holds more after it), or
    // the limit has passed.
    QByteArray readUntil(const QByteArray& tail, int limitMs) {
        QByteArray got;
        QDeadlineTimer limit(limitMs);
        while (!got.contains(tail) && !limit.hasExpired()) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(limit.remainingTime())) <= 0)
                break;
            char buf[4096];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0)
                got.append(buf, n);
            else if (p.revents & POLLHUP)
                break;
        }
        return got;
    }

    // Reads until the line has been quiet for quietMs, or the limit has passed.
    QByteArray readUntilQuiet(int quietMs, int limitMs) {
        QByteArray got;
        QDeadlineTimer limit(limitMs);
        while (!limit.hasExpired()) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, quietMs) <= 0)
                break;
            char buf[4096];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0)
                got.append(buf, n);
            else if (p.revents & POLLHUP)
                break;
        }
        return got;
    }

private:
    int fd_ = -1;
};
