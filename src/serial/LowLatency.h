// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace kt5830 {

// A USB serial adapter holds received bytes back until its latency timer
// runs out (16 ms by default on FTDI chips), on every reply. The serial
// driver's low-latency flag makes the driver hand bytes on at once; FTDI's
// driver then sets the timer to 1 ms. The kernel lets any user who may open
// the device set the flag, where the driver has it at all.
enum class LowLatency {
    On,           // the flag is set (now or already)
    Refused,      // the driver has the setting but did not take it
    NotSupported, // the device has no such setting (a pseudo-terminal)
};

// Asks for low latency on the open device `fd`. Never changes anything else
// and never fails the open: the line works either way, only slower.
LowLatency RequestLowLatency(int fd);

} // namespace kt5830
