// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Bench.h"

#include <QString>

namespace bench {

// Instructions per poll cycle of the window polling at 50 ms, counted by
// callgrind; NaN where valgrind is missing or failed.
struct Profile {
    double instructionsPerCycle = nan();
    double tickHandler = nan();
    double receiveHandler = nan();
    double repaint = nan();
    double cycles = nan();
};

// `log`: with the traffic log window open.
Profile profilePoll(const QString& device, int seconds, int warmupSeconds, bool log = false);

// Instructions of a program from exec to its first frame (offscreen, the
// start-up probe preloaded, COM1 on `device`); NaN where valgrind failed.
double profileStartup(const QString& program, const QString& device);

} // namespace bench
