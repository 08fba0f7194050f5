// SPDX-License-Identifier: GPL-3.0-or-later
// Why the port would not open, as the window tells it: the real window (the
// open probe, a program of its own so it can run as another user) opens a
// pseudo-terminal set up for each reason, and its boxes must name that reason.
// Another program's lock file, in each layout serial programs write, is
// respected while its process lives and left exactly as it was. The rows that
// need an unprivileged user run the probe as "nobody" and are skipped when
// this test is not run as root.

#include "support/Pty.h"
#include "support/WindowFixture.h"

#include "serial/DeviceLock.h"
#include "serial/OpenFailure.h"
#include "serial/SerialComm.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kt5830;

namespace {

enum class Setup {
    Missing,         // COM1 names no device
    NoPort,          // COM1 not mapped, and the system has no serial port
    DialoutGroup,    // root:dialout 0660, the user not in dialout
    RootOnly,        // root:root 0600: no group would help
    DeadProcessLock, // a lock file left by a process that has ended
    OtherUsersLock,  // the same, but another user's file this user may not delete
    Busy,            // another program holds the port and its lock
    HeldWithoutLock, // another program has the device open without a lock
};

// What the probe printed: its boxes as "text|detail" and whether the port
// ended up open.
struct Probe {
    QStringList boxes;
    bool open = false;
    bool ran = false;
};

// A pid no process has: a child that has ended and been reaped.
pid_t deadPid() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// How a lock file names its holder, as the programs that write them do.
enum class Layout {
    Uucp,         // "%10d\n": the pid padded to ten characters
    Minicom,      // "%10d minicom user\n"
    BarePid,      // the pid alone, no newline
    PidLine,      // the pid and a newline
    Binary,       // a 4-byte integer, as older programs wrote it
    QtThreeLines, // pid, program, host
    QLockFile,    // pid, program, host, machine id, boot id: what Qt writes now
    Empty,        // nothing in it
    Garbage,      // text with no pid
    Private,      // a readable lock, but not for the probe's user
    DanglingLink, // a symbolic link to nothing
};

// Who the lock names.
enum class Holder {
    Alive,     // a process running here, as this user
    OtherUser, // a process running here as root, seen by "nobody"
    Ended,     // a process that has ended
    OtherHost, // a process on another computer
    None,      // nobody: the file names no one
};

QByteArray lockText(Layout layout, qint64 pid, Holder holder) {
    const QByteArray number = QByteArray::number(pid);
    const bool elsewhere = holder == Holder::OtherHost;
    const QByteArray host =
        elsewhere ? QByteArray("kt5830-elsewhere") : QSysInfo::machineHostName().toUtf8();
    const QByteArray machine =
        elsewhere ? QByteArray("0123456789abcdef0123456789abcdef") : QSysInfo::machineUniqueId();
    switch (layout) {
    case Layout::Uucp:
        return number.rightJustified(10, ' ') + '\n';
    case Layout::Minicom:
        return number.rightJustified(10, ' ') + " minicom root\n";
    case Layout::BarePid:
        return number;
    case Layout::PidLine:
        return number + '\n';
    case Layout::Binary: {
        const qint32 binary = static_cast<qint32>(pid);
        return QByteArray(reinterpret_cast<const char*>(&binary), sizeof binary);
    }
    case Layout::QtThreeLines:
        return number + "\nsleep\n" + host + '\n';
    case Layout::QLockFile:
        return number + "\nsleep\n" + host + '\n' + machine + '\n' + QSysInfo::bootUniqueId() +
               '\n';
    case Layout::Empty:
        return QByteArray();
    case Layout::Garbage:
        return "locked\n";
    case Layout::Private:
        return number.rightJustified(10, ' ') + '\n';
    case Layout::DanglingLink:
        break;
    }
    return QByteArray();
}

// A lock file as it stands: what it holds, or where it points, and when it
// was last written.
struct LockFileState {
    bool exists = false;
    QByteArray contents;
    QString linkTarget;
    QDateTime modified;
    friend bool operator==(const LockFileState&, const LockFileState&) = default;
};

LockFileState lockFileState(const QString& path) {
    LockFileState state;
    const QFileInfo info(path);
    state.exists = info.exists() || info.isSymLink();
    state.linkTarget = info.symLinkTarget();
    if (info.isSymLink())
        return state;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        state.contents = file.readAll();
    state.modified = info.lastModified();
    return state;
}

// A child that runs for as long as the test needs a live holder.
struct Sleeper {
    QProcess process;
    Sleeper() {
        process.start(QStringLiteral("sleep"), {QStringLiteral("120")});
        process.waitForStarted();
    }
    ~Sleeper() {
        process.kill();
        process.waitForFinished();
    }
    qint64 pid() const { return process.processId(); }
};

} // namespace

Q_DECLARE_METATYPE(Layout)
Q_DECLARE_METATYPE(Holder)

class OpenFailureTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void reasons_data();
    void reasons();
    void otherProgramsLocks_data();
    void otherProgramsLocks();
    void lockWrittenOverIsKept_data();
    void lockWrittenOverIsKept();

private:
    QStringList runProbe(const QString& device, bool asNobody, const QStringList& args = {});
    Probe probeWindow(const QString& device, bool asNobody, const QStringList& args);
    bool root() const { return ::geteuid() == 0; }

    QTemporaryDir bin_; // the probe, where any user may run it
    QString probe_;
    uid_t nobodyUid_ = 0;
    gid_t nobodyGid_ = 0;
};

void OpenFailureTest::initTestCase() {
    QVERIFY(bin_.isValid());
    probe_ = bin_.filePath(QStringLiteral("open_probe"));
    QVERIFY(QFile::copy(QStringLiteral(KT5830_OPEN_PROBE), probe_));
    QVERIFY(QFile::setPermissions(
        bin_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                         QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup));
    QVERIFY(QFile::setPermissions(probe_, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                              QFile::ExeOther | QFile::ReadGroup |
                                              QFile::ExeGroup));
    if (const passwd* nobody = ::getpwnam("nobody")) {
        nobodyUid_ = nobody->pw_uid;
        nobodyGid_ = nobody->pw_gid;
    }
}

QStringList OpenFailureTest::runProbe(const QString& device, bool asNobody,
                                      const QStringList& args) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (int n = 1; n <= 25; ++n)
        env.remove(QStringLiteral("KT5830_COM%1").arg(n));
    if (!device.isEmpty())
        env.insert(QStringLiteral("KT5830_COM1"), device);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (asNobody) {
        env.insert(QStringLiteral("HOME"), bin_.path());
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        const uid_t uid = nobodyUid_;
        const gid_t gid = nobodyGid_;
        process.setChildProcessModifier([uid, gid] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(99);
        });
    }
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(bin_.path());
    process.start(probe_, args);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning().noquote() << "probe failed:" << process.exitCode()
                             << process.readAllStandardError();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput())
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

Probe OpenFailureTest::probeWindow(const QString& device, bool asNobody, const QStringList& args) {
    QStringList lines = runProbe(device, asNobody, args);
    Probe result;
    result.ran = !lines.isEmpty();
    if (result.ran)
        result.open = lines.takeLast() == QLatin1String("open");
    result.boxes = lines;
    return result;
}

void OpenFailureTest::reasons_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<bool>("asNobody");
    QTest::addColumn<bool>("opens");
    // What the shown text must contain and must not; %dev, %lock and %pid
    // stand for the device, its lock file and the process behind it.
    QTest::addColumn<QStringList>("mentions");
    QTest::addColumn<QStringList>("never");

    const QStringList notBusy{QStringLiteral("占用：它持有")};
    QTest::newRow("missing") << Setup::Missing << false << false
                             << QStringList{"找不到设备 /dev/kt5830-none"} << notBusy;
    QTest::newRow("no serial port")
        << Setup::NoPort << false << false
        << QStringList{"COM1 没有对应的串口设备", "没有找到任何串口", "USB 转串口转换器",
                       "端口列表中每一项的提示", "README"}
        << notBusy;
    QTest::newRow("permission, dialout group")
        << Setup::DialoutGroup << true << false
        << QStringList{"没有权限打开 %dev", "加入 dialout 组", "usermod -aG dialout"} << notBusy;
    QTest::newRow("permission, root's group")
        << Setup::RootOnly << true << false
        << QStringList{"没有权限打开 %dev", "root:root", "0600", "sudo chmod a+rw %dev"}
        << (notBusy + QStringList{"usermod", "加入 root 组"});
    // Qt takes over a lock whose process is gone, when it may remove it.
    QTest::newRow("stale lock of a dead process")
        << Setup::DeadProcessLock << false << true << QStringList{} << QStringList{};
    QTest::newRow("lock of another user")
        << Setup::OtherUsersLock << true << false
        << QStringList{"%lock", "已经结束的进程 %pid", "文件属于用户 root", "sudo rm %lock"}
        << notBusy;
    QTest::newRow("busy") << Setup::Busy << false << false
                          << QStringList{"%dev 已被 test_open_failures（进程 %pid）占用", "%lock"}
                          << QStringList{};
    QTest::newRow("held without lock")
        << Setup::HeldWithoutLock << false << true
        << QStringList{"%dev 同时被其他程序打开着", "sleep（进程 %pid"} << QStringList{};
}

void OpenFailureTest::reasons() {
    QFETCH(Setup, setup);
    QFETCH(bool, asNobody);
    QFETCH(bool, opens);
    QFETCH(QStringList, mentions);
    QFETCH(QStringList, never);
    if (asNobody && (!root() || nobodyUid_ == 0))
        QSKIP("needs root to run the window as the user nobody");

    Pty device;
    QString path = device.path();
    const QByteArray native = QFile::encodeName(path);
    QString lock;
    qint64 pid = 0;
    SerialComm holder; // the other program of "busy"
    QProcess sleeper;  // the other program of "held without lock"

    switch (setup) {
    case Setup::Missing:
        path = QStringLiteral("/dev/kt5830-none");
        break;
    case Setup::NoPort:
        path.clear();
        break;
    case Setup::DialoutGroup: {
        const group* dialout = ::getgrnam("dialout");
        if (!dialout)
            QSKIP("no dialout group on this system");
        QCOMPARE(::chown(native.constData(), 0, dialout->gr_gid), 0);
        QCOMPARE(::chmod(native.constData(), 0660), 0);
        break;
    }
    case Setup::RootOnly:
        QCOMPARE(::chown(native.constData(), 0, 0), 0);
        QCOMPARE(::chmod(native.constData(), 0600), 0);
        break;
    case Setup::DeadProcessLock:
    case Setup::OtherUsersLock: {
        QCOMPARE(::chmod(native.constData(), 0666), 0);
        // The lock file the probe's user will look for, left by a tool that
        // crashed: this test's file (root's, in the other user's row) naming
        // a process that has ended.
        lock = runProbe(path, asNobody, {QStringLiteral("lockpath")}).value(0);
        QVERIFY(!lock.isEmpty());
        if (asNobody) {
            struct stat folder {};
            const QByteArray dir = QFile::encodeName(QFileInfo(lock).absolutePath());
            QCOMPARE(::stat(dir.constData(), &folder), 0);
            if ((folder.st_mode & S_ISVTX) == 0 || folder.st_uid == nobodyUid_)
                QSKIP("the lock directory lets the user remove others' files");
        }
        pid = deadPid();
        QFile file(lock);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::number(pid) + "\nkt5830-tool\n" +
                   QSysInfo::machineHostName().toUtf8() + "\n");
        file.close();
        break;
    }
    case Setup::Busy:
        qputenv("KT5830_COM9", native);
        QVERIFY(holder.setCommPort(9));
        QVERIFY2(holder.setPortOpen(true), qPrintable(holder.lastError()));
        qunsetenv("KT5830_COM9");
        lock = SerialLockFilePath(path);
        pid = QCoreApplication::applicationPid();
        break;
    case Setup::HeldWithoutLock:
        sleeper.start(QStringLiteral("sh"),
                      {QStringLiteral("-c"), QStringLiteral("exec sleep 60 <>\"$0\""), path});
        QVERIFY(sleeper.waitForStarted());
        pid = sleeper.processId();
        // sh opens the device, then becomes sleep.
        QTRY_VERIFY(QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid))
                        .symLinkTarget()
                        .endsWith(QLatin1String("/sleep")));
        break;
    }

    const Probe probe = probeWindow(path, asNobody,
                                    setup == Setup::NoPort ? QStringList{QStringLiteral("noports")}
                                                           : QStringList{});
    if (!lock.isEmpty() && setup != Setup::Busy)
        QFile::remove(lock);
    if (sleeper.state() != QProcess::NotRunning) {
        sleeper.kill();
        sleeper.waitForFinished();
    }
    QVERIFY(probe.ran);
    QCOMPARE(probe.open, opens);
    const QString shown = probe.boxes.join(QLatin1Char('\n'));
    if (!opens) {
        // The open button's box, with the reason as its informative text.
        QVERIFY2(probe.boxes.size() == 1, qPrintable(shown));
        QVERIFY(shown.startsWith(QStringLiteral("串口已打开或被占用！|")));
    } else if (mentions.isEmpty()) {
        QVERIFY2(probe.boxes.isEmpty(), qPrintable(shown));
    } else {
        // Warned once, though the port was opened twice.
        QVERIFY2(probe.boxes.size() == 1, qPrintable(shown));
    }
    for (QString text : mentions) {
        text.replace(QLatin1String("%dev"), path)
            .replace(QLatin1String("%lock"), lock)
            .replace(QLatin1String("%pid"), QString::number(pid));
        QVERIFY2(shown.contains(text), qPrintable(text + QStringLiteral(" not in: ") + shown));
    }
    for (const QString& text : never)
        QVERIFY2(!shown.contains(text), qPrintable(text + QStringLiteral(" in: ") + shown));
}

void OpenFailureTest::otherProgramsLocks_data() {
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<Holder>("holder");
    QTest::addColumn<bool>("asNobody");
    // What the refusal must say (%dev, %lock and %pid as in reasons());
    // empty: the port opens, the stale lock taken over.
    QTest::addColumn<QStringList>("mentions");

    const QStringList opens;
    const QStringList held{"%dev 已被 sleep（进程 %pid）占用", "%lock"};
    const QStringList heldByRoot{"%dev 已被 sleep（进程 %pid，用户 root）占用", "%lock"};
    const QStringList elsewhere{
        "%dev 已被另一台计算机 kt5830-elsewhere 上的 sleep（进程 %pid）占用", "rm %lock"};
    const QStringList unreadable{"%dev 的锁文件 %lock", "读不出是谁留下的", "rm %lock"};
    const auto row = [](const char* name, Layout layout, Holder holder, bool asNobody,
                        const QStringList& mentions) {
        QTest::newRow(name) << layout << holder << asNobody << mentions;
    };
    // clang-format off
    row("UUCP, alive", Layout::Uucp, Holder::Alive, false, held);
    row("minicom, alive", Layout::Minicom, Holder::Alive, false, held);
    row("bare pid, alive", Layout::BarePid, Holder::Alive, false, held);
    row("pid line, alive", Layout::PidLine, Holder::Alive, false, held);
    row("binary pid, alive", Layout::Binary, Holder::Alive, false, held);
    row("Qt's three lines, alive", Layout::QtThreeLines, Holder::Alive, false, held);
    row("QLockFile, alive", Layout::QLockFile, Holder::Alive, false, held);
    row("UUCP, alive as another user", Layout::Uucp, Holder::OtherUser, true, heldByRoot);
    row("QLockFile, alive as another user", Layout::QLockFile, Holder::OtherUser, true, heldByRoot);
    row("UUCP, ended", Layout::Uucp, Holder::Ended, false, opens);
    row("minicom, ended", Layout::Minicom, Holder::Ended, false, opens);
    row("bare pid, ended", Layout::BarePid, Holder::Ended, false, opens);
    row("pid line, ended", Layout::PidLine, Holder::Ended, false, opens);
    row("binary pid, ended", Layout::Binary, Holder::Ended, false, opens);
    row("Qt's three lines, ended", Layout::QtThreeLines, Holder::Ended, false, opens);
    row("QLockFile, ended", Layout::QLockFile, Holder::Ended, false, opens);
    row("Qt's three lines, another host", Layout::QtThreeLines, Holder::OtherHost, false, elsewhere);
    row("QLockFile, another host", Layout::QLockFile, Holder::OtherHost, false, elsewhere);
    row("empty", Layout::Empty, Holder::None, false, unreadable);
    row("no pid in it", Layout::Garbage, Holder::None, false, unreadable);
    row("not readable by the user", Layout::Private, Holder::Alive, true, QStringList{"%lock", "读不出是谁留下的", "sudo rm %lock"});
    row("dangling symbolic link", Layout::DanglingLink, Holder::None, false, QStringList{"%dev 的锁文件 %lock", "符号链接", "rm %lock"});
    // clang-format on
}

// Every lock another program may have left: the window refuses the port
// while the holder may still run, however old the lock, and names it; the
// lock file is exactly as it was once the window has gone. A lock whose
// process has ended is taken over at once, whatever its layout, and removed
// with the window.
void OpenFailureTest::otherProgramsLocks() {
    QFETCH(Layout, layout);
    QFETCH(Holder, holder);
    QFETCH(bool, asNobody);
    QFETCH(QStringList, mentions);
    if (asNobody && (!root() || nobodyUid_ == 0))
        QSKIP("needs root to run the window as the user nobody");

    Pty device;
    const QString path = device.path();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0666), 0);
    const QString lock = runProbe(path, asNobody, {QStringLiteral("lockpath")}).value(0);
    QVERIFY(!lock.isEmpty());
    const QByteArray native = QFile::encodeName(lock);
    auto cleanUp = qScopeGuard([&] { ::unlink(native.constData()); });

    Sleeper sleeper;
    QVERIFY(sleeper.pid() > 0);
    const qint64 pid =
        holder == Holder::Ended || holder == Holder::OtherHost ? deadPid() : sleeper.pid();
    if (layout == Layout::DanglingLink) {
        QVERIFY(QFile::link(QStringLiteral("/nonexistent/kt5830-lock"), lock));
    } else {
        QFile file(lock);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(lockText(layout, pid, holder));
        file.close();
        QVERIFY(file.setPermissions(layout == Layout::Private
                                        ? QFile::ReadOwner | QFile::WriteOwner
                                        : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                              QFile::ReadOther));
        // Qt's own rule breaks any lock older than 30 seconds and keeps a
        // fresh one it cannot read: an ended holder's lock is fresh, the others old.
        const timeval anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        if (holder != Holder::Ended)
            QCOMPARE(::utimes(native.constData(), anHourAgo), 0);
    }
    const LockFileState before = lockFileState(lock);

    const Probe probe = probeWindow(path, asNobody, {});
    QVERIFY(probe.ran);
    const QString shown = probe.boxes.join(QLatin1Char('\n'));
    if (mentions.isEmpty()) {
        QVERIFY2(probe.open && probe.boxes.isEmpty(), qPrintable(shown));
        QVERIFY2(!lockFileState(lock).exists, "the window left its own lock behind");
        return;
    }
    QVERIFY(!probe.open);
    QVERIFY2(probe.boxes.size() == 1, qPrintable(shown));
    QVERIFY(shown.startsWith(QStringLiteral("串口已打开或被占用！|")));
    for (QString text : mentions) {
        text.replace(QLatin1String("%dev"), path)
            .replace(QLatin1String("%lock"), lock)
            .replace(QLatin1String("%pid"), QString::number(pid));
        QVERIFY2(shown.contains(text), qPrintable(text + QStringLiteral(" not in: ") + shown));
    }
    QVERIFY2(lockFileState(lock) == before, "the lock file changed");
}

void OpenFailureTest::lockWrittenOverIsKept_data() {
    QTest::addColumn<bool>("quit"); // false: the close button
    QTest::newRow("close button") << false;
    QTest::newRow("window closed") << true;
}

// Another program broke the window's lock while the port was open (Qt's rule
// does so after 30 seconds) and wrote its own: closing the port, or the
// window, leaves that program's lock in place.
void OpenFailureTest::lockWrittenOverIsKept() {
    QFETCH(bool, quit);
    PtyDevice line;
    Sleeper other;
    const QString lock = SerialLockFilePath(LinePath(line.device.path()));
    auto cleanUp = qScopeGuard([&] { QFile::remove(lock); });
    auto t = std::make_unique<ToolWindow>(line.device.path());
    QVERIFY(t->w().MSComm1.portOpen());
    QVERIFY(QFileInfo::exists(lock));

    QVERIFY(QFile::remove(lock));
    QFile file(lock);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(lockText(Layout::Uucp, other.pid(), Holder::Alive));
    file.close();
    const LockFileState written = lockFileState(lock);

    if (quit) {
        t.reset();
    } else {
        t->w().Command1_Click();
        QVERIFY(!t->w().MSComm1.portOpen());
    }
    QVERIFY2(lockFileState(lock) == written, "the other program's lock is gone or changed");
    if (!quit) {
        // And it holds: the port is refused, with the program named.
        t->w().cmdCom_Click();
        QVERIFY(!t->w().MSComm1.portOpen());
        QVERIFY2(t->messages.shown.last().detail.contains(
                     QStringLiteral("sleep（进程 %1）").arg(other.pid())),
                 qPrintable(t->messages.shown.last().detail));
        t.reset();
        QVERIFY(lockFileState(lock) == written);
    }
}

QTEST_MAIN(OpenFailureTest)
#include "test_open_failures.moc"
