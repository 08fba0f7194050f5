// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>

#include <chrono>

namespace kt5830 {

// Microseconds on the steady clock that every traffic time is taken from.
inline qint64 TrafficMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Bytes that came from the device into the control, and when (TrafficMicros).
struct TrafficArrival {
    qint64 us = 0;
    qsizetype count = 0;
};

// One passage of bytes through a comm control: a frame written, bytes come in
// from the device (as they came, read or not), or a read handed out by
// input() (bytes already passed as Received).
struct TrafficPiece {
    enum class Kind { Sent, Received, Read };
    Kind kind = Kind::Sent;
    QByteArray bytes;
    qint64 wallMs = 0; // time of day of the passage (ms since the epoch)
    qint64 us = 0;     // the same moment on the steady clock
    // Received: when the bytes arrived, oldest first; the counts add up to
    // bytes.size() (empty: all of them at us).
    QList<TrafficArrival> arrivals;
    // Sent, as the line passes it on: the silence on the line before the
    // frame went out (-1: not measured), and how long its sender waits for
    // the answer from then on (-1: it waits for nothing in particular, as
    // the form's requests do). A reply that ends after the wait is late.
    qint64 silenceUs = -1;
    qint64 waitUs = -1;
};

} // namespace kt5830
