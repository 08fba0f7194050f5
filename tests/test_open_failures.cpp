// Why the port would not open, as the window tells it: the real window (the
// open probe, a program of its own so it can run as another user) opens a
// pseudo-terminal set up for each reason, and its boxes must name that reason.
// The rows that need an unprivileged user run the probe as "nobody" and are
// skipped when this test is not run as root.

#include "support/Pty.h"

#include "serial/OpenFailure.h"
#include "serial/SerialComm.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

} // namespace

class OpenFailureTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void reasons_data();
    void reasons();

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

    const QStringList notBusy{QStringLiteral("已被其他程序占用")};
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
                          << QStringList{"%dev 已被其他程序占用", "进程 %pid", "%lock"}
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

QTEST_MAIN(OpenFailureTest)
#include "test_open_failures.moc"
