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

speed_t Speed(int baud) {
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

// Raw bytes at the baud: a simulator that answers only at its own baud sees
// the bench's end of its line set to it.
void makeRaw(int fd, int baud) {
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        cfsetspeed(&t, Speed(baud));
        tcsetattr(fd, TCSANOW, &t);
    }
}

} // namespace

bool Line::start(const QStringList& simulatorPaths, int baud) {
    char name[256] = {};
    if (openpty(&windowMaster_, &windowSlave_, name, nullptr, nullptr) != 0)
        return false;
    // The slave stays open here, so the master never reads a hang-up while
    // the window has its port closed.
    makeRaw(windowSlave_, baud);
    fcntl(windowMaster_, F_SETFD, FD_CLOEXEC);
    fcntl(windowSlave_, F_SETFD, FD_CLOEXEC);
    windowPath_ = QString::fromLocal8Bit(name);
    for (const QString& path : simulatorPaths) {
        const int fd = open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return false;
        makeRaw(fd, baud);
        sims_.push_back(fd);
    }
    charNs_ = 10LL * 1'000'000'000LL / baud;
    fromWindow_.reserve(200000);
    toWindow_.reserve(400000);
    toSimAt_.reserve(200000);
    running_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
}

void Line::stop() {
    if (thread_.joinable()) {
        running_ = false;
        thread_.join();
    }
    for (int* fd : {&windowMaster_, &windowSlave_}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    for (const int fd : sims_)
        close(fd);
    sims_.clear();
}

void Line::run() {
    std::deque<char> toSim;
    qint64 nextDue = 0; // when the next byte for the simulators has wholly crossed the wire
    char buf[4096];
    std::vector<pollfd> fds(1 + sims_.size());
    while (running_) {
        const qint64 now = nowNs();
        while (!toSim.empty() && now >= nextDue) {
            const char c = toSim.front();
            bool taken = false;
            for (const int sim : sims_)
                taken = write(sim, &c, 1) == 1 || taken;
            if (taken) {
                toSim.pop_front();
                toSimAt_.push_back(nowNs());
            }
            nextDue = std::max(nextDue + charNs_, now);
        }
        qint64 waitNs = 20'000'000;
        if (!toSim.empty())
            waitNs = std::clamp<qint64>(nextDue - nowNs(), 0, waitNs);
        const timespec timeout{static_cast<time_t>(waitNs / 1'000'000'000),
                               static_cast<long>(waitNs % 1'000'000'000)};
        fds[0] = {windowMaster_, POLLIN, 0};
        for (std::size_t i = 0; i < sims_.size(); ++i)
            fds[i + 1] = {sims_[i], POLLIN, 0};
        if (ppoll(fds.data(), fds.size(), &timeout, nullptr) <= 0)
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
        for (std::size_t s = 1; s < fds.size(); ++s) {
            if (!(fds[s].revents & POLLIN))
                continue;
            const ssize_t n = read(fds[s].fd, buf, sizeof buf);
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
