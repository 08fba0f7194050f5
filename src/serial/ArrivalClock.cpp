// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/ArrivalClock.h"

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kt5830 {

namespace {

// While bytes wait unread, new ones are looked for this often: a fraction of
// a character at the fastest baud the tool uses.
constexpr long UnreadLookNs = 200'000;
// At most so many notes are kept for a port nobody reads.
constexpr qsizetype MostNotes = 4096;

} // namespace

void ArrivalClock::start(int fd) {
    stop();
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        wake_[0] = wake_[1] = -1;
        return;
    }
    {
        std::lock_guard lock(mutex_);
        notes_.clear();
        taken_ = noted_ = 0;
    }
    thread_ = std::thread(&ArrivalClock::run, this, fd, wake_[0]);
}

void ArrivalClock::stop() {
    if (thread_.joinable()) {
        const char stop = 0;
        while (::write(wake_[1], &stop, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    for (int& fd : wake_) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void ArrivalClock::run(int fd, int wake) {
    bool waiting = false; // bytes wait unread
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        // While bytes wait unread the port stays readable: then only the
        // wake pipe is watched, and the port looked at every so often.
        const timespec look{0, UnreadLookNs};
        const int ready =
            waiting ? ::ppoll(&p[1], 1, &look, nullptr) : ::ppoll(p, 2, nullptr, nullptr);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || p[1].revents != 0)
            return;
        if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // A line that hung up says so at once and for ever: the port
            // finds out itself; here it is looked at only now and then.
            const timespec hungUp{0, 10'000'000};
            pollfd w{wake, POLLIN, 0};
            if (::ppoll(&w, 1, &hungUp, nullptr) != 0)
                return;
            continue;
        }
        qint64 takenBefore = 0;
        unsigned forgotBefore = 0;
        {
            std::lock_guard lock(mutex_);
            takenBefore = taken_;
            forgotBefore = forgot_;
        }
        int inKernel = 0;
        if (::ioctl(fd, FIONREAD, &inKernel) != 0)
            inKernel = 0;
        const qint64 after = TrafficMicros();
        waiting = inKernel > 0;
        std::lock_guard lock(mutex_);
        // A take or a drop during the look: its count is of another moment.
        if (taken_ != takenBefore || forgot_ != forgotBefore)
            continue;
        const qint64 upTo = taken_ + inKernel;
        if (upTo > noted_) {
            if (notes_.size() >= MostNotes)
                notes_.removeFirst();
            notes_.append(Note{upTo, after});
            noted_ = upTo;
        }
    }
}

QList<TrafficArrival> ArrivalClock::take(qsizetype count) {
    QList<TrafficArrival> arrivals;
    std::lock_guard lock(mutex_);
    const qint64 end = taken_ + count;
    qint64 at = taken_;
    while (at < end) {
        // Notes for bytes taken already tell nothing more.
        while (!notes_.isEmpty() && notes_.first().upTo <= at)
            notes_.removeFirst();
        if (notes_.isEmpty()) {
            // Bytes read before the clock looked: they came about now.
            arrivals.append(TrafficArrival{TrafficMicros(), end - at});
            break;
        }
        const Note& note = notes_.first();
        const qint64 upTo = std::min(note.upTo, end);
        arrivals.append(TrafficArrival{note.us, upTo - at});
        at = upTo;
    }
    taken_ = end;
    noted_ = std::max(noted_, taken_);
    return arrivals;
}

void ArrivalClock::forget() {
    std::lock_guard lock(mutex_);
    ++forgot_;
    notes_.clear();
    noted_ = taken_;
}

} // namespace kt5830
