// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/DeviceLock.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <QSysInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kt5830 {

namespace {

// The largest pid a system gives (pid_t is 32 bits).
constexpr qint64 MaxPid = 0x7fffffff;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The user process `pid` runs as; empty when the system does not tell.
QString processUser(qint64 pid) {
    struct stat process {};
    if (::stat(QStringLiteral("/proc/%1").arg(pid).toLocal8Bit().constData(), &process) != 0)
        return QString();
    return UserName(process.st_uid);
}

// What a lock file holds, read without waiting whatever the file is (a FIFO
// would wait for a writer); empty for anything but a regular file.
QByteArray readLockFile(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    QByteArray bytes;
    struct stat file {};
    if (::fstat(fd, &file) == 0 && S_ISREG(file.st_mode)) {
        bytes.resize(4096);
        const ssize_t n = ::read(fd, bytes.data(), static_cast<size_t>(bytes.size()));
        bytes.resize(n > 0 ? n : 0);
    }
    ::close(fd);
    return bytes;
}

// Whether the holder a lock names is on this computer, by QLockFile's rule:
// the machine id where the file and the system have one, else the host name.
bool onThisHost(const LockContents& contents) {
    if (!contents.hostId.isEmpty()) {
        const QByteArray ours = QSysInfo::machineUniqueId();
        if (!ours.isEmpty())
            return ours == contents.hostId;
    }
    return contents.host.isEmpty() || contents.host == QSysInfo::machineHostName();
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

LockContents ParseLock(const QByteArray& bytes) {
    LockContents contents;
    // A binary pid: four bytes, one of them zero, as no pid reaches 2^24.
    if (bytes.size() == 4 && bytes.contains('\0')) {
        qint32 pid = 0;
        std::memcpy(&pid, bytes.constData(), sizeof pid);
        if (pid > 0)
            contents.pid = pid;
        return contents;
    }
    const QList<QByteArray> lines = bytes.split('\n');
    const QByteArray& first = lines.first();
    qsizetype i = 0;
    while (i < first.size() && isBlank(first[i]))
        ++i;
    const qsizetype digits = i;
    qint64 pid = 0;
    while (i < first.size() && first[i] >= '0' && first[i] <= '9' && pid <= MaxPid)
        pid = pid * 10 + (first[i++] - '0');
    if (i == digits || pid <= 0 || pid > MaxPid || (i < first.size() && !isBlank(first[i])))
        return contents;
    contents.pid = pid;
    // minicom's "pid program user", or Qt's program, host, machine id on lines of their own.
    const QList<QByteArray> words = first.mid(i).simplified().split(' ');
    contents.program = QString::fromUtf8(lines.value(1).trimmed());
    if (contents.program.isEmpty())
        contents.program = QString::fromUtf8(words.first());
    contents.host = QString::fromUtf8(lines.value(2).trimmed());
    contents.hostId = lines.value(3).trimmed();
    return contents;
}

LockFacts ReadLock(const QString& device) {
    LockFacts lock;
    lock.path = SerialLockFilePath(device);
    const QByteArray path = QFile::encodeName(lock.path);
    struct stat file {};
    if (lock.path.isEmpty() || ::lstat(path.constData(), &file) != 0)
        return lock;
    lock.state = LockState::Unreadable;
    lock.owner = UserName(file.st_uid);
    const QByteArray dir = QFile::encodeName(QFileInfo(lock.path).absolutePath());
    struct stat folder {};
    const uid_t me = ::geteuid();
    lock.removable =
        ::stat(dir.constData(), &folder) == 0 && ::access(dir.constData(), W_OK | X_OK) == 0 &&
        ((folder.st_mode & S_ISVTX) == 0 || me == 0 || file.st_uid == me || folder.st_uid == me);

    struct stat target {};
    if (S_ISLNK(file.st_mode) && ::stat(path.constData(), &target) != 0) {
        lock.state = LockState::DanglingLink;
        lock.linkTarget = QFileInfo(lock.path).symLinkTarget();
        return lock;
    }
    const LockContents contents = ParseLock(readLockFile(path));
    if (contents.pid == 0)
        return lock;
    lock.pid = contents.pid;
    if (!onThisHost(contents)) {
        lock.state = LockState::OtherHost;
        lock.holderName = contents.program;
        lock.host = contents.host;
        return lock;
    }
    // Only a process that is certainly gone makes a lock stale: EPERM is
    // another user's live process.
    if (::kill(static_cast<pid_t>(lock.pid), 0) != 0 && errno == ESRCH) {
        lock.state = LockState::Ended;
        return lock;
    }
    lock.state = LockState::Held;
    lock.holderName = ProgramOf(lock.pid);
    if (lock.holderName.isEmpty())
        lock.holderName = contents.program;
    lock.holderUser = processUser(lock.pid);
    return lock;
}

ForeignLockKeeper::ForeignLockKeeper(const QString& lockPath) : lock_(QFile::encodeName(lockPath)) {
    if (lock_.isEmpty())
        return;
    struct stat file {};
    if (::lstat(lock_.constData(), &file) != 0)
        return;
    if (!S_ISLNK(file.st_mode) && ParseLock(readLockFile(lock_)).pid == ::getpid())
        return; // this process's own, for the close to delete
    const QByteArray aside = lock_ + ".kt5830-kept." + QByteArray::number(::getpid());
    ::unlink(aside.constData());
    if (::link(lock_.constData(), aside.constData()) == 0)
        aside_ = aside;
}

ForeignLockKeeper::~ForeignLockKeeper() {
    if (!aside_.isEmpty())
        ::rename(aside_.constData(), lock_.constData());
}

} // namespace kt5830
