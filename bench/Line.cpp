// SPDX-License-Identifier: GPL-3.0-or-later
#include "Line.h"

#include "Bench.h"

#include <QByteArray>

#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace bench {

namespace {

void makeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
}

} // namespace

bool Line::start(const QString& simulatorPath, int baud) {
    char name[256] = {};
    if (openpty(&windowMaster_, &windowSlave_, name, nullptr, nullptr) != 0)
        return false;
    // The slave stays open here, so the master never reads a hang-up while
    // the window has its port closed.
    makeRaw(windowSlave_);
    fcntl(windowMaster_, F_SETFD, FD_CLOEXEC);
    fcntl(windowSlave_, F_SETFD, FD_CLOEXEC);
    windowPath_ = QString::fromLocal8Bit(name);
    sim_ = open(simulatorPath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (sim_ < 0)
        return false;
    makeRaw(sim_);
    charNs_ = 10LL * 1'000'000'000LL / baud;
    fromWindow_.reserve(200000);
    toWindow_.reserve(400000);
    running_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
}

void Line::stop() {
    if (thread_.joinable()) {
        running_ = false;
        thread_.join();
    }
    for (int* fd : {&windowMaster_, &windowSlave_, &sim_}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

void Line::run() {
    std::deque<char> toSim;
    qint64 nextDue = 0; // when the next byte for the simulator has wholly crossed the wire
    char buf[4096];
    while (running_) {
        const qint64 now = nowNs();
        while (!toSim.empty() && now >= nextDue) {
            const char c = toSim.front();
            if (write(sim_, &c, 1) == 1)
                toSim.pop_front();
            nextDue = std::max(nextDue + charNs_, now);
        }
        qint64 waitNs = 20'000'000;
        if (!toSim.empty())
            waitNs = std::clamp<qint64>(nextDue - nowNs(), 0, waitNs);
        const timespec timeout{static_cast<time_t>(waitNs / 1'000'000'000),
                               static_cast<long>(waitNs % 1'000'000'000)};
        pollfd fds[2] = {{windowMaster_, POLLIN, 0}, {sim_, POLLIN, 0}};
        if (ppoll(fds, 2, &timeout, nullptr) <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            const ssize_t n = read(windowMaster_, buf, sizeof buf);
            const qint64 at = nowNs();
            for (ssize_t i = 0; i < n; ++i) {
                // The line was silent: this byte's last bit is on the wire one
                // character time from now, which is when the simulator gets it.
                if (toSim.empty() && at >= nextDue)
                    nextDue = at + charNs_;
                toSim.push_back(buf[i]);
                fromWindow_.push_back(at);
            }
        }
        if (fds[1].revents & POLLIN) {
            const ssize_t n = read(sim_, buf, sizeof buf);
            if (n > 0) {
                // Timed before the write: the window may read and paint before
                // this thread runs again.
                const qint64 at = nowNs();
                ssize_t done = 0;
                while (done < n) {
                    const ssize_t w = write(windowMaster_, buf + done, n - done);
                    if (w <= 0)
                        break;
                    done += w;
                }
                for (ssize_t i = 0; i < n; ++i)
                    toWindow_.push_back(at);
            }
        }
    }
}

std::vector<Burst> Line::bursts(const std::vector<qint64>& times) const {
    // Longer than 3.5 characters of silence ends a frame.
    const qint64 gap = charNs_ * 4;
    std::vector<Burst> out;
    for (qint64 t : times) {
        if (out.empty() || t - out.back().lastNs > gap)
            out.push_back({t, t, 0});
        out.back().lastNs = t;
        ++out.back().bytes;
    }
    return out;
}

} // namespace bench
