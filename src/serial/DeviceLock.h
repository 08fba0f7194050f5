// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace kt5830 {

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

// The holder a lock file names, in whichever layout the program that wrote it
// uses: the pid as ASCII, padded or not and with or without a newline (the
// UUCP layout: "%10d\n", minicom adds its name and user on that line), as a
// binary 4-byte integer (older programs), or Qt's QLockFile lines: pid,
// program, host name, machine id, boot id.
struct LockContents {
    qint64 pid = 0;    // 0: no pid could be read
    QString program;   // the program the file names; empty when it names none
    QString host;      // the host name it names (Qt's layout); empty when none
    QByteArray hostId; // the machine id it names (Qt's layout); empty when none
};
LockContents ParseLock(const QByteArray& bytes);

// What a device's lock file says about using the device now.
enum class LockState {
    Free,         // there is no lock file
    Held,         // its process runs on this host: never to be broken
    Ended,        // its process has ended: stale, free to take over
    OtherHost,    // taken on another computer, whose processes this one cannot see
    Unreadable,   // no holder can be read from it (no permission, empty, garbage)
    DanglingLink, // a symbolic link to nothing
};

// The lock file beside a device (LCK..name in /var/lock).
struct LockFacts {
    QString path; // empty: no lock directory this process may use
    LockState state = LockState::Free;
    qint64 pid = 0;         // the process named in it; 0 when unreadable
    QString holderName;     // the holder's program, as the system or else the file names it
    QString holderUser;     // the user it runs as; empty when the system does not tell
    QString host;           // OtherHost: the computer the file names
    QString linkTarget;     // DanglingLink: where the link points
    QString owner;          // the user owning the file
    bool removable = false; // this process may delete it
    bool exists() const { return state != LockState::Free; }
};

// Looks at the lock file of `device` (a path LinePath gave). Only reads.
LockFacts ReadLock(const QString& device);

// Keeps another program's lock through the close of a port. Qt's close
// deletes the lock file it wrote, whatever the file holds by then; a lock
// another program wrote in its place (breaking this one as stale) is linked
// aside while this object lives and put back when it goes.
class ForeignLockKeeper {
public:
    explicit ForeignLockKeeper(const QString& lockPath);
    ~ForeignLockKeeper();
    ForeignLockKeeper(const ForeignLockKeeper&) = delete;
    ForeignLockKeeper& operator=(const ForeignLockKeeper&) = delete;

private:
    QByteArray lock_;
    QByteArray aside_; // empty: nothing kept
};

// The program a process runs: its executable's name, else its command name;
// empty when the system does not tell.
QString ProgramOf(qint64 pid);

// A user's name, else the number.
QString UserName(uid_t uid);

} // namespace kt5830
