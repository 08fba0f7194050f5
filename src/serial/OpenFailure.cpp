// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/OpenFailure.h"

#include "serial/PortTexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstdlib>
#include <span>

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kt5830 {

namespace {

// One code's text in a table of them.
struct CodeText {
    int code;
    // Only views a literal in one of the static tables; textOf copies it into a QString before
    // handing it on.
    QStringView text;
};

// The text `table` gives `code`; empty when it has none.
QString textOf(std::span<const CodeText> table, int code) {
    for (const CodeText& entry : table) {
        if (entry.code == code)
            return entry.text.toString();
    }
    return QString();
}

// What the failed open itself reported, before looking at the system.
OpenFacts reportedFacts(const QString& path, QSerialPort::SerialPortError error, int systemError) {
    OpenFacts f;
    f.path = path;
    f.error = error;
    f.systemError = systemError;
    return f;
}

// Goes by the effective user. Empty when the user database has no entry for it, and holderText
// then shows the holder's user whenever that is known.
QString currentUser() {
    if (const passwd* pw = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return QString();
}

// "minicom（进程 14256）", with the user when it is not this one's.
QString holderText(const PortHolder& h) {
    if (h.name.isEmpty())
        return QStringLiteral("进程 %1").arg(h.pid);
    QString who = QStringLiteral("%1（进程 %2").arg(h.name).arg(h.pid);
    if (!h.user.isEmpty() && h.user != currentUser())
        who += QStringLiteral("，用户 %1").arg(h.user);
    return who + QStringLiteral("）");
}

QString holdersText(const QList<PortHolder>& holders) {
    QStringList parts;
    for (const PortHolder& h : holders)
        parts << holderText(h);
    return parts.join(QStringLiteral("、"));
}

} // namespace

// Prepares the removal command, the owner and the holder's text once, then lets the lock's state
// pick the sentence. Held is the one state whose text offers no removal, because its process still
// runs.
QString LockRefusalText(const QString& device, const LockFacts& lock) {
    // The command gets sudo even for a file this process may delete when the file belongs to
    // another user, or when the current user's name cannot be found.
    const bool sudo = !lock.removable || (!lock.owner.isEmpty() && lock.owner != currentUser());
    const QString remove = (sudo ? QStringLiteral("sudo rm ") : QStringLiteral("rm ")) + lock.path;
    const QString owner = lock.owner.isEmpty() ? QStringLiteral("?") : lock.owner;
    // "minicom（进程 14256）占用", "进程 14256 占用"
    QString holder = holderText(PortHolder{lock.pid, lock.holderName, lock.holderUser});
    if (!holder.endsWith(u'）'))
        holder += u' ';
    switch (lock.state) {
    case LockState::Held:
        return QStringLiteral("%1 已被 %2占用：它持有 %1 的锁文件 %3。请先关闭那个程序。")
            .arg(device, holder, lock.path);
    case LockState::OtherHost:
        return QStringLiteral("%1 已被另一台计算机 %2 上的 %3占用：它持有 %1 的锁文件 %4，"
                              "本机看不出那个进程是否还在运行。如果那台计算机上已经没有程序"
                              "在使用 %1，请删除锁文件后再试：%5")
            .arg(device, lock.host, holder, lock.path, remove);
    case LockState::DanglingLink:
        return QStringLiteral("%1 的锁文件 %2 是指向不存在的 %3 的符号链接，它会一直挡住这个串口。"
                              "请删除它后再试：%4")
            .arg(device, lock.path, lock.linkTarget, remove);
    case LockState::Ended:
        return QStringLiteral("%1 的锁文件 %2 是已经结束的进程 %3 留下的（文件属于用户 %4）%5。"
                              "请删除它后再试：%6")
            .arg(device, lock.path)
            .arg(lock.pid)
            .arg(owner, lock.removable ? QString() : QStringLiteral("，本程序无权删除它"), remove);
    // LockRefusal and OpenFailureText both rule out Free before they call, so the general text
    // below serves Unreadable.
    case LockState::Unreadable:
    case LockState::Free:
        break;
    }
    return QStringLiteral("%1 的锁文件 %2 属于用户 %3，本程序读不出是谁留下的。"
                          "如果没有程序在使用 %1，请删除它后再试：%4")
        .arg(device, lock.path, owner, remove);
}

namespace {

// Membership decides first: a user who is in the group, now or after the next login, gets a text
// of their own, and only one outside it reaches the check of the mode bits.
QString permissionText(const OpenFacts& f) {
    // Octal, padded with zeros to four digits: decimal 432 becomes 0660, the form chmod and udev
    // rules use.
    const QString mode = QStringLiteral("%1").arg(f.mode, 4, 8, QLatin1Char('0'));
    switch (f.membership) {
    case Membership::NotActive:
        return QStringLiteral("没有权限打开 %1。当前用户已在 %2 组中，但这次登录还没有生效："
                              "请注销并重新登录后再试（id -nG 列出当前生效的组）。")
            .arg(f.path, f.group);
    case Membership::Active:
        return QStringLiteral("没有权限打开 %1，虽然当前用户已在它的 %2 组中：访问控制列表"
                              "或安全模块（AppArmor、SELinux、snap 的限制）不允许。")
            .arg(f.path, f.group);
    case Membership::None:
        break;
    }
    // Joining the group helps only when the group may read and write it and
    // is not root's own.
    const bool groupMayUse = (f.mode & 060) == 060;
    if (groupMayUse && !f.group.isEmpty() && f.group != QLatin1String("root"))
        return QStringLiteral("没有权限打开 %1。请把当前用户加入 %2 组"
                              "（sudo usermod -aG %2 $USER），注销并重新登录后再试。")
            .arg(f.path, f.group);
    return QStringLiteral("没有权限打开 %1：它属于 %2:%3，权限 %4，当前用户不能读写，"
                          "加入哪个组也无济于事。请管理员用 udev 规则给它一个可读写的组"
                          "（如 GROUP=\"dialout\", MODE=\"0660\"），或临时执行：sudo chmod a+rw %1")
        .arg(f.path, f.owner, f.group, mode);
}

} // namespace

QString SerialErrorText(QSerialPort::SerialPortError error) {
    static constexpr CodeText texts[] = {
        {QSerialPort::NoError, u"没有错误"},
        {QSerialPort::DeviceNotFoundError, u"找不到设备"},
        {QSerialPort::PermissionError, u"没有权限，或已被其他程序占用"},
        {QSerialPort::OpenError, u"串口已经打开"},
        {QSerialPort::NotOpenError, u"串口没有打开"},
        {QSerialPort::WriteError, u"写入出错"},
        {QSerialPort::ReadError, u"读取出错"},
        {QSerialPort::ResourceError, u"设备不可用（可能已被拔出）"},
        {QSerialPort::UnsupportedOperationError, u"设备不支持这项操作（它可能不是串口）"},
        {QSerialPort::TimeoutError, u"超时"},
    };
    // A code the table lacks, such as QSerialPort::UnknownError, comes back empty and gets the
    // general text.
    const QString text = textOf(texts, error);
    return text.isEmpty() ? QStringLiteral("未知错误") : text;
}

QString SystemErrorText(int systemError) {
    static constexpr CodeText texts[] = {
        {EACCES, u"没有权限"},
        {EPERM, u"没有权限"},
        {EBUSY, u"设备忙，已被其他程序独占"},
        {ENOENT, u"没有这个设备"},
        {ENXIO, u"设备不存在，或没有它的驱动"},
        {ENODEV, u"设备不存在，或没有它的驱动"},
        {EIO, u"输入输出错误（设备可能已被拔出）"},
        {ENOTTY, u"它不是串口设备"},
        {EINVAL, u"它不是串口设备"},
        {EISDIR, u"它是一个目录"},
        {ENOTDIR, u"路径中有一段不是目录"},
        {ELOOP, u"符号链接层数过多"},
        {ENAMETOOLONG, u"路径太长"},
        {EMFILE, u"打开的文件太多"},
        {ENFILE, u"打开的文件太多"},
        {EAGAIN, u"设备暂时不可用，请稍后再试"},
        {EROFS, u"只读文件系统"},
    };
    const QString text = textOf(texts, systemError);
    // An errno outside the table keeps its number in the text, so it can still be looked up.
    return text.isEmpty() ? QStringLiteral("系统错误 %1").arg(systemError) : text;
}

// The order of the tests matters: missing device, lock file, permissions, then exclusive use by
// another program. GatherOpenFacts looks for holders only once the lock and the permissions are
// ruled out, so a change of order here needs one there too.
QString OpenFailureText(const OpenFacts& f) {
    // The second test also catches a device that vanished between the failed open and the look at
    // the system, whatever error the open gave.
    if (f.error == QSerialPort::DeviceNotFoundError || !f.exists)
        return DeviceNotFoundText(f.path);
    if (f.error == QSerialPort::PermissionError) {
        // QSerialPort takes the lock file before it opens the device.
        if (f.lock.path.isEmpty())
            return QStringLiteral("无法为 %1 建立锁文件：没有本程序可写的锁文件目录"
                                  "（/var/lock、/run/lock、/tmp），请检查它们的权限。")
                .arg(f.path);
        if (f.lock.exists())
            return LockRefusalText(f.path, f.lock);
        if (!f.accessible)
            return permissionText(f);
        if (!f.holders.isEmpty())
            return QStringLiteral("%1 已被其他程序独占：%2。请先关闭它。")
                .arg(f.path, holdersText(f.holders));
        // No holder was found, which also happens when it runs as another user whose descriptors
        // this process may not list, so the text offers a command in place of a name.
        return QStringLiteral("%1 已被其他程序独占（fuser -v %1 可查出是哪个程序）。请先关闭它。")
            .arg(f.path);
    }
    // The errno tells more than Qt's broader code, which is used only when no errno is known.
    const QString why =
        f.systemError != 0 ? SystemErrorText(f.systemError) : SerialErrorText(f.error);
    return QStringLiteral("无法打开 %1：%2。").arg(f.path, why);
}

QString SharedPortText(const QString& path, const QList<PortHolder>& holders) {
    return QStringLiteral("%1 同时被其他程序打开着：%2。它会读走控制器的回复，请先关闭它。")
        .arg(path, holdersText(holders));
}

namespace {

QString groupName(gid_t gid) {
    if (const group* gr = ::getgrgid(gid))
        return QString::fromLocal8Bit(gr->gr_name);
    return QString::number(gid);
}

// Asks first what the running process has, then what the user database lists. A group found only
// in the database gives NotActive, since a process keeps the groups it was started with.
Membership membershipOf(gid_t gid) {
    // Tested separately because getgroups need not include the effective group.
    if (::getegid() == gid)
        return Membership::Active;
    // With size 0 getgroups only returns the number of groups, which sizes the list for the second
    // call.
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        QList<gid_t> groups(count);
        // Should this call fail, n is -1 and the loop does not run.
        const int n = ::getgroups(count, groups.data());
        for (int i = 0; i < n; ++i) {
            if (groups[i] == gid)
                return Membership::Active;
        }
    }
    const passwd* pw = ::getpwuid(::geteuid());
    if (!pw)
        return Membership::None;
    // The group file usually does not list a user under their primary group, so that one is
    // compared by number.
    if (pw->pw_gid == gid)
        return Membership::NotActive;
    const QByteArray me(pw->pw_name);
    if (const group* gr = ::getgrgid(gid)) {
        for (char** member = gr->gr_mem; member && *member; ++member) {
            if (me == *member)
                return Membership::NotActive;
        }
    }
    return Membership::None;
}

// "N" for "/dev/pts/N", else -1.
int ptyIndex(const QString& canonical) {
    if (!canonical.startsWith(QLatin1String("/dev/pts/")))
        return -1;
    bool ok = false;
    // The prefix is 9 characters long, so "/dev/pts/3" gives 3; "/dev/pts/ptmx" is no number and
    // gives -1.
    const int n = canonical.mid(9).toInt(&ok);
    return ok ? n : -1;
}

// Whether descriptor `fd` of `pid` is the master side of pseudo-terminal `index`.
bool isMasterOf(const QByteArray& procDir, const char* fd, int index) {
    // Every master's link reads the same, /dev/ptmx, whichever pair it belongs to; the tty-index
    // line in fdinfo tells them apart. A file that cannot be read counts as no match.
    QFile info(QString::fromLocal8Bit(procDir + "/fdinfo/" + fd));
    if (!info.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : info.readAll().split('\n')) {
        if (line.startsWith("tty-index:"))
            return line.mid(10).trimmed().toInt() == index;
    }
    return false;
}

} // namespace

// Stops at a missing device, leaving the other facts at their defaults; OpenFailureText tests
// exists before it reads them.
OpenFacts GatherOpenFacts(const QString& path, QSerialPort::SerialPortError error,
                          int systemError) {
    OpenFacts f = reportedFacts(path, error, systemError);
    const QByteArray native = QFile::encodeName(path);
    struct stat device {};
    f.exists = ::stat(native.constData(), &device) == 0;
    if (!f.exists)
        return f;
    f.accessible = ::access(native.constData(), R_OK | W_OK) == 0;
    f.owner = UserName(device.st_uid);
    f.group = groupName(device.st_gid);
    // Drops the file type and keeps the permission bits: a character device's 020660 becomes 0660.
    f.mode = device.st_mode & 07777;
    f.membership = membershipOf(device.st_gid);
    f.lock = ReadLock(LinePath(path)); // the device the open went to
    // Walking all of /proc is left out when the lock file or the permissions already explain the
    // failure.
    if (f.accessible && !f.lock.exists())
        f.holders = OtherHolders(path);
    return f;
}

// Compares the link behind each descriptor in /proc with the device's path. A process is listed
// once, however many of its descriptors point there.
QList<PortHolder> OtherHolders(const QString& path) {
    QList<PortHolder> holders;
    // The links in /proc name the resolved file, so a path such as /dev/serial/by-id/... would
    // never match unresolved. The result is empty when the device does not exist.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return holders;
    const QByteArray target = QFile::encodeName(canonical);
    const int pty = ptyIndex(canonical);
    const pid_t self = ::getpid();
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return holders;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Only names that are numbers throughout are processes: "self" converts to 0 and is
        // skipped, as is anything with characters left after the digits.
        if (pid <= 0 || *end != '\0' || pid == self)
            continue;
        const QByteArray procDir = QByteArray("/proc/") + entry->d_name;
        DIR* fds = ::opendir(procDir + "/fd");
        if (!fds)
            continue; // another user's process: not ours to see
        bool holds = false;
        bool otherEnd = false;
        while (const dirent* fd = ::readdir(fds)) {
            if (fd->d_name[0] == '.')
                continue;
            char link[4096];
            const ssize_t n = ::readlink(procDir + "/fd/" + fd->d_name, link, sizeof link);
            if (n <= 0)
                continue;
            // readlink writes no terminating zero, so the view takes its length from n.
            const QByteArrayView seen(link, n);
            if (seen == target)
                holds = true;
            else if (pty >= 0 && (seen == "/dev/ptmx" || seen == "/dev/pts/ptmx") &&
                     isMasterOf(procDir, fd->d_name, pty))
                otherEnd = true;
        }
        ::closedir(fds);
        // A program with both ends of the pseudo-terminal open, such as the one that created the
        // pair, is the peer and not a rival. All descriptors must be seen first, as the two ends
        // may come in either order.
        if (!holds || otherEnd)
            continue;
        PortHolder holder;
        holder.pid = pid;
        holder.name = ProgramOf(pid);
        struct stat owner {};
        // The process directory belongs to the user the process runs as. If the process has ended
        // by now, the user stays empty and the holder is still listed.
        if (::stat(procDir.constData(), &owner) == 0)
            holder.user = UserName(owner.st_uid);
        holders.append(holder);
    }
    ::closedir(proc);
    return holders;
}

} // namespace kt5830
