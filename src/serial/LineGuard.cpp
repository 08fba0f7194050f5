// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/LineGuard.h"

#include "serial/DeviceLock.h"
#include "serial/OpenFailure.h"

#include <QFile>
#include <QFileInfo>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/sysmacros.h>
#endif

namespace kt5830 {

namespace {

#ifdef Q_OS_LINUX
// Whether some process has the terminal `device` as its controlling terminal:
// the tty_nr field of /proc/<pid>/stat. Processes hidden from this user
// (hidepid) are not seen.
bool IsControllingTerminal(dev_t device) {
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(proc)) {
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0])))
            continue;
        char file[300];
        std::snprintf(file, sizeof file, "/proc/%s/stat", entry->d_name);
        const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char stat[512];
        const ssize_t n = ::read(fd, stat, sizeof stat - 1);
        ::close(fd);
        if (n <= 0)
            continue;
        stat[n] = '\0';
        // The command name, in parentheses, may hold anything; the fields follow its last ')'.
        const char* fields = std::strrchr(stat, ')');
        char state = 0;
        int ppid = 0, pgrp = 0, session = 0;
        unsigned tty = 0;
        if (!fields ||
            std::sscanf(fields + 1, " %c %d %d %d %u", &state, &ppid, &pgrp, &session, &tty) != 5)
            continue;
        const unsigned ttyMajor = (tty >> 8) & 0xfff;
        const unsigned ttyMinor = (tty & 0xff) | ((tty >> 12) & 0xfff00);
        if (tty != 0 && ttyMajor == major(device) && ttyMinor == minor(device)) {
            found = true;
            break;
        }
    }
    ::closedir(proc);
    return found;
}
#endif

} // namespace

std::optional<QString> LineRefusal(const QString& path) {
    struct stat device {};
    if (::stat(QFile::encodeName(path).constData(), &device) != 0 || !S_ISCHR(device.st_mode))
        return std::nullopt; // the open says what is wrong
#ifdef Q_OS_LINUX
    // Linux's numbers for the pseudo-terminal multiplexer and for /dev/tty,
    // which is whatever terminal the opening process has.
    const dev_t ptmx = makedev(5, 2);
    const dev_t ownTerminal = makedev(5, 0);
    if (device.st_rdev == ptmx) {
        return QStringLiteral("%1 不是串口：打开它只会新建一个没有对端的伪终端。"
                              "请改用伪终端的另一端（/dev/pts/N）或真实的串口。")
            .arg(path);
    }
    // The system console and the virtual consoles (tty0..tty63 share their
    // major number with the real serial ports, which start at minor 64).
    const dev_t systemConsole = makedev(5, 1);
    if (device.st_rdev == systemConsole ||
        (major(device.st_rdev) == 4 && minor(device.st_rdev) < 64)) {
        return QStringLiteral("%1 是系统控制台或虚拟终端，不是串口，不能当作串口打开。"
                              "请确认 COM 端口对应的设备。")
            .arg(path);
    }
    if (device.st_rdev == ownTerminal || IsControllingTerminal(device.st_rdev)) {
        return QStringLiteral("%1 是正在使用的终端（终端窗口或登录会话的控制终端），"
                              "不能当作串口打开。请确认 COM 端口对应的设备。")
            .arg(path);
    }
#endif
    const QString lockFile = SerialLockFilePath(LinePath(path));
    if (QFile::encodeName(QFileInfo(lockFile).fileName()).size() > NAME_MAX) {
        return QStringLiteral("%1 的路径太长，无法为它建立锁文件（文件名超过 %2 字节）。"
                              "请改用较短的路径，例如 /dev/ttyUSB0。")
            .arg(path)
            .arg(NAME_MAX);
    }
    return std::nullopt;
}

std::optional<QString> LockRefusal(const QString& line) {
    if (::access(QFile::encodeName(line).constData(), F_OK) != 0)
        return std::nullopt; // the open says the device is missing
    LockFacts lock = ReadLock(line);
    if (lock.state == LockState::Free)
        return std::nullopt;
    if (lock.state == LockState::Ended) {
        if (::unlink(QFile::encodeName(lock.path).constData()) == 0 || errno == ENOENT)
            return std::nullopt;
        lock.removable = false;
    }
    return LockRefusalText(line, lock);
}

} // namespace kt5830
