// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/LowLatency.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

namespace kt5830 {

// Reads the driver's serial settings, adds the low-latency flag when it is missing and writes them
// back; which ioctl fails decides between NotSupported and Refused.
LowLatency RequestLowLatency(int fd) {
#ifdef Q_OS_LINUX
    serial_struct serial{};
    if (fd < 0 || ::ioctl(fd, TIOCGSERIAL, &serial) != 0)
        return LowLatency::NotSupported;
    if ((serial.flags & ASYNC_LOW_LATENCY) != 0)
        return LowLatency::On;
    // The other fields go back just as TIOCGSERIAL returned them.
    serial.flags |= ASYNC_LOW_LATENCY;
    if (::ioctl(fd, TIOCSSERIAL, &serial) != 0)
        return LowLatency::Refused;
    return LowLatency::On;
#else
    Q_UNUSED(fd);
    return LowLatency::NotSupported;
#endif
}

} // namespace kt5830
