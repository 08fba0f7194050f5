// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/DeviceLock.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The lock's holder still runs, by QLockFile's own test: the process exists
// and, where both are known, runs the program the lock names.
bool holderRuns(qint64 pid, const QString& program, const QString& lockedBy) {
    if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM))
        return false;
    return program.isEmpty() || lockedBy.isEmpty() || program == QFileInfo(lockedBy).fileName();
}

} // namespace

QString LinePath(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    return path;
}

QString SerialLockFilePath(const QString& path) {
    // QSerialPort's directories, in its order.
    const QStringList directories{
        QStringLiteral("/var/lock"),
        QStringLiteral("/etc/locks"),
        QStringLiteral("/var/spool/locks"),
        QStringLiteral("/var/spool/uucp"),
        QStringLiteral("/tmp"),
        QStringLiteral("/var/tmp"),
        QStringLiteral("/var/lock/lockdev"),
        QStringLiteral("/run/lock"),
        QStandardPaths::writableLocation(QStandardPaths::TempLocation),
    };
    QString name = path.startsWith(QLatin1String("/dev/")) ? path.mid(5) : path;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.prepend(QLatin1String("/LCK.."));
    for (const QString& directory : directories) {
        const QFileInfo info(directory);
        const QString file = directory + name;
        if (info.isReadable() && (QFile::exists(file) || info.isWritable()))
            return file;
    }
    return QString();
}

QString UserName(uid_t uid) {
    if (const passwd* pw = ::getpwuid(uid))
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(uid);
}

QString ProgramOf(qint64 pid) {
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    if (!exe.isEmpty())
        return QFileInfo(exe).fileName();
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (comm.open(QIODevice::ReadOnly))
        return QString::fromLocal8Bit(comm.readAll().trimmed());
    return QString();
}

LockFacts ReadLock(const QString& device) {
    LockFacts lock;
    lock.path = SerialLockFilePath(device);
    struct stat file {};
    if (lock.path.isEmpty() || ::stat(QFile::encodeName(lock.path).constData(), &file) != 0)
        return lock;
    lock.exists = true;
    lock.owner = UserName(file.st_uid);
    QFile contents(lock.path);
    QString lockedBy;
    if (contents.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = contents.read(4096).split('\n');
        lock.pid = lines.value(0).trimmed().toLongLong();
        lockedBy = QString::fromUtf8(lines.value(1).trimmed());
    }
    lock.holderName = ProgramOf(lock.pid);
    lock.holderAlive = holderRuns(lock.pid, lock.holderName, lockedBy);
    if (!lock.holderAlive)
        lock.holderName.clear();
    const QByteArray dir = QFile::encodeName(QFileInfo(lock.path).absolutePath());
    struct stat folder {};
    const uid_t me = ::geteuid();
    lock.removable =
        ::stat(dir.constData(), &folder) == 0 && ::access(dir.constData(), W_OK | X_OK) == 0 &&
        ((folder.st_mode & S_ISVTX) == 0 || me == 0 || file.st_uid == me || folder.st_uid == me);
    return lock;
}
