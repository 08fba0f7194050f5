#pragma once

#include <QString>
#include <optional>

// What the comm control checks about a device before it opens it.

// Why the device at `path` must not be opened as a serial line, in the
// technician's words, or nullopt: a terminal that is some session's
// controlling terminal (a terminal window's shell, a login), /dev/ptmx, or a
// path whose lock-file name the system cannot take.
std::optional<QString> LineRefusal(const QString& path);
