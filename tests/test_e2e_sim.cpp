// SPDX-License-Identifier: GPL-3.0-or-later
// The real window against kt5830-sim, a controller whose MODBUS side is
// libmodbus, on the simulator's own pseudo-terminal: "单次", "循环", the
// parameter write and the address commands end to end. The handlers' detailed
// cases are in their own tests; these check that the two stacks agree on the
// line. The hidden and disabled buttons are fired through their handlers.

#include "support/MasterPort.h"
#include "support/Simulator.h"
#include "support/WindowFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <memory>

namespace {

int number(const QLabel* label) {
    return ToolWindow::number(label);
}

// The simulator on a pseudo-terminal of its own, and the window with COM1
// mapped to it.
class SimWindow {
public:
    std::unique_ptr<ToolWindow> tool;
    QString device;

    ~SimWindow() {
        tool.reset(); // lets go of the port before the line goes away
        if (QTest::currentTestFailed())
            qWarning().noquote() << "simulator log:\n" << sim_.log();
    }

    // Starts the simulator, reads the device path from its first line, then
    // builds the window and runs its start-up, which opens COM1.
    bool start(const QStringList& options) {
        device = sim_.start(QStringList{QStringLiteral("--verbose")} + options);
        if (device.isEmpty())
            return false;
        tool = std::make_unique<ToolWindow>(device);
        return w().MSComm1.portOpen();
    }

    // Asks the simulator directly on its line, which the window must have let
    // go of: writes `request` and returns what comes back, up to `count` bytes.
    QByteArray ask(const QByteArray& request, qsizetype count) {
        // Once the simulator has seen the window let go: before, it would
        // drop the request as stale.
        if (!waitFor([&] { return sim_.sawLineClosed(); }))
            return {};
        MasterPort port;
        if (!port.open(device) || port.write(request) != request.size())
            return {};
        return port.readCount(count, 10000);
    }

    frmMain& w() { return tool->w(); }
    Ui::frmMain& ui() { return tool->ui(); }
    QString txtCommand() { return tool->txtCommand(); }
    QString txtState() { return tool->txtState(); }
    RecordingMessenger& messages() { return tool->messages; }
    const TrafficTally& traffic() const { return *tool->traffic; }

    // Waits until the simulator has dealt with every request the window sent
    // and the window has taken in and handled every byte it sent back.
    bool allAnswered() {
        return waitFor([&] {
                   return sim_.doneWith(int(traffic().sent.size())) &&
                          traffic().receivedSinceLastSent() >= sim_.bytesSentSinceLastRequest();
               }) &&
               drainQueued();
    }

private:
    Simulator sim_;
};

// The five registers of the live block with the measured value held still.
const char* const SteadyValues[] = {"25.00", "100", "30", "0", "9600"};

enum Command { AddressRead, AddressChange };

} // namespace

Q_DECLARE_METATYPE(Command)

class TestE2eSim : public QObject {
    Q_OBJECT
private slots:
    void registerQuery_data();
    void registerQuery();
    void cyclicPolling();
    void parameterWrite_data();
    void parameterWrite();
    void addressFollowsDevice_data();
    void addressFollowsDevice();
};

// The address commands and the parameter write raise their receive event
// once six bytes are in: on a line at wire speed the rest of a longer reply
// may not have come yet, so the received text holds six bytes of it or more.
bool ShowsSixOrMore(const QString& shown, const QByteArray& reply) {
    for (qsizetype n = 6; n <= reply.size(); ++n) {
        if (shown == receivedText(reply.first(n)))
            return true;
    }
    return false;
}

// "单次" with the start-up texts: the query on the line, the whole reply in
// one receive event however the line delivers it, and the values in the boxes.
void TestE2eSim::registerQuery_data() {
    QTest::addColumn<QStringList>("options");
    QTest::newRow("reply in one write") << QStringList{};
    QTest::newRow("reply in two writes") << QStringList{"--split", "--split-gap", "30"};
    QTest::newRow("reply at wire speed") << QStringList{"--pace"};
}

void TestE2eSim::registerQuery() {
    QFETCH(QStringList, options);
    SimWindow s;
    QVERIFY2(s.start(QStringList{"--steady"} + options), "the simulator or COM1 did not start");

    s.w().comDoOnce_Click();
    QCOMPARE(s.txtCommand(), sentText(Hex("01 03 00 00 00 05 85 C9")));
    QTRY_COMPARE_WITH_TIMEOUT(
        s.txtState(), receivedText(Hex("01 03 0A 09 C4 00 64 00 1E 00 00 25 80 00 A8")), 10000);
    for (int box = 0; box < 5; ++box)
        QCOMPARE(s.w().txtValue[box]->text(), QString::fromUtf8(SteadyValues[box]));
    QCOMPARE(s.ui().lblCounter->text(), QStringLiteral("1"));
    QCOMPARE(s.ui().lblErrCounter->text(), QStringLiteral("1"));
    QVERIFY(s.w().lamp->front() == Lamp::Connected);
    QCOMPARE(s.messages().texts(), QStringList());
}

// "循环" at 100 ms against the drifting sensor: the counters advance, the
// measured value follows the sensor, every request gets its one reply, and
// "停止" ends the requests.
void TestE2eSim::cyclicPolling() {
    SimWindow s;
    // With seed 5 each of the sensor's first steps changes the value.
    QVERIFY2(s.start({"--seed", "5"}), "the simulator or COM1 did not start");
    QLabel* requests = s.ui().lblCounter;
    QLabel* events = s.ui().lblErrCounter;

    s.ui().txtTimerSet->setText(QStringLiteral("100"));
    s.w().cmdOneM_Click();
    QTRY_VERIFY_WITH_TIMEOUT(number(events) > 1, 10000);

    // Sampled while polling runs: a measured value within the sensor's range,
    // the threshold and the delay as the controller holds them.
    const QRegularExpression hundredths(QStringLiteral("^\\d+\\.\\d\\d$"));
    QSet<QString> measured;
    QStringList wrong;
    const auto sample = [&] {
        const QString value = s.w().txtValue[0]->text();
        if (!hundredths.match(value).hasMatch() || value.toDouble() < 24.0 ||
            value.toDouble() > 26.0)
            wrong << value;
        measured.insert(value);
        if (s.w().txtValue[1]->text() != u"100" || s.w().txtValue[2]->text() != u"30")
            wrong << s.w().txtValue[1]->text() + u'/' + s.w().txtValue[2]->text();
        return measured.size() >= 3 && number(events) >= 10;
    };
    QTRY_VERIFY_WITH_TIMEOUT(sample(), 30000);
    QCOMPARE(wrong, QStringList());
    QVERIFY(number(requests) >= 10);
    QCOMPARE(s.messages().texts(), QStringList());

    s.w().cmdStopOnce_Click();
    QVERIFY(!s.w().Timer2.ticking());
    // The last request's reply may still be on its way; then every request
    // has had its reply read by one receive event, but one the next request
    // went out ahead of (on a loaded machine a reply can come later than the
    // interval). The counters started at 1.
    QVERIFY(s.allAnswered());
    const TrafficTally::Replies r = s.traffic().replies(QueryReply.size());
    QCOMPARE(r.unread, 0);
    QVERIFY(r.lastRead);
    QVERIFY(r.read + r.dropped <= s.traffic().sent.size());
    QVERIFY(r.read + r.late >= s.traffic().sent.size());
    QCOMPARE(qsizetype(number(requests) - 1), s.traffic().sent.size());
    QCOMPARE(qsizetype(number(events) - 1), r.reads);
    const QString sent = requests->text();
    // Three turns of a timer at the poll's interval: a tick would have come.
    QVERIFY(timerTurns(100));
    QVERIFY(drainQueued());
    QCOMPARE(requests->text(), sent);
    QCOMPARE(qsizetype(number(events) - 1), r.reads);
}

// A "设置" button writes its setting to the controller at station 250; the
// echo comes from the controller's own address and lands in the address boxes;
// the controller then holds the value, as a read of the register shows.
void TestE2eSim::parameterWrite_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("echo");
    QTest::addColumn<QByteArray>("readBack");
    QTest::addColumn<QByteArray>("held");

    QTest::newRow("delay 5") << 0 << "5" << Hex("FA 06 0A 00 01 F4 9F 8E")
                             << Hex("01 06 0A 00 01 F4 8A 05") << Hex("01 03 0A 00 00 01 87 D2")
                             << Hex("01 03 02 01 F4 B8 53");
    QTest::newRow("delay -10") << 0 << "-10" << Hex("FA 06 0A 00 FC 18 DE 93")
                               << Hex("01 06 0A 00 FC 18 CB 18") << Hex("01 03 0A 00 00 01 87 D2")
                               << Hex("01 03 02 FC 18 F9 4E");
    // The controller refuses a baud rate it does not know.
    QTest::newRow("baud rate 4800")
        << 2 << "4800" << Hex("FA 06 0A 04 12 C0 D2 A8") << Hex("01 06 0A 04 12 C0 C7 23")
        << Hex("01 03 0A 04 00 01 C6 13") << Hex("01 03 02 12 C0 B4 B4");
}

void TestE2eSim::parameterWrite() {
    QFETCH(int, index);
    QFETCH(QString, typed);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, echo);
    QFETCH(QByteArray, readBack);
    QFETCH(QByteArray, held);
    SimWindow s;
    QVERIFY2(s.start({"--steady"}), "the simulator or COM1 did not start");
    s.w().txtSetID[0]->setText(QStringLiteral("9"));
    s.ui().txtStationID->setText(QStringLiteral("9"));

    s.w().txtValue[index + 2]->setText(typed);
    s.w().cmdSet_Click(index);
    QCOMPARE(s.messages().texts(), QStringList());
    QCOMPARE(s.txtCommand(), sentText(request));
    QTRY_VERIFY_WITH_TIMEOUT(!s.txtState().isEmpty(), 10000);
    QVERIFY2(ShowsSixOrMore(s.txtState(), echo), qPrintable(s.txtState()));
    QCOMPARE(s.w().txtSetID[0]->text(), QStringLiteral("1"));
    QCOMPARE(s.ui().txtStationID->text(), QStringLiteral("1"));
    QVERIFY(s.w().lamp->front() == Lamp::Connected);

    // "关闭串口" frees the line for a read of the register.
    s.w().Command1_Click();
    QVERIFY(!s.w().MSComm1.portOpen());
    QCOMPARE(s.ask(readBack, held.size()), held);
}

// "读地址" learns the controller's address and "执行" gives it a new one; both
// boxes then show it, and the next "单次" goes to that station and is answered.
void TestE2eSim::addressFollowsDevice_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<Command>("command");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("read address 7")
        << QStringList{"--address", "7"} << AddressRead << Hex("FA 03 00 00 00 01 91 81")
        << Hex("07 03 02 00 07 71 86") << "7" << Hex("07 03 00 00 00 05 85 AF")
        << Hex("07 03 0A 09 C4 00 64 00 1E 00 00 25 80 09 6E");
    // The echo comes from the old address.
    QTest::newRow("change 1 to 2")
        << QStringList{} << AddressChange << Hex("01 06 0B 00 00 02 0A 2F")
        << Hex("01 06 0B 00 00 02 0A 2F") << "2" << Hex("02 03 00 00 00 05 85 FA")
        << Hex("02 03 0A 09 C4 00 64 00 1E 00 00 25 80 05 6B");
}

void TestE2eSim::addressFollowsDevice() {
    QFETCH(QStringList, options);
    QFETCH(Command, command);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    QFETCH(QString, address);
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, reply);
    SimWindow s;
    QVERIFY2(s.start(QStringList{"--steady"} + options), "the simulator or COM1 did not start");

    if (command == AddressRead) {
        s.w().cmdReadAdd_Click();
    } else {
        s.w().txtSetID[0]->setText(QStringLiteral("1"));
        s.w().txtSetID[1]->setText(QStringLiteral("2"));
        s.w().cmdChangeID_Click();
    }
    QCOMPARE(s.messages().texts(), QStringList());
    QCOMPARE(s.txtCommand(), sentText(request));
    QTRY_VERIFY_WITH_TIMEOUT(!s.txtState().isEmpty(), 10000);
    QVERIFY2(ShowsSixOrMore(s.txtState(), answer), qPrintable(s.txtState()));
    QCOMPARE(s.w().txtSetID[0]->text(), address);
    QCOMPARE(s.ui().txtStationID->text(), address);

    s.w().comDoOnce_Click();
    QCOMPARE(s.txtCommand(), sentText(query));
    QTRY_COMPARE_WITH_TIMEOUT(s.txtState(), receivedText(reply), 10000);
    for (int box = 0; box < 5; ++box)
        QCOMPARE(s.w().txtValue[box]->text(), QString::fromUtf8(SteadyValues[box]));
    QVERIFY(s.w().lamp->front() == Lamp::Connected);
    QCOMPARE(s.messages().texts(), QStringList());
}

QTEST_MAIN(TestE2eSim)
#include "test_e2e_sim.moc"
