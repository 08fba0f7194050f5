// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>

namespace kt5830 {

// What the comm control checks about a device before it opens it.

// Why the device at `path` must not be opened as a serial line, in the
// technician's words, or nullopt: a terminal that is some session's
// controlling terminal (a terminal window's shell, a login), /dev/ptmx, or a
// path whose lock-file name the system cannot take.
std::optional<QString> LineRefusal(const QString& path);

// Why the device `line` (a path LinePath gave) must not be opened because of
// its lock file, or nullopt. Checked before the comm control's own open,
// which takes the lock by Qt's rules and would break a live lock those rules
// take for stale. A lock whose process has ended is removed here, so the
// open takes it over; any other lock is left exactly as it is.
std::optional<QString> LockRefusal(const QString& line);

} // namespace kt5830
