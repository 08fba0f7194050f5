#pragma once

#include <QString>
#include <optional>

// What the comm control checks about a device before it opens it.

// The path to open for a device path: symbolic links resolved, so the lock
// file is named after the device itself (LCK..ttyUSB0, as other programs
// name it) and a long link does not make the name too long. A path that does
// not exist is returned unchanged, for the open to report.
QString LinePath(const QString& path);

// Why the device at `path` must not be opened as a serial line, in the
// technician's words, or nullopt: a terminal that is some session's
// controlling terminal (a terminal window's shell, a login), /dev/ptmx, or a
// path whose lock-file name the system cannot take.
std::optional<QString> LineRefusal(const QString& path);
