// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>

namespace sim {

// SIGINT, SIGTERM and SIGHUP as a flag that every wait of the simulator
// watches, so it stops at once however busy the line is.
namespace stop {

// Installs the handlers; call once, before serving.
void install();

// True once a stop signal has come.
bool requested();

// A descriptor that turns readable when a stop signal comes, for poll.
int fd();

// Waits until the time, or until a stop signal comes. False if one did.
bool waitUntil(std::chrono::steady_clock::time_point when);
bool waitFor(std::chrono::steady_clock::duration d);

} // namespace stop

} // namespace sim
