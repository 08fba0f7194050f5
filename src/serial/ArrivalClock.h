// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "serial/TrafficPiece.h"

#include <QList>

#include <mutex>
#include <thread>

namespace kt5830 {

// Notes when bytes come into a device's input, on a thread of its own. The
// window's thread reads them when its event loop gets to it, which may be
// long after they came while it paints: read times alone would show
// silences inside a frame that were never on the line. The thread only
// watches (poll and FIONREAD); the reading stays with the port.
//
// Bytes are counted from the open on: what was taken, plus what waits in the
// kernel. A note says by when the bytes up to a count had come, so a time is
// never earlier than the bytes it is given to.
class ArrivalClock {
public:
    ArrivalClock() = default;
    ~ArrivalClock() { stop(); }
    ArrivalClock(const ArrivalClock&) = delete;
    ArrivalClock& operator=(const ArrivalClock&) = delete;

    void start(int fd);
    void stop();

    // When the next `count` bytes read came, oldest first; those the clock
    // did not see are given the time of the next it saw, or now.
    QList<TrafficArrival> take(qsizetype count);
    // What the kernel held was dropped unread: it is not counted.
    void forget();

private:
    void run(int fd, int wake);

    struct Note {
        qint64 upTo = 0; // the count of bytes that had come ...
        qint64 us = 0;   // ... by then
    };
    std::thread thread_;
    int wake_[2] = {-1, -1};
    std::mutex mutex_;
    // Guarded by mutex_.
    QList<Note> notes_;
    qint64 taken_ = 0;    // bytes taken since the open
    qint64 noted_ = 0;    // bytes the notes account for
    unsigned forgot_ = 0; // counts forget(): a look across one tells nothing
};

} // namespace kt5830
