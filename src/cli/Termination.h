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

// The read end of the pipe the signals are told through (-1 when none), for
// a wait of its own that a signal must end; the byte is left for the loop.
int TerminationSignalFd();

} // namespace kt5830
