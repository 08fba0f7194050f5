// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace kt5830 {

// What the comm controls of every platform tell the technician about a port
// that is not there or went away, in the same words.

// COMn stands for no device; `systemPorts` is how many serial ports the
// system reports.
QString NoDeviceText(int number, qsizetype systemPorts);

// The device a port stands for does not exist (now).
QString DeviceNotFoundText(const QString& device);

// The port was asked to open while open.
QString AlreadyOpenText();

// The port closed itself: its device went away (hungUp), or failed: `why`
// is the system's word for it, empty when it failed again and again.
QString PortLostText(const QString& device, int number, bool hungUp, const QString& why = {});

} // namespace kt5830
