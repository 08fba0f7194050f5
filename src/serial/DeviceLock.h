// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <sys/types.h>

// The device a path opens and the lock file serial programs keep for it: what
// the checks before an open (LineGuard) and the reasons after a failed one
// (OpenFailure) both look at.

// The path to open for a device path: symbolic links resolved, so the lock
// file is named after the device itself (LCK..ttyUSB0, as other programs
// name it) and a long link does not make the name too long. A path that does
// not exist is returned unchanged, for the open to report.
QString LinePath(const QString& path);

// The lock file QSerialPort uses for a device path, by Qt's own rule: the
// first usable of its lock directories, "LCK.." and the name below /dev/
// with '/' as '_'. Empty when no directory is usable.
QString SerialLockFilePath(const QString& path);

// The lock file beside a device (LCK..name in /var/lock).
struct LockFacts {
    QString path; // empty: no lock directory this process may use
    bool exists = false;
    qint64 pid = 0;           // the process named in it; 0 when unreadable
    bool holderAlive = false; // that process still runs (the same program)
    QString holderName;
    QString owner;          // the user owning the file
    bool removable = false; // this process may delete it
};

// Looks at the lock file of `device` (a path LinePath gave).
LockFacts ReadLock(const QString& device);

// The program a process runs: its executable's name, else its command name;
// empty when the system does not tell.
QString ProgramOf(qint64 pid);

// A user's name, else the number.
QString UserName(uid_t uid);
