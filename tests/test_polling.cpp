// SPDX-License-Identifier: GPL-3.0-or-later
// Cyclic polling through the real window and a pseudo-terminal device: the
// interval timer, "循环" with its interval texts, "停止", the tick's repair of
// the number of registers and its counter wrap, the closed port, message
// boxes while polling, and polling at 50 ms against a device that answers.

#include "support/Responder.h"
#include "support/TickCounter.h"
#include "support/WindowFixture.h"

#include <QDeadlineTimer>
#include <QtTest>

namespace {

const QString BadInterval =
    QStringLiteral("你输入的定时时长格式有误，应该为数字，值范围为100-60000!");
const QString OutOfRange =
    QStringLiteral("你输入的定时时长格式有误，应该为数字，值范围为50-60000!");
const QString PortClosed = QStringLiteral("打开串口出错，请确定串口是否已被占用");

// Starts polling with the given interval text.
void start(WindowFixture& f, const QString& interval) {
    f.ui().txtTimerSet->setText(interval);
    f.w().cmdOneM_Click();
}

} // namespace

class TestPolling : public QObject {
    Q_OBJECT
private slots:
    void timerTicksOnlyWhenEnabledWithInterval_data();
    void timerTicksOnlyWhenEnabledWithInterval();
    void nothingPollsBeforeStart();
    void startThenTick();
    void intervalTexts_data();
    void intervalTexts();
    void stopThenSingleQuery();
    void tickRepairsNumberOfRegisters_data();
    void tickRepairsNumberOfRegisters();
    void counterWrap_data();
    void counterWrap();
    void portClosedDuringPolling_data();
    void portClosedDuringPolling();
    void noSecondBoxWhileOneIsOpen();
    void refusedTickHeldBackUntilEdited_data();
    void refusedTickHeldBackUntilEdited();
    void oneRequestPerTickAgainstDevice();
    void pollingGoesOnPastTheWrap();
};

// The wrapper on its own: 0 ticks wherever it must be silent, while a 1 ms
// timer fires five times (a bare timer at interval 0 would fire on every pass
// of the event loop).
void TestPolling::timerTicksOnlyWhenEnabledWithInterval_data() {
    QTest::addColumn<QStringList>("steps"); // "i<ms>": set interval, "on"/"off": enabled
    QTest::addColumn<bool>("ticks");
    QTest::addColumn<int>("interval");
    QTest::newRow("as created: interval 0, enabled") << QStringList{} << false << 0;
    QTest::newRow("enabled again at 0") << QStringList{"on", "i0", "on"} << false << 0;
    QTest::newRow("interval while disabled") << QStringList{"off", "i50"} << false << 50;
    QTest::newRow("disabled after interval") << QStringList{"i50", "off"} << false << 50;
    QTest::newRow("interval back to 0") << QStringList{"i50", "i0"} << false << 0;
    QTest::newRow("interval 50, enabled") << QStringList{"i50"} << true << 50;
    QTest::newRow("enabled after disabled") << QStringList{"off", "i50", "on"} << true << 50;
}

void TestPolling::timerTicksOnlyWhenEnabledWithInterval() {
    QFETCH(QStringList, steps);
    QFETCH(bool, ticks);
    QFETCH(int, interval);
    PollTimer timer;
    TickCounter counted(timer);
    for (const QString& step : steps) {
        if (step == QLatin1String("on"))
            timer.setEnabled(true);
        else if (step == QLatin1String("off"))
            timer.setEnabled(false);
        else
            timer.setInterval(step.mid(1).toInt());
    }
    QCOMPARE(timer.interval(), interval);
    QCOMPARE(timer.ticking(), ticks);
    if (ticks) {
        QVERIFY(waitFor([&] { return counted.count >= 2; }));
    } else {
        QVERIFY(timerTurns(1, 5));
        QCOMPARE(counted.count, 0);
    }
}

void TestPolling::nothingPollsBeforeStart() {
    WindowFixture f;
    TickCounter counted(f.w().Timer2);
    QCOMPARE(f.w().Timer2.interval(), 0);
    QVERIFY(f.w().Timer2.enabled());
    QVERIFY(!f.w().Timer2.ticking());
    QVERIFY(timerTurns(1, 5));
    QVERIFY(f.device.settle().isEmpty());
    QCOMPARE(counted.count, 0);
    QCOMPARE(f.ui().lblCounter->text(), QStringLiteral("0"));
}

void TestPolling::startThenTick() {
    WindowFixture f;
    f.w().state.PortReady = false;
    f.w().state.RecvCount = 7;
    f.setCounters(QStringLiteral("9"), QStringLiteral("4"));

    start(f, QStringLiteral("1000"));
    QCOMPARE(f.ui().lblCounter->text(), QStringLiteral("1"));
    QCOMPARE(f.ui().lblErrCounter->text(), QStringLiteral("1"));
    QCOMPARE(f.w().state.RecvCount, 1);
    QVERIFY(f.w().state.PortReady);
    QCOMPARE(f.w().Timer2.interval(), 1000);
    QVERIFY(f.w().Timer2.ticking());
    QVERIFY(f.messages.shown.isEmpty());

    f.w().Timer2_Timer();
    QCOMPARE(f.device.read(8), QueryFrame);
    QCOMPARE(f.ui().lblCounter->text(), QStringLiteral("2"));
    QCOMPARE(f.txtCommand(), QStringLiteral("01 03 00 00 00 05 85 C9 "));
    QCOMPARE(f.w().lamp->front(), Lamp::Yellow);

    // The answer is decoded as a click's would be.
    f.reply(QueryReply);
    QCOMPARE(f.ui().lblErrCounter->text(), QStringLiteral("2"));
    QCOMPARE(f.ui().txtValue_0->text(), QStringLiteral("25.00"));
    QCOMPARE(f.w().lamp->front(), Lamp::Connected);
}

// Each row starts from Idle, Polling at 40000 ms, or Stopped at 40000 ms,
// with the counters and PortReady away from what a start sets.
void TestPolling::intervalTexts_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message"); // empty: accepted
    QTest::addColumn<int>("interval");    // when accepted

    QTest::newRow("49.9") << "polling"
                          << "49.9" << OutOfRange << 0;
    QTest::newRow("60001") << "polling"
                           << "60001" << OutOfRange << 0;
    QTest::newRow("-100") << "polling"
                          << "-100" << OutOfRange << 0;
    QTest::newRow("50") << "polling"
                        << "50" << QString() << 50;
    QTest::newRow("60000") << "polling"
                           << "60000" << QString() << 60000;
    QTest::newRow("60000.7") << "polling"
                             << "60000.7" << QString() << 60001;
    QTest::newRow("50.5 ties to even") << "polling"
                                       << "50.5" << QString() << 50;
    QTest::newRow("51.5 ties to even") << "polling"
                                       << "51.5" << QString() << 52;
    QTest::newRow("1e3") << "polling"
                         << "1e3" << QString() << 1000;
    QTest::newRow("letters") << "polling"
                             << "abc" << BadInterval << 0;
    QTest::newRow("empty") << "polling"
                           << "" << BadInterval << 0;
    QTest::newRow("letters from idle") << "idle"
                                       << "abc" << BadInterval << 0;
    QTest::newRow("49.9 from idle") << "idle"
                                    << "49.9" << OutOfRange << 0;
    QTest::newRow("60001 from stopped") << "stopped"
                                        << "60001" << OutOfRange << 0;
    QTest::newRow("empty from stopped") << "stopped"
                                        << "" << BadInterval << 0;
    QTest::newRow("50 from idle") << "idle"
                                  << "50" << QString() << 50;
    QTest::newRow("60000 from stopped") << "stopped"
                                        << "60000" << QString() << 60000;
}

void TestPolling::intervalTexts() {
    QFETCH(QString, before);
    QFETCH(QString, text);
    QFETCH(QString, message);
    QFETCH(int, interval);
    WindowFixture f;
    PollTimer& timer = f.w().Timer2;
    if (before != QLatin1String("idle"))
        start(f, QStringLiteral("40000"));
    if (before == QLatin1String("stopped"))
        f.w().cmdStopOnce_Click();
    const int oldInterval = timer.interval();
    const bool oldTicking = timer.ticking();
    f.w().state.PortReady = false;
    f.w().state.RecvCount = 5;
    f.setCounters(QStringLiteral("9"), QStringLiteral("4"));

    start(f, text);

    // The counters are reset whatever the text.
    QCOMPARE(f.ui().lblCounter->text(), QStringLiteral("1"));
    QCOMPARE(f.ui().lblErrCounter->text(), QStringLiteral("1"));
    QCOMPARE(f.w().state.RecvCount, 1);
    if (message.isEmpty()) {
        QVERIFY(f.messages.shown.isEmpty());
        QCOMPARE(timer.interval(), interval);
        QVERIFY(timer.ticking());
        QVERIFY(f.w().state.PortReady);
    } else {
        QCOMPARE(f.messages.texts(), QStringList{message});
        QCOMPARE(f.messages.shown[0].caption, QString());
        QVERIFY(!f.messages.shown[0].warning);
        QCOMPARE(timer.interval(), oldInterval);
        QCOMPARE(timer.ticking(), oldTicking);
        QVERIFY(!f.w().state.PortReady);
    }
    QVERIFY(f.device.readNow().isEmpty());
}

// A stop between two 50 ms ticks: "单次" sends once and nothing follows.
void TestPolling::stopThenSingleQuery() {
    WindowFixture f;
    TickCounter counted(f.w().Timer2);
    start(f, QStringLiteral("50"));
    f.w().cmdStopOnce_Click();
    QVERIFY(!f.w().Timer2.ticking());
    QCOMPARE(f.w().Timer2.interval(), 50);
    QVERIFY(f.w().state.PortReady);

    QCOMPARE(f.query(), QueryFrame);
    QCOMPARE(f.ui().lblCounter->text(), QStringLiteral("2"));
    // Three turns of a timer at the stopped poll's interval: no tick came.
    QVERIFY(timerTurns(50));
    QVERIFY(f.device.settle().isEmpty());
    QCOMPARE(counted.count, 0);
    QCOMPARE(f.ui().lblCounter->text(), QStringLiteral("2"));
}

void TestPolling::tickRepairsNumberOfRegisters_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QByteArray>("frame"); // empty: nothing sent
    QTest::addColumn<QString>("message");  // empty: none

    const QByteArray one = Hex("01 03 00 00 00 01 84 0A");
    QTest::newRow("empty") << ""
                           << "1" << one << QString();
    QTest::newRow("letters") << "abc"
                             << "1" << one << QString();
    QTest::newRow("blanks") << "  "
                            << "1" << one << QString();
    QTest::newRow("8 kept") << "8"
                            << "8" << Hex("01 03 00 00 00 08 44 0C") << QString();
    QTest::newRow("9 not repaired")
        << "9"
        << "9" << QByteArray() << QStringLiteral("你输入的数据长度格式有误,正确的值应该为1-8!");
    QTest::newRow("1e400 not repaired")
        << "1e400"
        << "1e400" << QByteArray() << QStringLiteral("你输入的数据长度格式有误,正确的值应该为1-8!");
}

void TestPolling::tickRepairsNumberOfRegisters() {
    QFETCH(QString, text);
    QFETCH(QString, after);
    QFETCH(QByteArray, frame);
    QFETCH(QString, message);
    WindowFixture f;
    start(f, QStringLiteral("60000"));
    f.ui().txtDataLength->setText(text);

    f.w().Timer2_Timer();
    QCOMPARE(f.ui().txtDataLength->text(), after);
    if (frame.isEmpty()) {
        QVERIFY(f.device.settle().isEmpty());
    } else {
        QCOMPARE(f.device.read(8), frame);
        QCOMPARE(int(f.w().state.RecvLength), 2 * frame[5] + 5);
        QCOMPARE(f.w().MSComm1.rThreshold(), 2 * frame[5] + 5);
    }
    QCOMPARE(f.messages.texts(), message.isEmpty() ? QStringList{} : QStringList{message});
}

// No device answers, so lblErrCounter keeps the caption set here.
void TestPolling::counterWrap_data() {
    QTest::addColumn<QString>("counter");
    QTest::addColumn<QString>("errCounter");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("errAfter");
    QTest::addColumn<int>("sent");

    // clang-format off
    QTest::newRow("65535 rises") << "65535" << "1" << 1 << "65536" << "1" << 1;
    QTest::newRow("65536 wraps to 0, query makes 1") << "65536" << "1" << 1 << "1" << "0" << 1;
    QTest::newRow("70000 wraps") << "70000" << "1" << 1 << "1" << "0" << 1;
    // 65535 held back, 65536 sends; both counters wrap together and the next tick sends too.
    QTest::newRow("err 65536 meets 65536") << "65534" << "65536" << 3 << "1" << "0" << 2;
    // One event more than requests: held back up to the wrap, polling goes on after it.
    QTest::newRow("err 65537 one ahead") << "65534" << "65537" << 5 << "3" << "1" << 3;
    // clang-format on
}

void TestPolling::counterWrap() {
    QFETCH(QString, counter);
    QFETCH(QString, errCounter);
    QFETCH(int, ticks);
    QFETCH(QString, after);
    QFETCH(QString, errAfter);
    QFETCH(int, sent);
    WindowFixture f;
    start(f, QStringLiteral("60000"));
    f.setCounters(counter, errCounter);

    for (int i = 0; i < ticks; ++i)
        f.w().Timer2_Timer();
    QCOMPARE(f.ui().lblCounter->text(), after);
    QCOMPARE(f.ui().lblErrCounter->text(), errAfter);
    QByteArray line = f.device.read(8 * sent);
    line += f.device.settle();
    QCOMPARE(line, QueryFrame.repeated(sent));
    QVERIFY(f.messages.shown.isEmpty());
}

void TestPolling::portClosedDuringPolling_data() {
    QTest::addColumn<bool>("bySelection"); // else by a new "循环"
    QTest::newRow("循环 resumes") << false;
    QTest::newRow("port selection resumes") << true;
}

void TestPolling::portClosedDuringPolling() {
    QFETCH(bool, bySelection);
    WindowFixture f;
    start(f, QStringLiteral("60000"));
    f.w().Timer2_Timer();
    QCOMPARE(f.device.read(8), QueryFrame);

    f.w().Command1_Click();
    QVERIFY(!f.w().MSComm1.portOpen());
    QCOMPARE(f.w().lamp->front(), Lamp::NotConnected);
    // Green again, so the tick's own red is seen coming after the box.
    f.w().lamp->bringToFront(Lamp::Connected);
    Lamp lampWhileOpen = Lamp::NotConnected;
    bool readyWhileOpen = false;
    f.messages.whileOpen = [&] {
        lampWhileOpen = f.w().lamp->front();
        readyWhileOpen = f.w().state.PortReady;
    };
    f.w().Timer2_Timer();
    f.messages.whileOpen = nullptr;
    QCOMPARE(f.messages.texts(), QStringList{PortClosed});
    QCOMPARE(lampWhileOpen, Lamp::Connected);
    QVERIFY(readyWhileOpen);
    QCOMPARE(f.w().lamp->front(), Lamp::NotConnected);
    QVERIFY(!f.w().state.PortReady);
    QCOMPARE(f.ui().lblCounter->text(), QStringLiteral("3"));
    QCOMPARE(f.txtCommand(), QStringLiteral("01 03 00 00 00 05 85 C9 "));
    QVERIFY(f.w().Timer2.ticking());

    // Silent ticks: no box, nothing counted, nothing sent.
    for (int i = 0; i < 3; ++i)
        f.w().Timer2_Timer();
    QCOMPARE(f.messages.shown.size(), 1);
    QCOMPARE(f.ui().lblCounter->text(), QStringLiteral("3"));

    // The open button opens the port but polling stays silent.
    f.w().cmdCom_Click();
    QVERIFY(f.w().MSComm1.portOpen());
    QVERIFY(!f.w().state.PortReady);
    f.w().Timer2_Timer();
    QVERIFY(f.device.settle().isEmpty());
    QCOMPARE(f.messages.shown.size(), 1);

    if (bySelection) {
        f.ui().Combo1->setCurrentIndex(0);
        f.w().Combo1_Click();
    } else {
        start(f, QStringLiteral("60000"));
    }
    QVERIFY(f.w().state.PortReady);
    f.w().Timer2_Timer();
    QCOMPARE(f.device.read(8), QueryFrame);
    QCOMPARE(f.messages.shown.size(), 1);
}

// A user slow to close a box opened by a click while polling at 50 ms: the
// ticks meanwhile open no second box and send nothing, but a reply that comes
// is still taken in.
void TestPolling::noSecondBoxWhileOneIsOpen() {
    WindowFixture f;
    TickCounter counted(f.w().Timer2);
    start(f, QStringLiteral("50"));
    f.ui().txtStationID->setText(QStringLiteral("x"));

    bool inside = false;
    int ticksWhileInvalid = 0, ticksWhileValid = 0;
    QByteArray sentWhileOpen;
    int recvBefore = 0, recvAfter = 0;
    QString shownWhileOpen;
    f.messages.whileOpen = [&] {
        if (inside)
            return; // a second box: counted by mostOpenAtOnce, not waited on
        inside = true;
        // Ticks now would each open another box.
        int from = counted.count;
        waitFor([&] { return counted.count >= from + 3; });
        ticksWhileInvalid = counted.count - from;
        // Ticks now would send.
        f.ui().txtStationID->setText(QStringLiteral("1"));
        from = counted.count;
        waitFor([&] { return counted.count >= from + 3; });
        ticksWhileValid = counted.count - from;
        sentWhileOpen = f.device.readNow();
        // The device talks meanwhile.
        recvBefore = f.w().state.RecvCount;
        f.device.write(QueryReply);
        waitFor([&] { return f.w().state.RecvCount > recvBefore; });
        recvAfter = f.w().state.RecvCount;
        shownWhileOpen = f.txtState();
        f.w().cmdStopOnce_Click();
        inside = false;
    };
    f.w().comDoOnce_Click();
    f.messages.whileOpen = nullptr;

    QCOMPARE(f.messages.texts(), QStringList{QStringLiteral("你输入的设备地址格式有误!")});
    QCOMPARE(f.messages.mostOpenAtOnce, 1);
    QVERIFY2(ticksWhileInvalid >= 3, qPrintable(QString::number(ticksWhileInvalid)));
    QVERIFY2(ticksWhileValid >= 3, qPrintable(QString::number(ticksWhileValid)));
    QCOMPARE(sentWhileOpen, QByteArray());
    QCOMPARE(recvAfter, recvBefore + 1);
    QCOMPARE(shownWhileOpen, QStringLiteral(" 01 03 0A 09 C4 00 64 00 1E 00 00 25 80 00 A8"));
    QVERIFY(timerTurns(50));
    QVERIFY(f.device.settle().isEmpty());
}

// Polling at 50 ms with a box the query refuses: the user closes its message
// at once, and the next ticks would each open it again before the user could
// reach the box to mend it or "停止". They stay silent until that box is
// changed; a mended box polls again, another bad text is told once more, and
// a new "循环" tells the same one again.
void TestPolling::refusedTickHeldBackUntilEdited_data() {
    QTest::addColumn<QString>("box"); // objectName of the line edit
    QTest::addColumn<QString>("bad");
    QTest::addColumn<QString>("otherBad");
    QTest::addColumn<QString>("good");
    QTest::addColumn<QString>("message");
    const auto row = [](const char* name, const char* box, const char* bad, const char* otherBad,
                        const char* good, const char* message) {
        QTest::newRow(name) << box << bad << otherBad << good << QString::fromUtf8(message);
    };
    row("station empty", "txtStationID", "", "x", "1", "你输入的设备地址格式有误!");
    row("function letters", "txtFunID", "x", "xx", "3", "你输入的功能码格式有误!");
    row("start 300", "txtStartID", "300", "256", "0", "你输入的起始地址格式有误!");
    row("nine registers", "txtDataLength", "9", "10", "5",
        "你输入的数据长度格式有误,正确的值应该为1-8!");
}

void TestPolling::refusedTickHeldBackUntilEdited() {
    QFETCH(QString, box);
    QFETCH(QString, bad);
    QFETCH(QString, otherBad);
    QFETCH(QString, good);
    QFETCH(QString, message);
    WindowFixture f;
    auto* edit = f.w().findChild<QLineEdit*>(box);
    QVERIFY(edit);
    TickCounter counted(f.w().Timer2);
    edit->setText(bad);
    start(f, QStringLiteral("50"));

    // Every box is closed as soon as it opens.
    const auto ticks = [&](int n) {
        const int from = counted.count;
        QVERIFY(waitFor([&] { return counted.count >= from + n; }));
    };
    ticks(5);
    QCOMPARE(f.messages.texts(), QStringList{message});
    QVERIFY(f.device.readNow().isEmpty());

    edit->setText(good);
    ticks(2);
    QVERIFY(!f.device.readNow().isEmpty());
    QCOMPARE(f.messages.shown.size(), 1);

    edit->setText(otherBad);
    ticks(5);
    QCOMPARE(f.messages.shown.size(), 2);

    f.device.readNow();
    edit->setText(bad);
    start(f, QStringLiteral("50"));
    ticks(5);
    f.w().cmdStopOnce_Click();
    QCOMPARE(f.messages.shown.size(), 3);
    QCOMPARE(f.messages.shown.last().text, message);
    QVERIFY(timerTurns(50));
    QVERIFY(f.device.settle().isEmpty());
}

// 50 ms polling for a while, the device answering every request at once:
// each tick sends exactly one request and no box is shown.
void TestPolling::oneRequestPerTickAgainstDevice() {
    WindowFixture f;
    TickCounter counted(f.w().Timer2);
    start(f, QStringLiteral("50"));

    constexpr int Wanted = 20; // about a second of polling
    int requests = 0, wrongFrames = 0;
    QByteArray pending;
    const auto serve = [&] {
        pending += f.device.readNow();
        while (pending.size() >= 8) {
            if (pending.left(8) != QueryFrame)
                ++wrongFrames;
            pending.remove(0, 8);
            ++requests;
            f.device.write(QueryReply);
        }
    };
    QDeadlineTimer deadline(20000);
    while (counted.count < Wanted && !deadline.hasExpired()) {
        serve();
        QTest::qWait(1);
    }
    f.w().cmdStopOnce_Click();
    const int ticks = counted.count;
    // Drain the last request and its answer.
    waitFor([&] {
        serve();
        return requests >= ticks;
    });
    serve();

    QVERIFY2(ticks >= Wanted, qPrintable(QString::number(ticks)));
    QVERIFY2(qAbs(ticks - requests) <= 1,
             qPrintable(QStringLiteral("%1 ticks, %2 requests").arg(ticks).arg(requests)));
    QCOMPARE(wrongFrames, 0);
    QVERIFY(pending.isEmpty());
    QVERIFY(f.messages.shown.isEmpty());
    QCOMPARE(f.messages.mostOpenAtOnce, 0);
    QVERIFY(f.w().state.RecvCount > 1);
    QCOMPARE(f.ui().txtValue_0->text(), QStringLiteral("25.00"));
    qInfo("%d ticks, %d requests, %d receive events", ticks, requests, f.w().state.RecvCount - 1);
}

QTEST_MAIN(TestPolling)
// An hour of polling at 50 ms takes the request counter past 65535; against a
// device that answers every request, requests keep going out after the wrap
// and the value boxes keep showing fresh readings.
void TestPolling::pollingGoesOnPastTheWrap() {
    WindowFixture f;
    Responder device(f.device);
    TrafficTally first(f.w().MSComm1);
    start(f, QStringLiteral("50"));
    QVERIFY(waitFor([&] { return device.requests >= 1 && f.w().state.RecvCount >= 1; }));
    f.w().cmdStopOnce_Click();
    QVERIFY(EveryRequestAnswered(device, 0, first));
    // The tick after 65535 wraps: as if the hour had passed, every request answered.
    f.setCounters(QStringLiteral("65533"), QStringLiteral("65533"));
    f.w().state.RecvCount = 65533;
    const int before = device.requests;
    TrafficTally wrapped(f.w().MSComm1);
    f.w().Timer2.setEnabled(true);
    QVERIFY(waitFor([&] { return device.requests >= before + 10; }));
    f.w().cmdStopOnce_Click();
    QVERIFY(ToolWindow::number(f.ui().lblCounter) < 100);
    QVERIFY(EveryRequestAnswered(device, before, wrapped));
    QCOMPARE(f.ui().txtValue_0->text(), QStringLiteral("25.00"));
    QCOMPARE(device.wrongFrames, 0);
}

#include "test_polling.moc"
