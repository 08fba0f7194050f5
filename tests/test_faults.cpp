// SPDX-License-Identifier: GPL-3.0-or-later
// The faults a serial line really has, through the real window: the device
// vanishing while polling at 50 ms and coming back, a flood of random bytes,
// replies split, lost, with a bad CRC or answering with an exception (from
// kt5830-sim's fault options), and the port held by another program. In every
// case the tool keeps running, shows at most one box at a time, leaves the
// lamp and PortReady where the window's rules put them, and polls again after
// "循环" or a port selection.

#include "support/Processes.h"
#include "support/Responder.h"
#include "support/Simulator.h"
#include "support/TickCounter.h"
#include "support/WindowFixture.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace {

const QString PortClosed = QStringLiteral("打开串口出错，请确定串口是否已被占用");
const QString PortBusy = QStringLiteral("串口已打开或被占用！");

int number(const QLabel* label) {
    return ToolWindow::number(label);
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Every event of the comm control, seen after the window has handled it.
struct EventLog {
    QList<int> codes;
    qsizetype longestReply = 0; // bytes, from the received text
    QMetaObject::Connection link;
    explicit EventLog(frmMain& w) {
        link = QObject::connect(&w.MSComm1, &CommControl::OnComm, [this, &w] {
            codes << w.MSComm1.commEvent();
            if (codes.last() == CommEventCode::Receive)
                longestReply = std::max(longestReply, w.ui.txtState->toPlainText().size() / 3);
        });
    }
    ~EventLog() { QObject::disconnect(link); }
    qsizetype count(int code) const { return codes.count(code); }
    qsizetype others() const { return codes.size() - count(CommEventCode::Receive); }
};

void startPolling(frmMain& w, const QString& interval) {
    w.ui.txtTimerSet->setText(interval);
    w.cmdOneM_Click();
}

// Keeps this process's descriptors (the device's own end of the line among
// them) out of the programs it starts, so what a child holds is its own.
void closeOnExec() {
    for (const QString& fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System)) {
        bool ok = false;
        const int n = fd.toInt(&ok);
        if (ok && n > 2)
            ::fcntl(n, F_SETFD, ::fcntl(n, F_GETFD) | FD_CLOEXEC);
    }
}

// Clears the exclusive mode a program left on the line (Qt takes it on
// every open). A real device drops it at its last close; the pseudo-terminal
// stays open on this side, so this process clears it through its own end.
void releaseExclusive(const QString& path) {
    const QString fds = QStringLiteral("/proc/self/fd");
    for (const QString& fd : QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        if (QFileInfo(fds + u'/' + fd).symLinkTarget() == path)
            ::ioctl(fd.toInt(), TIOCNXCL);
    }
}

enum class Holder { ToolInstance, ExclusiveOpen };

// Runs one case of this test again in a copy of it as the user nobody, for
// what root is exempt from; fails with the copy's report, or skips when
// there is no such user.
void RunAsNobody(const QString& testCase) {
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody || nobody->pw_uid == 0)
        QSKIP("no unprivileged user nobody to run the case as");
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    // Where that user may run it: the build tree may be closed to others.
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    const QString copy = bin.filePath(QStringLiteral("test_faults"));
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
    const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(bin.path(), open));
    QVERIFY(QFile::setPermissions(copy, open));

    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), bin.path());
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    run.setProcessEnvironment(env);
    run.setWorkingDirectory(bin.path());
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.setChildProcessModifier([uid, gid] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(99);
    });
    run.start(copy, {testCase});
    QVERIFY(run.waitForStarted(10000));
    QVERIFY(run.waitForFinished(120000));
    const QByteArray report = run.readAll();
    QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, report.constData());
    // The case ran there, and did not skip.
    QVERIFY2(report.contains("PASS   : TestFaults::" + testCase.section(u':', 0, 0).toUtf8()) &&
                 !report.contains("SKIP   :"),
             report.constData());
}

} // namespace

Q_DECLARE_METATYPE(Holder)

class TestFaults : public QObject {
    Q_OBJECT
private slots:
    void deviceVanishesWhilePolling_data();
    void deviceVanishesWhilePolling();
    void floodWhilePolling_data();
    void floodWhilePolling();
    void inputDiscardedAsItArrives();
    void simulatorFaults_data();
    void simulatorFaults();
    void portHeldByAnotherProgram_data();
    void portHeldByAnotherProgram();
};

// The adapter is pulled while "循环" runs at 50 ms, with the user slow to
// close the box: one event, one box, red, PortReady false, silent ticks and
// an idle CPU; then the device is back and polling resumes.
void TestFaults::deviceVanishesWhilePolling_data() {
    QTest::addColumn<bool>("bySelection"); // else the open button, then "循环"
    QTest::newRow("port selected again") << true;
    QTest::newRow("open button, then 循环") << false;
}

void TestFaults::deviceVanishesWhilePolling() {
    QFETCH(bool, bySelection);
    WindowFixture f;
    Responder device(f.device);
    EventLog events(f.w());
    TickCounter ticks(f.w().Timer2);
    startPolling(f.w(), QStringLiteral("50"));
    QVERIFY(waitFor([&] { return device.requests >= 5 && f.w().state.RecvCount >= 5; }));
    QCOMPARE(f.ui().txtValue_0->text(), QStringLiteral("25.00"));

    // The user takes six poll intervals to press OK; the event loop runs
    // meanwhile (the tick that opened the box does not come again inside it).
    f.messages.whileOpen = [] { QVERIFY(timerTurns(50, 6)); };
    f.device.vanish();
    device.pause();
    QVERIFY(waitFor([&] { return !f.w().state.PortReady; }));
    f.messages.whileOpen = nullptr;

    QCOMPARE(f.messages.texts(), QStringList{PortClosed});
    // Under the fixed text: the device went away, and how to get it back.
    const QString detail = f.messages.shown[0].detail;
    QVERIFY2(detail.contains(f.device.path() + QStringLiteral(" 已断开")), qPrintable(detail));
    QVERIFY2(detail.contains(QStringLiteral("再选一次 COM1")), qPrintable(detail));
    QCOMPARE(f.messages.mostOpenAtOnce, 1);
    QCOMPARE(events.others(), 1); // the vanishing, told once
    QVERIFY(!f.w().MSComm1.portOpen());
    QCOMPARE(f.w().lamp->front(), Lamp::NotConnected);
    QVERIFY(f.w().Timer2.ticking());

    // Twenty silent ticks, a second at 50 ms, cost next to nothing: no error
    // storm, no spin.
    const QString requests = f.ui().lblCounter->text();
    const int ticksBefore = ticks.count;
    const qsizetype eventsBefore = events.codes.size();
    const double cpuBefore = cpuSeconds();
    QVERIFY(waitFor([&] { return ticks.count >= ticksBefore + 20; }));
    const double cpu = cpuSeconds() - cpuBefore;
    QVERIFY2(cpu < 0.5, qPrintable(QStringLiteral("%1 s CPU in 20 ticks").arg(cpu)));
    QCOMPARE(events.codes.size(), eventsBefore);
    QCOMPARE(f.ui().lblCounter->text(), requests);
    QCOMPARE(f.messages.shown.size(), 1);

    // A request written just before the device went can have lost its reply,
    // so from here on every request must be answered, not every one in all.
    const qsizetype receivesBefore = events.count(CommEventCode::Receive);

    // The device is back, at a path of its own.
    f.device.reopen();
    qputenv("KT5830_COM1", f.device.path().toLocal8Bit());
    device.resume();
    const int requestsBefore = device.requests;
    TrafficTally traffic(f.w().MSComm1);
    if (bySelection) {
        f.ui().Combo1->setCurrentIndex(0);
        f.w().Combo1_Click();
    } else {
        f.w().cmdCom_Click();
        QCOMPARE(f.w().lamp->front(), Lamp::Connected);
        QVERIFY(!f.w().state.PortReady);
        const int at = ticks.count;
        QVERIFY(waitFor([&] { return ticks.count >= at + 3; }));
        QCOMPARE(device.requests, requestsBefore);
        startPolling(f.w(), QStringLiteral("50"));
    }
    QVERIFY(f.w().MSComm1.portOpen());
    QVERIFY(f.w().state.PortReady);
    f.ui().txtValue_0->clear();
    QVERIFY(waitFor([&] { return device.requests >= requestsBefore + 5; }));
    QCOMPARE(f.messages.shown.size(), 1);

    f.w().cmdStopOnce_Click();
    QVERIFY(EveryRequestAnswered(device, requestsBefore, traffic));
    QCOMPARE(events.count(CommEventCode::Receive) - receivesBefore,
             traffic.replies(QueryReply.size()).reads);
    QCOMPARE(f.ui().txtValue_0->text(), QStringLiteral("25.00"));
    QCOMPARE(f.w().lamp->front(), Lamp::Connected);
    QCOMPARE(device.wrongFrames, 0);
    QCOMPARE(events.others(), 1);
    QCOMPARE(f.messages.mostOpenAtOnce, 1);
}

// Random bytes at 19200 baud while polling at 50 ms: the line stays open, no
// box, nothing but whole requests goes out, no event hands over more than the
// input buffer holds; "循环" afterwards polls as before.
void TestFaults::floodWhilePolling_data() {
    QTest::addColumn<int>("chunk");    // bytes a write
    QTest::addColumn<int>("chunks");   // writes, one a tick (50 ms)
    QTest::addColumn<bool>("overrun"); // more than the input buffer at once
    QTest::addColumn<bool>("restart"); // "循环" again after each write: the hold-back let go
    QTest::newRow("19200 baud's rate, 2 s") << 96 << 40 << false << false;
    QTest::newRow("bursts beyond the input buffer") << 8192 << 6 << true << true;
}

void TestFaults::floodWhilePolling() {
    QFETCH(int, chunk);
    QFETCH(int, chunks);
    QFETCH(bool, overrun);
    QFETCH(bool, restart);
    WindowFixture f;
    f.ui().Combo2->setCurrentIndex(f.ui().Combo2->findText(QStringLiteral("19200")));
    f.w().Combo2_Click();
    QVERIFY(f.w().MSComm1.portOpen());
    const termios line = f.device.lineSettings();
    QCOMPARE(cfgetospeed(&line), speed_t(B19200));

    EventLog events(f.w());
    TickCounter ticks(f.w().Timer2);
    const auto nextTick = [&] {
        const int at = ticks.count;
        return waitFor([&] { return ticks.count > at; });
    };
    startPolling(f.w(), QStringLiteral("50"));
    QRandomGenerator noise(7);
    QByteArray sent;
    for (int i = 0; i < chunks; ++i) {
        QByteArray bytes(chunk, Qt::Uninitialized);
        for (char& b : bytes)
            b = static_cast<char>(noise.bounded(256));
        f.device.write(bytes);
        QVERIFY(nextTick());
        if (restart) {
            // The events of a burst outnumber the requests, so the query holds
            // back until polling starts again; then requests go out between bursts.
            startPolling(f.w(), QStringLiteral("50"));
            QVERIFY(nextTick());
        }
        sent += f.device.readNow();
    }
    sent += f.device.settle();
    QVERIFY(sent.size() >= 8 * chunks / 2); // requests did go out, so their framing was checked

    QVERIFY(f.messages.shown.isEmpty());
    QVERIFY(f.w().MSComm1.portOpen());
    QVERIFY(f.w().state.PortReady);
    QVERIFY(f.w().Timer2.ticking());
    QCOMPARE(sent.size() % 8, 0);
    QCOMPARE(sent, QueryFrame.repeated(sent.size() / 8));
    QVERIFY(events.count(CommEventCode::Receive) > 0);
    QVERIFY(events.longestReply <= 1024);
    QCOMPARE(events.others(), events.count(CommEventCode::Overrun));
    QCOMPARE(events.count(CommEventCode::Overrun) > 0, overrun);

    // The flood is over; a new start polls the device as before.
    Responder device(f.device);
    TrafficTally traffic(f.w().MSComm1);
    startPolling(f.w(), QStringLiteral("50"));
    QVERIFY(waitFor([&] { return device.requests >= 5; }));
    f.w().cmdStopOnce_Click();
    QVERIFY(EveryRequestAnswered(device, 0, traffic));
    QCOMPARE(f.ui().txtValue_0->text(), QStringLiteral("25.00"));
    QCOMPARE(f.w().lamp->front(), Lamp::Connected);
    QCOMPARE(device.wrongFrames, 0);
    QVERIFY(f.messages.shown.isEmpty());
}

// A request goes out (or the input is discarded) just as stray bytes arrive:
// the discard empties the line between the wakeup for those bytes and their
// read, so the read finds nothing. That is no fault of the device: the port
// stays open and keeps receiving.
void TestFaults::inputDiscardedAsItArrives() {
    WindowFixture f;
    EventLog events(f.w());
    for (int i = 0; i < 50; ++i) {
        f.device.write(Hex("55 AA 55"));
        // Runs in the same pass of the event loop as the wakeup for the bytes.
        QMetaObject::invokeMethod(
            &f.w(),
            [&] {
                if (i % 2)
                    f.w().comDoOnce_Click();
                else
                    f.w().MSComm1.discardInput();
            },
            Qt::QueuedConnection);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // A request asked for while stray bytes came goes once the line is
    // quiet; the device answers only what it has heard.
    QTRY_VERIFY_WITH_TIMEOUT(!f.w().session.line().waiting(), 10000);
    f.device.settle();
    QCOMPARE(events.others(), 0);
    QVERIFY(f.w().MSComm1.portOpen());
    QVERIFY(f.messages.shown.isEmpty());

    // Still receiving: the last request's reply is taken in and decoded.
    f.reply(QueryReply);
    QCOMPARE(f.ui().txtValue_0->text(), QStringLiteral("25.00"));
    QCOMPARE(f.w().lamp->front(), Lamp::Connected);
    QVERIFY(f.messages.shown.isEmpty());
}

// Receive events expected from a run, when not an exact number.
constexpr int EachRequest = -1;
constexpr int AtMostEach = -2;
constexpr int AnyLamp = -1;

struct SimFault {
    const char* name;
    QStringList options; // of kt5830-sim, besides --steady and a fixed seed
    const char* startId; // txtStartID and txtDataLength during the run
    const char* dataLength;
    int events;         // receive events: an exact number or one of the two above
    const char* value0; // txtValue(0) at the end; nullptr: any
    const char* state;  // txtState at the end begins with this; nullptr: any
    int lamp;           // Lamp at the end, or AnyLamp
};

// "循环" against the simulator with its faults switched on. The tool never
// complains and never stops asking; what the window shows follows its rules
// (only a whole answer reaches the value boxes, a reply shorter than asked
// raises no event).
void TestFaults::simulatorFaults_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("startId");
    QTest::addColumn<QString>("dataLength");
    QTest::addColumn<int>("events");
    QTest::addColumn<QString>("value0");
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("lamp");
    const char* const reply = " 01 03 0A 09 C4 00 64 00 1E 00 00 25 80";
    const int green = int(Lamp::Connected), yellow = int(Lamp::Yellow);
    const QStringList noise = {"--noise", "100"};
    const QStringList everything = {"--drop", "30", "--bad-crc", "30", "--noise", "30", "--split"};
    const SimFault rows[] = {
        {"split replies", {"--split"}, "0", "5", EachRequest, "25.00", reply, green},
        {"silent", {"--drop", "100"}, "0", "5", 0, "0", "", yellow},
        {"bad CRC", {"--bad-crc", "100"}, "0", "5", EachRequest, "0", reply, green},
        {"noise before replies", noise, "0", "5", AtMostEach, "0", nullptr, AnyLamp},
        // A read of no registers: the 5-byte exception reply meets the threshold.
        {"exception, no registers asked", {}, "0", "0", EachRequest, nullptr, " 01 83 03", green},
        // Shorter than the 15 bytes asked for: no event, yellow stays.
        {"exception, outside the map", {}, "8", "5", 0, "0", "", yellow},
        {"all faults at once", everything, "0", "5", AtMostEach, nullptr, nullptr, AnyLamp},
    };
    for (const SimFault& r : rows) {
        QTest::newRow(r.name) << r.options << QString::fromLatin1(r.startId)
                              << QString::fromLatin1(r.dataLength) << r.events
                              << (r.value0 ? QString::fromUtf8(r.value0) : QString())
                              << (r.state ? QString::fromLatin1(r.state) : QString()) << r.lamp;
    }
}

void TestFaults::simulatorFaults() {
    QFETCH(QStringList, options);
    QFETCH(QString, startId);
    QFETCH(QString, dataLength);
    QFETCH(int, events);
    QFETCH(QString, value0);
    QFETCH(QString, state);
    QFETCH(int, lamp);

    Simulator sim;
    const QString line = sim.start(options + QStringList{"--steady", "--seed", "3", "--verbose"});
    QVERIFY2(!line.isEmpty(), "the simulator did not start");
    const auto report = qScopeGuard([&] {
        if (QTest::currentTestFailed())
            qWarning().noquote() << "simulator log:\n" << sim.log();
    });
    ToolWindow t(line);
    QVERIFY(t.w().MSComm1.portOpen());
    t.ui().txtStartID->setText(startId);
    t.ui().txtDataLength->setText(dataLength);
    EventLog log(t.w());

    startPolling(t.w(), QStringLiteral("100"));
    QVERIFY(waitFor([&] { return number(t.ui().lblCounter) >= 13; }, 30000));
    t.w().cmdStopOnce_Click();
    // The last reply may still be on its way: the simulator has dealt with
    // every request, and the window has taken in all it sent.
    QVERIFY(waitFor([&] {
        return sim.doneWith(int(t.traffic->sent.size())) &&
               t.traffic->receivedSinceLastSent() >= sim.bytesSentSinceLastRequest();
    }));
    QVERIFY(drainQueued());

    const int requests = number(t.ui().lblCounter) - 1; // "循环" starts both counters at 1
    const int received = number(t.ui().lblErrCounter) - 1;
    QCOMPARE(log.others(), 0);
    QCOMPARE(received, int(log.codes.size()));
    // A reply the next request went out ahead of (later than the interval,
    // on a loaded machine) may raise no event of its own.
    const qsizetype late = t.traffic->replies(dataLength == u"0" ? 5 : QueryReply.size()).late;
    if (events == EachRequest)
        QVERIFY2(received <= requests && received + late >= requests,
                 qPrintable(QStringLiteral("%1 events for %2 requests, %3 overtaken")
                                .arg(received)
                                .arg(requests)
                                .arg(late)));
    else if (events == AtMostEach)
        QVERIFY2(
            received <= requests,
            qPrintable(QStringLiteral("%1 events for %2 requests").arg(received).arg(requests)));
    else
        QCOMPARE(received, events);
    if (!value0.isNull())
        QCOMPARE(t.ui().txtValue_0->text(), value0);
    if (!state.isNull())
        QVERIFY2(t.ui().txtState->toPlainText().startsWith(state),
                 qPrintable(t.ui().txtState->toPlainText()));
    if (lamp != AnyLamp)
        QCOMPARE(int(t.w().lamp->front()), lamp);
    QVERIFY(t.messages.shown.isEmpty());
    QVERIFY(t.w().MSComm1.portOpen());
    QVERIFY(t.w().state.PortReady);
}

// Another program has the port before the tool starts: start-up absorbs the
// failure, the first tick says so once and turns red, the open button says
// why; once the other program lets go, selecting the port polls again.
void TestFaults::portHeldByAnotherProgram_data() {
    QTest::addColumn<Holder>("holder");
    QTest::newRow("a second instance of the tool") << Holder::ToolInstance;
    QTest::newRow("an exclusive open (TIOCEXCL)") << Holder::ExclusiveOpen;
}

void TestFaults::portHeldByAnotherProgram() {
    QFETCH(Holder, holder);
    Pty device;
    QProcess other;
    int exclusive = -1;
    const auto letGo = [&] {
        if (other.state() != QProcess::NotRunning) {
            other.kill();
            other.waitForFinished(5000);
        }
        if (exclusive >= 0)
            ::close(exclusive);
        exclusive = -1;
        releaseExclusive(device.path());
    };
    auto cleanup = qScopeGuard(letGo);

    if (holder == Holder::ToolInstance) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KT5830_COM1"), device.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        other.setProcessEnvironment(env);
        closeOnExec();
        other.start(QStringLiteral(KT5830_TOOL), QStringList{});
        QVERIFY(other.waitForStarted(5000));
        QVERIFY2(waitFor([&] { return HoldsOpen(other.processId(), device.path()); }, 20000),
                 "the other instance did not open the port");
    } else {
        if (::geteuid() == 0) {
            // Exclusive mode does not bind root (CAP_SYS_ADMIN).
            RunAsNobody(QStringLiteral("portHeldByAnotherProgram:") + QTest::currentDataTag());
            return;
        }
        const QByteArray path = device.path().toLocal8Bit();
        exclusive = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(exclusive >= 0);
        QCOMPARE(::ioctl(exclusive, TIOCEXCL), 0);
        const int probe = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (probe >= 0) {
            ::close(probe);
            QSKIP("exclusive mode does not bind this user (CAP_SYS_ADMIN)");
        }
    }

    ToolWindow t(device.path());
    QVERIFY(!t.w().MSComm1.portOpen());
    QVERIFY(t.messages.shown.isEmpty());
    QVERIFY(t.w().state.PortReady);

    TickCounter ticks(t.w().Timer2);
    startPolling(t.w(), QStringLiteral("50"));
    QVERIFY(waitFor([&] { return !t.w().state.PortReady; }));
    QCOMPARE(t.messages.texts(), QStringList{PortClosed});
    QCOMPARE(t.w().lamp->front(), Lamp::NotConnected);
    const QString requests = t.ui().lblCounter->text();
    const int at = ticks.count;
    QVERIFY(waitFor([&] { return ticks.count >= at + 3; }));
    QCOMPARE(t.messages.shown.size(), 1);
    QCOMPARE(t.ui().lblCounter->text(), requests);

    t.w().cmdCom_Click();
    QCOMPARE(t.messages.texts(), (QStringList{PortClosed, PortBusy}));
    QCOMPARE(t.messages.shown[1].caption, QStringLiteral("出错提示"));
    QVERIFY(t.messages.shown[1].warning);
    QVERIFY(!t.messages.shown[1].detail.isEmpty());
    QCOMPARE(t.w().lamp->front(), Lamp::NotConnected);
    QVERIFY(!t.w().MSComm1.portOpen());
    QVERIFY(!t.w().state.PortReady);

    letGo();
    t.ui().Combo1->setCurrentIndex(0);
    t.w().Combo1_Click();
    QVERIFY2(t.w().MSComm1.portOpen(), qPrintable(t.w().MSComm1.lastError()));
    QVERIFY(t.w().state.PortReady);
    QCOMPARE(device.read(8), QueryFrame);
    QCOMPARE(t.w().lamp->front(), Lamp::Yellow);
    t.w().cmdStopOnce_Click();
    device.write(QueryReply);
    QVERIFY(waitFor([&] { return t.ui().txtValue_0->text() == u"25.00"; }));
    QCOMPARE(t.w().lamp->front(), Lamp::Connected);
    QCOMPARE(t.messages.shown.size(), 2);
    QCOMPARE(t.messages.mostOpenAtOnce, 1);
}

QTEST_MAIN(TestFaults)
#include "test_faults.moc"
