// SPDX-License-Identifier: GPL-3.0-or-later
// The query session on its own, no widget anywhere: a query, a poll and the
// replies over a real comm control on a pseudo-terminal.
#include "support/Frames.h"
#include "support/Pty.h"
#include "support/Responder.h"
#include "support/Wait.h"

#include "serial/SerialComm.h"
#include "session/QuerySession.h"

#include <termios.h>

#include <QCoreApplication>

using namespace kt5830;

// Lets refusedQuerySendsNothing carry a QueryTexts through its data table, where addColumn and
// QFETCH store the value as a QVariant.
Q_DECLARE_METATYPE(QueryTexts)
#include <QtTest>

namespace {

// The session on COM1 mapped to a pseudo-terminal the test plays; the query
// texts are the window's defaults after start-up.
struct SessionOnPty {
    // The order of these members matters: session is built on comm, so comm stands before it, and
    // destruction in reverse order takes session down first, then comm, then the pseudo-terminal.
    // The connections below capture this, so the fixture has to stay where it was built.
    Pty device;
    SerialComm comm;
    QuerySession session{comm};
    QueryTexts texts{QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("5"),
                     QStringLiteral("0")};
    QList<QueryOutcome> queries;
    QList<CommOutcome> events;
    QList<QByteArray> written;

    SessionOnPty() {
        qputenv("KT5830_COM1", device.path().toLocal8Bit());
        // Reads texts afresh whenever the session asks. startPolling is handed no query texts,
        // whereas query() gets them as an argument.
        session.setTextSource([this] { return texts; });
        QObject::connect(&session, &QuerySession::queried,
                         [this](const QueryOutcome& o) { queries << o; });
        QObject::connect(&session, &QuerySession::commHandled,
                         [this](const CommOutcome& o) { events << o; });
        QObject::connect(&session, &QuerySession::requestWritten,
                         [this](const Request& r) { written << FrameBytes(r.frame); });
        // COM1 has to be mapped and the baud rate set before selectPort(1), which leaves the port
        // open when the constructor ends.
        session.configure();
        session.setBaud(9600);
        session.selectPort(1);
    }
};

// The default query asks for 5 registers, so only the first 5 of the 8 values belong to its reply.
QStringList firstFive(const std::array<QString, 8>& values) {
    return QStringList(values.begin(), values.begin() + 5);
}

} // namespace

// Each test apart from noWidgets builds its own SessionOnPty, so request and event counts start
// again from 0.
class TestSession : public QObject {
    Q_OBJECT
private slots:
    void noWidgets();
    void queryAndReply();
    void refusedQuerySendsNothing_data();
    void refusedQuerySendsNothing();
    void pollCountsAndDecodes();
    void closedPortIsToldAndNotReady();
    void baudHeldOnceAndReopens();
};

void TestSession::noWidgets() {
    // The session runs on a core application: no widget could have been made.
    QVERIFY(!QCoreApplication::instance()->inherits("QApplication"));
}

void TestSession::queryAndReply() {
    SessionOnPty s;
    QVERIFY(s.session.portOpen());
    const QueryOutcome outcome = s.session.query(s.texts);
    QCOMPARE(int(outcome.kind), int(QueryOutcome::Kind::Written));
    QCOMPARE(s.device.read(8), QueryFrame);
    QCOMPARE(s.written, QList<QByteArray>{QueryFrame});
    QCOMPARE(s.session.requests(), 1);
    QCOMPARE(s.session.state.SendHex, sentText(QueryFrame));

    s.device.write(QueryReply);
    // The control reads replies only from the event loop, so the outcome can't be expected
    // straight after the write.
    QVERIFY(waitFor([&] { return !s.events.isEmpty(); }));
    // A reference into the list: another event appended to s.events could move the element, so
    // nothing here runs the event loop again.
    const CommOutcome& reply = s.events.first();
    QCOMPARE(reply.event, CommEventCode::Receive);
    QCOMPARE(reply.reply, QueryReply);
    QCOMPARE(reply.request, QueryFrame);
    QCOMPARE(int(reply.mode), int(ReplyMode::Registers));
    QCOMPARE(reply.effects.stateText, receivedText(QueryReply));
    // The first register is shown in hundredths, 2500 as 25.00; the others appear as plain
    // integers.
    const QStringList shown{"25.00", "100", "30", "0", "9600"};
    QCOMPARE(firstFive(reply.values), shown);
    QCOMPARE(firstFive(s.session.values()), shown);
    QCOMPARE(s.session.events(), 1);
}

void TestSession::refusedQuerySendsNothing_data() {
    QTest::addColumn<QueryTexts>("texts");
    QTest::addColumn<QString>("message");
    const auto row = [](const char* name, QueryTexts t, const char* message) {
        QTest::newRow(name) << t << QString::fromUtf8(message);
    };
    // Each row spoils one text and keeps the others at their defaults, so the message can only
    // come from that field. For instance, 9 registers lies just past the limit of 8.
    row("station empty", {"", "3", "5", "0"}, "你输入的设备地址格式有误!");
    row("nine registers", {"1", "3", "9", "0"}, "你输入的数据长度格式有误,正确的值应该为1-8!");
    row("start 300", {"1", "3", "5", "300"}, "你输入的起始地址格式有误!");
}

void TestSession::refusedQuerySendsNothing() {
    QFETCH(QueryTexts, texts);
    QFETCH(QString, message);
    SessionOnPty s;
    const QueryOutcome outcome = s.session.query(texts);
    QCOMPARE(int(outcome.kind), int(QueryOutcome::Kind::Refused));
    QCOMPARE(outcome.message, message);
    QCOMPARE(s.session.requests(), 0);
    // A query that goes out after it proves the refused one sent nothing.
    s.session.query(s.texts);
    QCOMPARE(s.device.read(8), QueryFrame);
    // Nothing may follow the eight bytes just read.
    QCOMPARE(s.device.settle(), QByteArray());
}

void TestSession::pollCountsAndDecodes() {
    SessionOnPty s;
    Responder device(s.device);
    TrafficTally traffic(s.comm);
    // A false result goes with polling under way. Both counts already read 1 here, before the test
    // has waited for a reply, so events() need not match the size of s.events.
    QVERIFY(!s.session.startPolling(QStringLiteral("50")));
    QCOMPARE(s.session.requests(), 1);
    QCOMPARE(s.session.events(), 1);
    QVERIFY(waitFor([&] { return s.events.size() >= 5; }));
    s.session.stopPolling();
    // Every answer counted once at most (one the next request went out ahead
    // of may not be), each one decoded into the same values.
    QVERIFY(EveryRequestAnswered(device, 0, traffic));
    QVERIFY(s.session.events() <= s.session.requests());
    QCOMPARE(device.wrongFrames, 0);
    for (const CommOutcome& e : s.events)
        QCOMPARE(firstFive(e.values), (QStringList{"25.00", "100", "30", "0", "9600"}));
}

void TestSession::closedPortIsToldAndNotReady() {
    SessionOnPty s;
    s.session.closePort();
    bool readyWhenTold = false;
    QObject::connect(&s.session, &QuerySession::queried,
                     [&] { readyWhenTold = s.session.state.PortReady; });
    const QueryOutcome outcome = s.session.query(s.texts);
    QCOMPARE(int(outcome.kind), int(QueryOutcome::Kind::PortClosed));
    QCOMPARE(outcome.message, QStringLiteral("打开串口出错，请确定串口是否已被占用"));
    // The queried signal goes out while PortReady is still true, and the flag is down by the time
    // query() returns. A listener that reads the state inside its slot depends on that order.
    QVERIFY(readyWhenTold);
    QVERIFY(!s.session.state.PortReady);
    // A query on a closed port still counts as a request, unlike a refused one, which leaves the
    // count at 0.
    QCOMPARE(s.session.requests(), 1);
}

void TestSession::baudHeldOnceAndReopens() {
    SessionOnPty s;
    QVERIFY(s.session.setBaud(19200));
    QVERIFY(s.session.portOpen());
    QCOMPARE(s.session.baud(), 19200);
    // Asks the terminal itself for its speed, so the new rate is seen to reach the open line and
    // not just the session's own record.
    const termios fast = s.device.lineSettings();
    QCOMPARE(cfgetospeed(&fast), speed_t(B19200));
    s.session.closePort();
    QVERIFY(s.session.setBaud(2400));
    // Setting a rate on a closed port is accepted but does not open it; 2400 takes effect on the
    // line at reopenPort().
    QVERIFY(!s.session.portOpen());
    QVERIFY(s.session.reopenPort());
    const termios t = s.device.lineSettings();
    QCOMPARE(cfgetospeed(&t), speed_t(B2400));
}

// Creates a QCoreApplication rather than a QApplication, which noWidgets checks.
QTEST_GUILESS_MAIN(TestSession)
#include "test_session.moc"
