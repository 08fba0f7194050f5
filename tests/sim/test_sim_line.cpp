// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator as a device on a real pseudo-terminal: it stops at once when
// told to, however busy the line; it does not hear requests while it talks,
// so a master that stops asking gets no backlog; it leaves nothing stale for
// the next master; a full reply direction costs replies, not time; and a
// served device that vanishes is reported and served again when it returns.

#include "support/Frames.h"
#include "support/MasterPort.h"
#include "support/Simulator.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <pty.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Every run logs each frame and holds its values still.
const QStringList Base{"--steady", "--seed", "1", "--verbose"};

// The same registers at 2400 baud: register 4 holds the line speed.
const QByteArray QueryReply2400 = QByteArray::fromHex("01030A09C40064001E000009601DE0");

// A master that keeps asking from a thread of its own: a burst of requests
// every millisecond, reading the replies or leaving them unread.
class Asker {
public:
    Asker(int fd, int burst, bool reads, std::chrono::milliseconds every)
        : thread_([this, fd, burst, reads, every] {
              const QByteArray requests = QueryFrame.repeated(burst);
              char buf[4096];
              while (!done_) {
                  [[maybe_unused]] ssize_t n = ::write(fd, requests.constData(), requests.size());
                  while (reads && (n = ::read(fd, buf, sizeof buf)) > 0)
                      received_ += n;
                  std::this_thread::sleep_for(every);
              }
          }) {}
    ~Asker() { finish(); }
    void finish() {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    long long received() const { return received_; }

private:
    std::atomic<bool> done_ = false;
    std::atomic<long long> received_ = 0;
    std::thread thread_;
};

// The limit on the waits for what must come: far beyond what it takes even
// under load, far below what a simulator that went on with the reply, the
// gap or the backlog it was busy with would take.
constexpr int Limit = 10000;

// Marks a moment on the line: once the simulator has dealt with everything
// the master sent, the mark goes out and its reply is read; what came before
// that reply is everything the simulator still sent.
QByteArray UntilMark(MasterPort& port, const Simulator& sim, int requests) {
    if (!QTest::qWaitFor([&] { return sim.doneWith(requests); }, Limit))
        return "(the simulator did not deal with every request)";
    if (port.write(MarkFrame) != MarkFrame.size())
        return "(the mark was not written)";
    const QByteArray got = port.readUntil(MarkReply, Limit);
    if (!got.endsWith(MarkReply))
        return got + "(no reply to the mark at the end)";
    return got.chopped(MarkReply.size());
}

} // namespace

class TestSimLine : public QObject {
    Q_OBJECT

private slots:
    void stopsUnderLoad_data();
    void stopsUnderLoad();
    void masterThatStopsAskingGetsNoBacklog_data();
    void masterThatStopsAskingGetsNoBacklog();
    void nextMasterSeesNothingStale_data();
    void nextMasterSeesNothingStale();
    void fullReplyDirectionDropsReplies();
    void vanishedDeviceIsReportedAndServedAgain();
    void cleanup();

private:
    Simulator sim_;
};

void TestSimLine::cleanup() {
    if (QTest::currentTestFailed())
        qWarning().noquote() << "simulator log:\n" << sim_.log().right(4000);
    sim_.kill();
}

void TestSimLine::stopsUnderLoad_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("reads");
    QTest::addColumn<QByteArray>("told"); // what its log says the stop cut short

    QTest::newRow("a master that reads") << QStringList{} << true << QByteArray();
    QTest::newRow("paced, a master that reads") << QStringList{"--pace"} << true << QByteArray();
    QTest::newRow("a master that does not read") << QStringList{} << false << QByteArray();
    QTest::newRow("paced, 2400 baud, unread")
        << QStringList{"--pace", "--baud", "2400"} << false << QByteArray();
    QTest::newRow("split with a 5 s gap") << QStringList{"--split", "--split-gap", "5000"} << true
                                          << QByteArray("(cut short by a stop signal)");
}

// SIGTERM while requests keep coming ends it at once, whatever it was busy
// with: a stream of requests, a backlog of paced replies (neither of which
// would end by itself), or the gap of a split reply, which it cuts short.
void TestSimLine::stopsUnderLoad() {
    QFETCH(QStringList, options);
    QFETCH(bool, reads);
    QFETCH(QByteArray, told);

    MasterPort port;
    QVERIFY(port.open(sim_.start(Base + options)));
    Asker asker(port.fd(), 8, reads, 1ms);
    QVERIFY(sim_.waitForLog("rx ", Limit)); // serving the asker

    QElapsedTimer sinceSignal;
    sinceSignal.start();
    sim_.process().terminate();
    QVERIFY(sim_.process().waitForFinished(Limit));
    qInfo("stopped %lld ms after SIGTERM", sinceSignal.elapsed());
    asker.finish();
    QCOMPARE(sim_.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim_.process().exitCode(), 0);
    QVERIFY2(sim_.log().contains(told), sim_.log().right(400).constData());
}

void TestSimLine::masterThatStopsAskingGetsNoBacklog_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("2400 baud") << QStringList{"--pace", "--baud", "2400"} << QueryReply2400;
    QTest::newRow("split replies") << QStringList{"--pace", "--split"} << QueryReply;
}

// Asked every 10 ms, faster than it can answer, it answers what it hears;
// once the master stops, at most the reply on the line still comes.
void TestSimLine::masterThatStopsAskingGetsNoBacklog() {
    QFETCH(QStringList, options);
    QFETCH(QByteArray, reply);

    MasterPort port;
    QVERIFY(port.open(sim_.start(Base + options)));
    QByteArray got;
    int asked = 0;
    QDeadlineTimer limit(Limit);
    while (got.size() < 5 * reply.size() && !limit.hasExpired()) {
        asked += port.write(QueryFrame) == QueryFrame.size();
        got += port.readUntilQuiet(10, 10);
    }
    QVERIFY2(got.size() >= 5 * reply.size(), "it answered too few requests while asked");
    const QByteArray after = UntilMark(port, sim_, asked);

    QVERIFY2(after.size() <= reply.size(),
             qPrintable(QStringLiteral("%1 bytes after the last request: %2")
                            .arg(after.size())
                            .arg(QString::fromLatin1(after.toHex(' ')))));
    got += after;
    QCOMPARE(got, reply.repeated(got.size() / reply.size()));
}

void TestSimLine::nextMasterSeesNothingStale_data() {
    QTest::addColumn<int>("requests");

    QTest::newRow("three replies left unread") << 3;
    QTest::newRow("a reply direction left full") << 3000;
}

// A master that asked and left without reading leaves nothing for the next.
void TestSimLine::nextMasterSeesNothingStale() {
    QFETCH(int, requests);

    const QString device = sim_.start(Base);
    MasterPort first;
    QVERIFY(first.open(device));
    QVERIFY(first.writeAll(QueryFrame.repeated(requests), Limit));
    // Its replies wait on the line, unread, or went where the line had no room.
    QVERIFY(QTest::qWaitFor([&] { return sim_.doneWith(requests); }, Limit));
    first.close();
    // A real master takes longer than this to come back; the simulator must
    // have seen the line closed before the next one opens it.
    QVERIFY(sim_.waitForLog("the master closed the line", Limit));

    // Whatever was stale would come before the reply, or between it and the
    // mark's.
    MasterPort next;
    QVERIFY(next.open(device));
    QCOMPARE(next.write(QueryFrame), QueryFrame.size());
    QCOMPARE(next.readCount(QueryReply.size(), Limit).toHex(' '), QueryReply.toHex(' '));
    QCOMPARE(UntilMark(next, sim_, requests + 1).toHex(' '), QByteArray());
}

// A master that does not read fills the reply direction; the simulator
// drops the replies that do not fit, at once and counted, and answers the
// master's next request as soon as it reads again.
void TestSimLine::fullReplyDirectionDropsReplies() {
    MasterPort port;
    QVERIFY(port.open(sim_.start(Base)));
    QVERIFY(port.writeAll(QueryFrame.repeated(3000), Limit));
    QVERIFY(sim_.waitForLog("the master is not reading", Limit));
    // Every request dealt with: answered onto the line or dropped.
    QVERIFY(QTest::qWaitFor([&] { return sim_.doneWith(3000); }, Limit));
    QByteArray unread = port.readWaiting();

    // The next request is answered once the master reads again; what else
    // comes before the mark's reply are unread replies still on their way.
    QCOMPARE(port.write(QueryFrame), QueryFrame.size());
    const QByteArray rest = UntilMark(port, sim_, 3001);
    QVERIFY2(rest.endsWith(QueryReply), rest.right(40).toHex(' ').constData());
    unread += rest.chopped(QueryReply.size());
    QVERIFY(unread.size() < 3000 * QueryReply.size());

    QVERIFY(sim_.waitForLog("the master reads again", Limit));
    QVERIFY(QTest::qWaitFor([&] { return sim_.idle(); }, Limit));
    sim_.process().terminate();
    QVERIFY(sim_.process().waitForFinished(Limit));
    // The 3000, the request after them and the mark.
    QCOMPARE(sim_.figure("replies sent") + sim_.figure("dropped unread"), 3002);
    QVERIFY(sim_.figure("dropped unread") > 0);
}

// The device it serves goes away (a pseudo-terminal whose far end closed, its
// name removed, as a USB adapter unplugged): it says so, and serves the
// device again once its name is back.
void TestSimLine::vanishedDeviceIsReportedAndServedAgain() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("ttyTEST"));
    const auto plugIn = [&](MasterPort& port) {
        int master = -1, slave = -1;
        char name[128];
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return false;
        ::close(slave);
        fcntl(master, F_SETFD, FD_CLOEXEC); // the simulator must not hold it open too
        fcntl(master, F_SETFL, O_NONBLOCK);
        port.adopt(master);
        return QFile::link(QString::fromLocal8Bit(name), link);
    };

    MasterPort port;
    QVERIFY(plugIn(port));
    QCOMPARE(sim_.start(Base + QStringList{"--device", link}), link);
    QCOMPARE(port.write(QueryFrame), QueryFrame.size());
    QCOMPARE(port.readCount(QueryReply.size(), Limit).toHex(' '), QueryReply.toHex(' '));

    port.close();
    QVERIFY(QFile::remove(link));
    QVERIFY2(sim_.waitForLog(link.toLocal8Bit() + " is gone", Limit), "the loss was not reported");
    QCOMPARE(sim_.process().state(), QProcess::Running);

    QVERIFY(plugIn(port));
    QVERIFY2(sim_.waitForLog(link.toLocal8Bit() + " is back", Limit),
             "the return was not reported");
    QCOMPARE(port.write(QueryFrame), QueryFrame.size());
    QCOMPARE(port.readCount(QueryReply.size(), Limit).toHex(' '), QueryReply.toHex(' '));

    sim_.process().terminate();
    QVERIFY(sim_.process().waitForFinished(Limit));
    QCOMPARE(sim_.process().exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestSimLine)
#include "test_sim_line.moc"
