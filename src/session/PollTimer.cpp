// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/PollTimer.h"

namespace kt5830 {

PollTimer::PollTimer(QObject* parent) : QObject(parent) {
    // A 50 ms poll must stay 50 ms: coarse timers may be off by 5%.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &PollTimer::tick);
}

void PollTimer::setInterval(int ms) {
    interval_ = ms;
    apply();
}

void PollTimer::setEnabled(bool enabled) {
    enabled_ = enabled;
    apply();
}

void PollTimer::apply() {
    if (enabled_ && interval_ > 0) {
        // start() restarts the period, as setting a new interval does.
        timer_.start(interval_);
    } else {
        timer_.stop();
    }
}

} // namespace kt5830
