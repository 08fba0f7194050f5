// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

namespace kt5830 {

// SIGINT, SIGTERM and SIGHUP reach `onSignal` from the event loop (with the
// signal's number), never inside the handler, so the program can close its
// port and leave the line as it found it. A signal the program was started
// with ignored (nohup) stays ignored. On Windows Ctrl+C and closing the
// console come as SIGINT. Call once the QCoreApplication exists.
void CatchTerminationSignals(std::function<void(int)> onSignal);

// From now on SIGINT, SIGTERM and SIGHUP end the program at once with 128 +
// the signal, for a wait that holds no port (a file or FIFO being read).
void EndAtOnceOnSignal();

// Waits until fd can be read; 0 then, or the termination signal that came
// first (taken from the event loop's pipe). On Windows it returns 0 at once.
int WaitForInputOrSignal(int fd);

} // namespace kt5830
