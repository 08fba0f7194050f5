// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "session/PollTimer.h"

using namespace kt5830;

// Counts the ticks the polling timer raises, whoever handles them.
struct TickCounter {
    int count = 0;
    QMetaObject::Connection link;
    explicit TickCounter(PollTimer& timer) {
        link = QObject::connect(&timer, &PollTimer::tick, [this] { ++count; });
    }
    ~TickCounter() { QObject::disconnect(link); }
};
