// SPDX-License-Identifier: GPL-3.0-or-later
// Leaving the line as the tool found it, and not taking lines it must not
// have: a tool stopped by a signal closes its port like a clean close; bytes
// that waited before the open are not taken for replies; a device that stops
// reading gets no stale burst; another session's terminal and /dev/ptmx are
// refused, a long path is not; a device that vanishes while idle turns the
// lamp red.

#include "support/Processes.h"
#include "support/Pty.h"
#include "support/Simulator.h"
#include "support/Wait.h"
#include "support/WindowFixture.h"

#include "serial/SerialComm.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace kt5830;

namespace {

// The lock files QSerialPort may have made for the device, wherever it puts them.
QStringList lockFiles(const QString& path) {
    QString name = path.startsWith(QLatin1String("/dev/")) ? path.mid(5) : path;
    name.replace(u'/', u'_');
    QStringList found;
    for (const char* dir : {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp",
                            "/tmp", "/var/tmp", "/var/lock/lockdev", "/run/lock"}) {
        const QString file = QString::fromLatin1(dir) + QStringLiteral("/LCK..") + name;
        if (QFileInfo::exists(file))
            found << file;
    }
    found << QDir::tempPath() + QStringLiteral("/LCK..") + name;
    if (!QFileInfo::exists(found.last()))
        found.removeLast();
    return found;
}

// Whether the line is in exclusive mode, seen through an open of our own
// (refused while exclusive, unless the user may override it).
bool exclusive(const QString& path) {
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return errno == EBUSY;
    int on = 0;
    const int result = ::ioctl(fd, TIOCGEXCL, &on);
    ::close(fd);
    return result == 0 && on != 0;
}

speed_t speed(const Pty& device) {
    const termios t = device.lineSettings();
    return ::cfgetospeed(&t);
}

// A login session on the pseudo-terminal: a session leader that has it as
// its controlling terminal, as a shell in a terminal window has.
class Session {
public:
    explicit Session(const QString& path) {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        const QByteArray device = path.toLocal8Bit();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::setsid();
            const int fd = ::open(device.constData(), O_RDWR);
            const char ok = fd >= 0 && ::ioctl(fd, TIOCSCTTY, 0) == 0 ? 'y' : 'n';
            (void)!::write(ready[1], &ok, 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        pollfd wait{ready[0], POLLIN, 0};
        char ok = 'n';
        if (pid_ > 0 && ::poll(&wait, 1, 5000) == 1)
            (void)!::read(ready[0], &ok, 1);
        ::close(ready[0]);
        started_ = ok == 'y';
    }
    ~Session() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return started_; }

private:
    pid_t pid_ = -1;
    bool started_ = false;
};

// The comm control on its own, COM1 mapped to `path`: whether it opens.
struct Opening {
    bool opened;
    QString error;
};
Opening openAt(const QString& path) {
    qputenv("KT5830_COM1", path.toLocal8Bit());
    SerialComm comm;
    comm.setCommPort(1);
    const bool opened = comm.setPortOpen(true);
    return Opening{opened, comm.lastError()};
}

} // namespace

class TestLine : public QObject {
    Q_OBJECT
private slots:
    void signalClosesThePort_data();
    void signalClosesThePort();
    void inputBeforeTheOpenIsDiscarded_data();
    void inputBeforeTheOpenIsDiscarded();
    void outputIsBounded();
    void devicesRefusedOrOpened_data();
    void devicesRefusedOrOpened();
    void anotherSessionsTerminalIsRefused();
    void vanishedWhileIdleShowsRed();
};

// The tool ended by a signal (kill, Ctrl+C, a logout) closes its port as a
// clean close does: the line's own settings back, no exclusive mode, no lock.
// Also while the start-up's box is open (another program has the line open
// too, and the tool says so before its window shows): the signal ends the
// tool there, not only the box.
void TestLine::signalClosesThePort_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("startupBox");
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGINT") << int(SIGINT) << false;
    QTest::newRow("SIGHUP") << int(SIGHUP) << false;
    QTest::newRow("SIGTERM in the start-up box") << int(SIGTERM) << true;
    QTest::newRow("SIGINT in the start-up box") << int(SIGINT) << true;
    QTest::newRow("SIGHUP in the start-up box") << int(SIGHUP) << true;
}

void TestLine::signalClosesThePort() {
    QFETCH(int, signal);
    QFETCH(bool, startupBox);
    Pty device;
    const speed_t before = speed(device);
    QVERIFY(before != B9600);

    QProcess holder;
    auto stopHolder = qScopeGuard([&] {
        holder.kill();
        holder.waitForFinished(5000);
    });
    if (startupBox) {
        holder.setStandardInputFile(device.path());
        holder.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        QVERIFY(holder.waitForStarted(5000));
        QVERIFY(waitFor([&] { return HoldsOpen(holder.processId(), device.path()); }));
    }

    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KT5830_COM1"), device.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    tool.setProcessEnvironment(env);
    // As a terminal starts it: the signals at their defaults, whatever this
    // test was started with (nohup ignores SIGHUP).
    tool.setChildProcessModifier([] {
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (const int s : {SIGTERM, SIGINT, SIGHUP})
            ::signal(s, SIG_DFL);
    });
    tool.start(QStringLiteral(KT5830_TOOL), QStringList{});
    QVERIFY(tool.waitForStarted(5000));
    auto stop = qScopeGuard([&] {
        tool.kill();
        tool.waitForFinished(5000);
    });
    QVERIFY2(waitFor([&] { return HoldsOpen(tool.processId(), device.path()); }, 20000),
             "the tool did not open the port");
    QVERIFY(waitFor([&] { return speed(device) == B9600; }));
    QVERIFY(!lockFiles(device.path()).isEmpty());
    QVERIFY(exclusive(device.path()));

    ::kill(pid_t(tool.processId()), signal);
    QVERIFY(tool.waitForFinished(10000));
    QCOMPARE(speed(device), before);
    QVERIFY(!exclusive(device.path()));
    QCOMPARE(lockFiles(device.path()), QStringList());
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
}

// Bytes already on the line when the port opens (a previous master's unread
// replies) raise no event and do not hold back the first query.
void TestLine::inputBeforeTheOpenIsDiscarded_data() {
    QTest::addColumn<int>("waiting");
    QTest::newRow("30 bytes") << 30;
    QTest::newRow("40 KB, as much of it as the line holds") << 40 * 1024;
}

void TestLine::inputBeforeTheOpenIsDiscarded() {
    QFETCH(int, waiting);
    PtyDevice line;
    line.device.write(QByteArray(waiting, '\x55'));
    QVERIFY(line.device.reachTool(1));
    ToolWindow t(line.device.path());
    QVERIFY(t.w().MSComm1.portOpen());

    // Gone from the line at the open; the event loop's look at the line
    // finds nothing to take in.
    QCOMPARE(line.device.waitingForTool(), 0);
    QVERIFY(drainQueued());
    QCOMPARE(t.traffic->received, QByteArray());
    QCOMPARE(t.w().state.RecvCount, 0);
    QCOMPARE(t.ui().lblErrCounter->text(), QStringLiteral("0"));
    t.w().comDoOnce_Click();
    QCOMPARE(line.device.read(8), QueryFrame);
    QVERIFY(t.messages.shown.isEmpty());
}

// A device that stops reading: requests that do not fit the control's 512
// bytes are not queued, each raises one transmit-full event, counted like
// any event; when the device reads again it gets at most 512 bytes of them.
void TestLine::outputIsBounded() {
    WindowFixture f;
    auto* comm = dynamic_cast<SerialComm*>(&f.w().MSComm1);
    QVERIFY(comm);
    QList<int> events;
    connect(comm, &CommControl::OnComm, this, [&] { events << comm->commEvent(); });
    int written = 0;
    connect(&f.w().session, &QuerySession::requestWritten, this, [&] { ++written; });

    const qsizetype filler = f.device.clog();
    QVERIFY(filler > 0);
    constexpr int Requests = 3000;
    for (int i = 0; i < Requests; ++i) {
        f.w().comDoOnce_Click();
        QCoreApplication::processEvents();
        QVERIFY2(comm->outBufferCount() <= SerialComm::OutBufferSize,
                 qPrintable(QString::number(comm->outBufferCount())));
    }
    QVERIFY(drainQueued()); // the last refusals' events
    QVERIFY(f.messages.shown.isEmpty());
    const int refused = int(events.size());
    QCOMPARE(events, QList<int>(refused, CommEventCode::TxFull));
    QCOMPARE(f.w().state.RecvCount, refused);
    const int queued = Requests - refused;
    QVERIFY2(queued * 8 <= SerialComm::OutBufferSize, qPrintable(QString::number(queued)));
    // Only the queued ones are told as written; the last was refused, and the
    // lamp says nothing is on its way.
    QCOMPARE(written, queued);
    QCOMPARE(f.w().lamp->front(), Lamp::NotConnected);

    QByteArray line;
    QVERIFY(waitFor([&] {
        line += f.device.readNow();
        return line.size() >= filler + queued * 8;
    }));
    line += f.device.settle();
    QCOMPARE(line.left(filler), QByteArray(filler, '\xEE'));
    QCOMPARE(line.mid(filler), QueryFrame.repeated(queued));

    // The line works again.
    QCOMPARE(f.query(), QueryFrame);
}

// What the control opens: a pseudo-terminal a program serves (this test,
// socat, the simulator), also under a long path; not /dev/ptmx, which opens
// a new pseudo-terminal nobody serves.
void TestLine::devicesRefusedOrOpened_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("a pseudo-terminal a program serves opens") << "pty";
    QTest::newRow("socat's pseudo-terminal, through its link, opens") << "socat";
    QTest::newRow("the simulator's pseudo-terminal opens") << "simulator";
    QTest::newRow("a long symbolic link to it opens") << "long link";
    QTest::newRow("a long path that is the device itself gives that reason") << "long node";
    QTest::newRow("/dev/ptmx is refused") << "ptmx";
    QTest::newRow("the system console is refused") << "/dev/console";
    QTest::newRow("a virtual console is refused") << "/dev/tty1";
}

void TestLine::devicesRefusedOrOpened() {
    QFETCH(QString, kind);
    Pty device;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString deep = dir.path() + u'/' + QString(200, u'd');
    QVERIFY(QDir().mkpath(deep));
    const QString longPath = deep + u'/' + QString(100, u'p');

    QString path = device.path();
    if (kind == u"long link") {
        QVERIFY(QFile::link(device.path(), longPath));
        path = longPath;
    } else if (kind == u"long node") {
        struct stat st {};
        QCOMPARE(::stat(device.path().toLocal8Bit().constData(), &st), 0);
        if (::mknod(longPath.toLocal8Bit().constData(), S_IFCHR | 0600, st.st_rdev) != 0)
            QSKIP("no device nodes can be made here");
        path = longPath;
    } else if (kind == u"ptmx") {
        path = QStringLiteral("/dev/ptmx");
    } else if (kind.startsWith(u'/')) {
        if (!QFileInfo::exists(kind))
            QSKIP("no such console here");
        path = kind;
    }

    QProcess socat;
    auto stopSocat = qScopeGuard([&] {
        socat.kill();
        socat.waitForFinished(5000);
    });
    Simulator simulator;
    if (kind == u"socat") {
        path = dir.path() + QStringLiteral("/line");
        socat.start(QStringLiteral("socat"),
                    {QStringLiteral("pty,rawer,link=") + path, QStringLiteral("-")});
        QVERIFY2(socat.waitForStarted(5000), "socat did not start");
        QVERIFY(waitFor([&] { return QFileInfo::exists(path); }));
    } else if (kind == u"simulator") {
        path = simulator.start({});
        QVERIFY(!path.isEmpty());
    }

    const Opening opening = openAt(path);
    if (kind == u"pty" || kind == u"long link" || kind == u"socat" || kind == u"simulator") {
        QVERIFY2(opening.opened, qPrintable(opening.error));
        return;
    }
    QVERIFY(!opening.opened);
    QVERIFY2(opening.error.contains(path), qPrintable(opening.error));
    QVERIFY2(!opening.error.contains(QStringLiteral("占用")), qPrintable(opening.error));
    if (kind == u"long node")
        QVERIFY2(opening.error.contains(QStringLiteral("太长")), qPrintable(opening.error));
    if (kind.startsWith(u'/'))
        QVERIFY2(opening.error.contains(QStringLiteral("控制台")), qPrintable(opening.error));
}

// A pseudo-terminal that is a login session's terminal (terminals reuse
// /dev/pts numbers) is refused and left as it was.
void TestLine::anotherSessionsTerminalIsRefused() {
    Pty device;
    const termios before = device.lineSettings();
    Session session(device.path());
    QVERIFY(session.started());

    const Opening opening = openAt(device.path());
    QVERIFY(!opening.opened);
    QVERIFY2(opening.error.contains(device.path()), qPrintable(opening.error));
    QVERIFY2(opening.error.contains(QStringLiteral("终端")), qPrintable(opening.error));
    const termios after = device.lineSettings();
    QCOMPARE(::cfgetospeed(&after), ::cfgetospeed(&before));
    QCOMPARE(after.c_lflag, before.c_lflag);
}

// The device vanishes while nothing is being sent: the control closes the
// port itself and the window shows red, without a message.
void TestLine::vanishedWhileIdleShowsRed() {
    WindowFixture f;
    f.w().cmdCom_Click();
    QCOMPARE(f.w().lamp->front(), Lamp::Connected);
    const int events = f.w().state.RecvCount;

    f.device.vanish();
    QVERIFY(waitFor([&] { return !f.w().MSComm1.portOpen(); }));
    QVERIFY(waitFor([&] { return f.w().state.RecvCount > events; }));
    QCOMPARE(f.w().lamp->front(), Lamp::NotConnected);
    QVERIFY(f.messages.shown.isEmpty());
}

QTEST_MAIN(TestLine)
#include "test_line.moc"
