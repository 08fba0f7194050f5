// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A pseudo-terminal pair playing the device: the tool opens the slave end by
// its path, the test reads and writes the master end.

#include "support/Frames.h"
#include "support/Wait.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

class Pty {
public:
    Pty() { reopen(); }
    ~Pty() { closeAll(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    QString path() const { return path_; }
    bool isOpen() const { return master_ >= 0; }

    // The device writes bytes onto the line.
    void write(const QByteArray& bytes) {
        const char* p = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t n = ::write(master_, p, static_cast<size_t>(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            p += n;
            left -= n;
        }
    }

    // What the tool has sent so far, without waiting.
    QByteArray readNow() {
        QByteArray all;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0)
                break;
            all.append(buf, n);
        }
        return all;
    }

    // Reads what the tool sends, pumping the Qt event loop, until `count`
    // bytes have come or `ms` have passed.
    QByteArray read(qsizetype count, int ms = 10000) {
        QByteArray all;
        QDeadlineTimer deadline(ms);
        while (all.size() < count && !deadline.hasExpired()) {
            all += readNow();
            if (all.size() < count)
                QTest::qWait(2);
        }
        return all;
    }

    // What the tool has sent once the event loop has run everything queued
    // to it so far (the tool writes as it is asked to, not later).
    QByteArray settle() {
        drainQueued();
        return readNow();
    }

    // Bytes the device wrote that wait in the kernel for the tool to read
    // (the kernel hands them over a moment after the write).
    qsizetype waitingForTool() const {
        int n = 0;
        return ::ioctl(slave_, FIONREAD, &n) == 0 ? n : 0;
    }
    // Waits, without running the event loop (so the tool does not read
    // them), until at least `count` bytes wait for the tool.
    bool reachTool(qsizetype count, int ms = 10000) const {
        QDeadlineTimer deadline(ms);
        while (waitingForTool() < count) {
            if (deadline.hasExpired())
                return false;
            ::usleep(500);
        }
        return true;
    }

    // The device vanishes: its end of the line is gone.
    void vanish() { closeAll(); }

    // A new device at a new path.
    void reopen() {
        closeAll();
        char name[128] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
            master_ = slave_ = -1;
            return;
        }
        path_ = QString::fromLocal8Bit(name);
        // Programs a test starts must not inherit the device's end of the line.
        ::fcntl(master_, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
        termios t{};
        ::tcgetattr(slave_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave_, TCSANOW, &t);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }

    // The device stops reading and the line towards it fills up: filler is
    // written on the tool's end until the kernel takes no more, so whatever
    // the tool writes next waits on its own side. Returns the bytes of filler
    // the device reads first once it reads again.
    qsizetype clog() {
        const int flags = ::fcntl(slave_, F_GETFL);
        ::fcntl(slave_, F_SETFL, flags | O_NONBLOCK);
        const QByteArray filler(4096, '\xEE');
        qsizetype total = 0;
        // The kernel hands bytes on towards the device a moment later, which
        // makes room again, until the device's side holds all it takes
        // (N_TTY_BUF_SIZE - 1): then a refused write means full.
        QDeadlineTimer limit(10000);
        bool deviceSideFull = false;
        for (;;) {
            const ssize_t n = ::write(slave_, filler.constData(), size_t(filler.size()));
            if (n > 0) {
                total += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // Refused after the device's side was full: nothing moves any more.
            if (deviceSideFull || limit.hasExpired())
                break;
            int towardsDevice = 0;
            ::ioctl(master_, FIONREAD, &towardsDevice);
            deviceSideFull = towardsDevice >= 4095;
            if (!deviceSideFull) {
                pollfd room{slave_, POLLOUT, 0};
                ::poll(&room, 1, 10);
            }
        }
        ::fcntl(slave_, F_SETFL, flags);
        return total;
    }

    // The line settings the tool put on the slave end.
    termios lineSettings() const {
        termios t{};
        ::tcgetattr(slave_, &t);
        return t;
    }

private:
    void closeAll() {
        if (slave_ >= 0)
            ::close(slave_);
        if (master_ >= 0)
            ::close(master_);
        master_ = slave_ = -1;
    }

    int master_ = -1;
    int slave_ = -1; // kept open so the line stays up while the tool has it closed
    QString path_;
};
