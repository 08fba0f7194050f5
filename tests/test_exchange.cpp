// SPDX-License-Identifier: GPL-3.0-or-later
// One request and its whole answer through the session, and the device
// finder, against kt5830-sim and its faults on its own pseudo-terminal.

#include "support/Simulator.h"
#include "support/Wait.h"

#include "commands/AddressCommands.h"
#include "commands/RegisterQuery.h"
#include "serial/SerialComm.h"
#include "session/DeviceSearch.h"
#include "session/Exchange.h"
#include "session/QuerySession.h"

#include <QtTest>

#include <optional>

using namespace kt5830;

// Cases that need a line build their own SimSession, whose start() launches the simulator, makes
// its pseudo-terminal COM1 through an environment variable and opens the port. Single requests
// then go through run(), which turns the exchange's finished signal into a return value, while the
// search cases connect to the signals of DeviceSearch themselves. start() has to succeed before a
// request or a search is begun. The variable belongs to the whole process, so cleanup() removes it
// after each case and data row.
Q_DECLARE_METATYPE(ExchangeResult::Kind)

namespace {

// The simulator, and a session whose COM1 is its line.
struct SimSession {
    // The order of these members matters: session is built on comm and exchange on session, and
    // destruction in reverse ends both before the port object and the simulator go.
    Simulator sim;
    SerialComm comm;
    QuerySession session{comm};
    Exchange exchange{session};

    bool start(const QStringList& options, int baud = 9600) {
        const QString path = sim.start(options);
        if (path.isEmpty())
            return false;
        qputenv("KT5830_COM1", path.toLocal8Bit());
        session.configure();
        session.setBaud(baud);
        // Generous: a loaded machine may be slow to answer, and no case here
        // waits for the time itself.
        exchange.setTurnaroundMs(2000);
        return session.selectPort(1);
    }

    // Gives an empty optional if finished does not come within 20 s. That limit is well above the
    // 2 s turnaround, so a silent device shows up as a NoAnswer result and not as a timeout here.
    std::optional<ExchangeResult> run(const Request& request, const QString& start = {}) {
        std::optional<ExchangeResult> result;
        // Connected before start(), so a result reported from inside that call is caught too.
        auto c = QObject::connect(&exchange, &Exchange::finished,
                                  [&](const ExchangeResult& r) { result = r; });
        exchange.start(request, start);
        waitFor([&] { return result.has_value(); }, 20000);
        // The lambda holds a reference to the local result; left connected, a later finished
        // signal would write to a variable that is gone.
        QObject::disconnect(c);
        return result;
    }
};

Request Query(const QString& station, const QString& start, const QString& count) {
    // QueryTexts takes the count before the start, the reverse of this function's parameters, and
    // a swap would still compile as all are QString. std::get throws if the step yields something
    // other than a Request.
    return std::get<Request>(QueryStep(QueryTexts{station, QStringLiteral("3"), count, start}));
}

} // namespace

class TestExchange : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { qunsetenv("KT5830_COM1"); }

    void kinds_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("start");
        QTest::addColumn<ExchangeResult::Kind>("kind");
        using K = ExchangeResult::Kind;
        QTest::newRow("answer") << QStringList{} << "1"
                                << "0" << K::Answer;
        QTest::newRow("split answer") << QStringList{"--split"} << "1"
                                      << "0" << K::Answer;
        QTest::newRow("dropped") << QStringList{"--drop", "100"} << "1"
                                 << "0" << K::NoAnswer;
        QTest::newRow("bad crc") << QStringList{"--bad-crc", "100"} << "1"
                                 << "0" << K::BadCrc;
        QTest::newRow("other station") << QStringList{} << "9"
                                       << "0" << K::NoAnswer;
        // A device at address 7 also answers requests sent to 250, and replies from its own
        // address, so the differing station byte must still count as an answer.
        QTest::newRow("station 250") << QStringList{"--address", "7"} << "250"
                                     << "0" << K::Answer;
        QTest::newRow("register not there") << QStringList{} << "1"
                                            << "64" << K::Exception;
    }
    void kinds() {
        QFETCH(QStringList, options);
        QFETCH(QString, station);
        QFETCH(QString, start);
        QFETCH(ExchangeResult::Kind, kind);
        SimSession s;
        QVERIFY(s.start(options + QStringList{"--steady"}));
        const auto result = s.run(Query(station, start, "5"), start);
        QVERIFY(result);
        QCOMPARE(KindName(result->kind), KindName(kind));
        if (kind == ExchangeResult::Kind::Answer) {
            // Five registers: address, function and byte count, then 10 data bytes and 2 of CRC
            // make 15.
            QCOMPARE(result->reply.size(), 15);
            // Decoded as the window decodes it: box 0 shows the measured value.
            QVERIFY(!result->effects.values.empty());
            QCOMPARE(result->effects.values.front().box, 0);
            QVERIFY(result->responseMs > 0);
        }
        if (kind == ExchangeResult::Kind::Exception)
            QCOMPARE(result->exceptionCode, 2);
    }

    // The echo of a write is eight bytes, past the threshold the session arms.
    void wholeEcho() {
        SimSession s;
        QVERIFY(s.start({"--split"}));
        // Changing address 1 to 1 leaves the device where it is, and the echo of a write repeats
        // the request byte for byte.
        const auto result = s.run(std::get<Request>(AddressChangeStep("1", "1")));
        QVERIFY(result);
        QCOMPARE(KindName(result->kind), QStringLiteral("answer"));
        QCOMPARE(result->reply, result->request);
    }

    void waitFollowsBaud() {
        // The bauds differ by a factor of eight; asking for more than four leaves room for
        // rounding to whole milliseconds.
        QVERIFY(ExchangeWaitMs(2400, 8, 21, 0) > 4 * ExchangeWaitMs(19200, 8, 21, 0));
        // 8 bytes out and 7 back at ten bits each are 150 bits, 15.6 ms at 9600 baud, rounded up
        // to 16 before the turnaround is added.
        QCOMPARE(ExchangeWaitMs(9600, 8, 7, 50), 16 + 50);
        QCOMPARE(ExpectedReplyLength(FrameBytes(AddressReadRequest().frame)), 7);
    }

    void finds_data() {
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("baud");
        QTest::newRow("address 1 at 9600") << 1 << 9600;
        QTest::newRow("address 37 at 19200") << 37 << 19200;
        QTest::newRow("address 5 at 2400") << 5 << 2400;
    }
    void finds() {
        QFETCH(int, address);
        QFETCH(int, baud);
        SimSession s;
        QVERIFY(s.start(
            {"--address", QString::number(address), "--baud", QString::number(baud), "--pace"}));
        // Has to follow start(), which sets 2000 ms; the shorter turnaround limits what each
        // unanswered request costs the search.
        s.exchange.setTurnaroundMs(300);
        DeviceSearch search(s.session, s.exchange);
        QList<FoundDevice> found;
        QList<SearchProgress> steps;
        bool done = false;
        connect(&search, &DeviceSearch::found, [&](const FoundDevice& d) { found << d; });
        connect(&search, &DeviceSearch::progress, [&](const SearchProgress& p) { steps << p; });
        connect(&search, &DeviceSearch::finished, [&](bool) { done = true; });
        // A pseudo-terminal carries any baud: the first one tried answers.
        SearchOptions options;
        options.bauds = SearchOptions::BaudsStartingWith(baud);
        search.start(options);
        QVERIFY(waitFor([&] { return done; }, 60000));
        // A mismatch leaves the function here, so found[0] below is not reached with an empty
        // list.
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0].address, address);
        QCOMPARE(found[0].baud, baud);
        QCOMPARE(s.session.baud(), baud);
        QVERIFY(!steps.isEmpty());
        QCOMPARE(steps.last().baud, baud);
    }

    void stopsAtOnce() {
        SimSession s;
        QVERIFY(s.start({"--drop", "100"}));
        DeviceSearch search(s.session, s.exchange);
        int finished = 0;
        bool stopped = false;
        connect(&search, &DeviceSearch::finished, [&](bool st) {
            ++finished;
            stopped = st;
        });
        // Stops the search from within its own progress signal, so stop() has to cope with being
        // called while the search is still emitting.
        connect(&search, &DeviceSearch::progress, &search, &DeviceSearch::stop);
        SearchOptions options;
        options.stations = {1, 2, 3};
        search.start(options);
        QVERIFY(waitFor([&] { return finished > 0; }, 20000));
        QVERIFY(stopped);
        QVERIFY(!s.exchange.busy());
        QCOMPARE(finished, 1);
    }
};

QTEST_GUILESS_MAIN(TestExchange)
#include "test_exchange.moc"
