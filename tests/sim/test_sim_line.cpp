// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator as a device on a real pseudo-terminal: it keeps RTU's timing,
// measured from the master's side of the line (it hears a request only after
// 3.5 characters of silence, drops one torn by a gap, and hears nothing while
// it talks); it stops at once when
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

#include <algorithm>
#include <atomic>
#include <chrono>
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
// that reply is everything the simulator still sent. A mark the simulator
// finds too soon (the line was busier than the master knew) is sent again:
// its being ignored says the line has been quiet since.
QByteArray UntilMark(MasterPort& port, const Simulator& sim, int requests) {
    if (!QTest::qWaitFor([&] { return sim.doneWith(requests); }, Limit))
        return "(the simulator did not deal with every request)";
    const QByteArray ignored = "ignored " + MarkFrame.toHex(' ').toUpper();
    QByteArray got;
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int before = sim.linesInLog(ignored);
        if (port.write(MarkFrame) != MarkFrame.size())
            return "(the mark was not written)";
        if (!QTest::qWaitFor(
                [&] { return sim.linesInLog(ignored) > before || sim.doneWith(requests + 1); },
                Limit))
            return got + "(the mark was neither answered nor ignored)";
        if (sim.linesInLog(ignored) == before) {
            got += port.readUntil(MarkReply, Limit);
            if (!got.endsWith(MarkReply))
                return got + "(no reply to the mark at the end)";
            return got.chopped(MarkReply.size());
        }
        got += port.readWaiting();
        ++requests;
    }
    return got + "(the mark was never heard)";
}

using Clock = std::chrono::steady_clock;

// The query's reply at each baud rate: register 4 holds the line speed.
QByteArray queryReplyAt(int baud) {
    switch (baud) {
    case 2400:
        return QueryReply2400;
    case 19200:
        return Hex("01030A09C40064001E00004B002D68");
    default:
        return QueryReply;
    }
}

// A master with a clock of its own: it knows when the last byte it read came
// and when its own last byte left, so it can keep to a silence or break it.
class TimedMaster {
public:
    TimedMaster(MasterPort& port, const Simulator& sim, int baud)
        : port_(port), sim_(sim), char_(10'000'000'000LL / baud) {}

    Clock::duration chars(double n) const {
        return std::chrono::duration_cast<Clock::duration>(char_ * n);
    }
    // Writes once `n` characters have passed since the line's last byte.
    void writeAfter(double n, const QByteArray& bytes) {
        std::this_thread::sleep_until(lineEnd_ + chars(n));
        written_ = Clock::now();
        port_.write(bytes);
        lineEnd_ = std::max(lineEnd_, written_ + chars(double(bytes.size())));
    }
    // Reads `count` bytes; the line's last byte is the last of them.
    QByteArray read(qsizetype count) {
        const QByteArray got = port_.readCount(count, Limit);
        lineEnd_ = std::max(lineEnd_, Clock::now());
        return got;
    }
    Clock::time_point written() const { return written_; }

    // Waits for the simulator's log to hold one line more with the text.
    bool logged(const QByteArray& text, int before) const {
        return QTest::qWaitFor([&] { return sim_.linesInLog(text) > before; }, Limit);
    }

    // The mark, asked after a proper silence, is answered and nothing comes
    // before its reply. A stretch of the line the simulator still counts as
    // busy (it saw a byte later than this master knows) makes it try again.
    QByteArray markAnswered() {
        for (int attempt = 0; attempt < 20; ++attempt) {
            const int ignored = sim_.linesInLog("ignored " + MarkFrame.toHex(' ').toUpper());
            const int replies = sim_.linesInLog(" tx ");
            writeAfter(3.5, MarkFrame);
            if (!QTest::qWaitFor(
                    [&] {
                        return sim_.linesInLog(" tx ") > replies ||
                               sim_.linesInLog("ignored " + MarkFrame.toHex(' ').toUpper()) >
                                   ignored;
                    },
                    Limit))
                return "(the mark was neither answered nor ignored)";
            if (sim_.linesInLog(" tx ") > replies) {
                const QByteArray got = port_.readUntil(MarkReply, Limit);
                lineEnd_ = std::max(lineEnd_, Clock::now());
                return got.endsWith(MarkReply) ? got.chopped(MarkReply.size())
                                               : got + "(no reply to the mark)";
            }
        }
        return "(the mark was never heard)";
    }

private:
    MasterPort& port_;
    const Simulator& sim_;
    std::chrono::nanoseconds char_;
    Clock::time_point lineEnd_{};
    Clock::time_point written_{};
};

// The simulator's log line for a request that was heard, with the silence
// it measured before it.
double lastSilenceHeard(const Simulator& sim) {
    const QByteArray log = sim.log();
    const QByteArray key = "heard after ";
    const qsizetype at = log.lastIndexOf(key);
    if (at < 0)
        return -1;
    return log.mid(at + key.size(), log.indexOf(' ', at + key.size()) - at - key.size()).toDouble();
}

// Under load the master may act later than it meant to; it tries again when
// the simulator's own log shows that the line did not look as the test meant.
constexpr int Attempts = 20;

} // namespace

class TestSimLine : public QObject {
    Q_OBJECT

private slots:
    void answeredAfterSilence_data() { bauds(); }
    void answeredAfterSilence();
    void notHeardTooSoonAfterReply_data() { bauds(); }
    void notHeardTooSoonAfterReply();
    void tornRequestDropped_data() { bauds(); }
    void tornRequestDropped();
    void notHeardWhileReplying_data() { bauds(); }
    void notHeardWhileReplying();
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
    static void bauds() {
        QTest::addColumn<int>("baud");
        for (int baud : {2400, 9600, 19200})
            QTest::addRow("%d baud", baud) << baud;
    }
    Simulator sim_;
};

// The reply's bytes come one character time apart, the first 3.5 characters
// after the request's end; a request 3.5 characters after the reply's last
// byte is heard and answered, again and again.
void TestSimLine::answeredAfterSilence() {
    QFETCH(int, baud);
    MasterPort port;
    QVERIFY(port.open(sim_.start(Base + QStringList{"--baud", QString::number(baud)}), baud));
    TimedMaster master(port, sim_, baud);
    const QByteArray reply = queryReplyAt(baud);
    for (int i = 0; i < 5; ++i) {
        master.writeAfter(3.5, QueryFrame);
        QCOMPARE(master.read(reply.size()).toHex(' '), reply.toHex(' '));
        // The last byte cannot come before the wire has carried the request,
        // the turnaround and the reply: no faster device hides behind it.
        QVERIFY(Clock::now() - master.written() >=
                master.chars(double(QueryFrame.size() + reply.size()) + 3.5));
    }
    QCOMPARE(sim_.linesInLog("a request needs 3.5"), 0);
}

// One character after the reply's last byte the line has not been quiet long
// enough: the request is not heard, and the next one, after a proper silence,
// is answered with nothing before its reply.
void TestSimLine::notHeardTooSoonAfterReply() {
    QFETCH(int, baud);
    MasterPort port;
    QVERIFY(port.open(sim_.start(Base + QStringList{"--baud", QString::number(baud)}), baud));
    TimedMaster master(port, sim_, baud);
    const QByteArray reply = queryReplyAt(baud);
    const QByteArray tooSoon = "ignored " + QueryFrame.toHex(' ').toUpper() + "  (began";
    bool refused = false;
    for (int attempt = 0; attempt < Attempts && !refused; ++attempt) {
        // Its log says a reply was sent only after the reply: counted before.
        const int replies = sim_.linesInLog(" tx ");
        const int ignored = sim_.linesInLog(tooSoon);
        master.writeAfter(3.5, QueryFrame);
        QCOMPARE(master.read(reply.size()).toHex(' '), reply.toHex(' '));
        master.writeAfter(1.0, QueryFrame);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return sim_.linesInLog(" tx ") > replies + 1 || sim_.linesInLog(tooSoon) > ignored;
            },
            Limit));
        refused = sim_.linesInLog(tooSoon) > ignored;
        if (!refused) { // it looked late: the silence it saw must have been long enough
            QVERIFY2(lastSilenceHeard(sim_) >= 3.5, "answered a request that came too soon");
            QCOMPARE(master.read(reply.size()).toHex(' '), reply.toHex(' '));
        }
    }
    QVERIFY2(refused, "a request one character after the reply was heard every time");
    QCOMPARE(master.markAnswered().toHex(' '), QByteArray());
    sim_.process().terminate();
    QVERIFY(sim_.process().waitForFinished(Limit));
    QVERIFY(sim_.figure("after too short a silence") >= 1);
}

// A request with a gap of 3 characters after its fourth byte is torn: no
// reply, and the line serves the next request.
void TestSimLine::tornRequestDropped() {
    QFETCH(int, baud);
    MasterPort port;
    QVERIFY(port.open(sim_.start(Base + QStringList{"--baud", QString::number(baud)}), baud));
    TimedMaster master(port, sim_, baud);
    const QByteArray reply = queryReplyAt(baud);
    bool torn = false;
    for (int attempt = 0; attempt < Attempts && !torn; ++attempt) {
        const int replies = sim_.linesInLog(" tx ");
        const int tears = sim_.linesInLog("(torn: ");
        const int ignored = sim_.linesInLog("ignored ");
        master.writeAfter(3.5, QueryFrame.first(4));
        master.writeAfter(3.0, QueryFrame.sliced(4));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return sim_.linesInLog(" tx ") > replies || sim_.linesInLog("(torn: ") > tears ||
                       sim_.linesInLog("ignored ") > ignored;
            },
            Limit));
        torn = sim_.linesInLog("(torn: ") > tears;
        if (!torn && sim_.linesInLog(" tx ") == replies)
            continue; // a loaded machine wrote it otherwise than meant: try again
        if (!torn) {  // it read both halves at once, as one request
            QCOMPARE(master.read(reply.size()).toHex(' '), reply.toHex(' '));
            QVERIFY(QTest::qWaitFor([&] { return sim_.linesInLog(" tx ") > replies; }, Limit));
        }
    }
    QVERIFY2(torn, "a request with a gap of 3 characters was never torn");
    QCOMPARE(master.markAnswered().toHex(' '), QByteArray());
}

// A request written as the reply's first byte comes is not heard: the device
// talks, half duplex. The reply goes on whole, and the line serves the next.
void TestSimLine::notHeardWhileReplying() {
    QFETCH(int, baud);
    MasterPort port;
    QVERIFY(port.open(sim_.start(Base + QStringList{"--baud", QString::number(baud)}), baud));
    TimedMaster master(port, sim_, baud);
    const QByteArray reply = queryReplyAt(baud);
    const QByteArray mark = MarkFrame.toHex(' ').toUpper();
    const QByteArray whileBusy = "ignored " + mark + "  (came while";
    const auto markSeen = [&] {
        return sim_.linesInLog("ignored " + mark) + sim_.linesInLog("rx " + mark);
    };
    bool ignored = false;
    for (int attempt = 0; attempt < Attempts && !ignored; ++attempt) {
        const int busy = sim_.linesInLog(whileBusy);
        const int heard = sim_.linesInLog("rx " + mark);
        const int seen = markSeen();
        master.writeAfter(3.5, QueryFrame);
        QByteArray got = master.read(1);
        master.writeAfter(0, MarkFrame);
        got += master.read(reply.size() - 1);
        QCOMPARE(got.toHex(' '), reply.toHex(' '));
        QVERIFY(QTest::qWaitFor([&] { return markSeen() > seen; }, Limit));
        ignored = sim_.linesInLog(whileBusy) > busy;
        // Written late, after the reply: too soon, or even heard.
        if (sim_.linesInLog("rx " + mark) > heard)
            QCOMPARE(master.read(MarkReply.size()).toHex(' '), MarkReply.toHex(' '));
    }
    QVERIFY2(ignored, "a request written while the reply came was never ignored as such");
    QCOMPARE(master.markAnswered().toHex(' '), QByteArray());
}

void TestSimLine::cleanup() {
    if (QTest::currentTestFailed())
        qWarning().noquote() << "simulator log:\n" << sim_.log().right(4000);
    sim_.kill();
}

void TestSimLine::stopsUnderLoad_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("reads");
    QTest::addColumn<int>("burst");       // requests written at once
    QTest::addColumn<int>("every");       // ms between the bursts
    QTest::addColumn<QByteArray>("told"); // what its log says the stop cut short

    // Instant, it answers every whole request however they come; paced, it
    // hears one after a silence, so the master leaves one.
    QTest::newRow("instant, a master that reads")
        << QStringList{"--instant"} << true << 8 << 1 << QByteArray();
    QTest::newRow("paced, a master that reads") << QStringList{} << true << 1 << 20 << QByteArray();
    QTest::newRow("instant, a master that does not read")
        << QStringList{"--instant"} << false << 8 << 1 << QByteArray();
    QTest::newRow("paced, 2400 baud, unread")
        << QStringList{"--baud", "2400"} << false << 1 << 60 << QByteArray();
    QTest::newRow("split with a 5 s gap") << QStringList{"--split", "--split-gap", "5000"} << true
                                          << 1 << 20 << QByteArray("(cut short by a stop signal)");
}

// SIGTERM while requests keep coming ends it at once, whatever it was busy
// with: a stream of requests, a backlog of paced replies (neither of which
// would end by itself), or the gap of a split reply, which it cuts short.
void TestSimLine::stopsUnderLoad() {
    QFETCH(QStringList, options);
    QFETCH(bool, reads);
    QFETCH(int, burst);
    QFETCH(int, every);
    QFETCH(QByteArray, told);

    MasterPort port;
    QVERIFY(port.open(sim_.start(Base + options)));
    Asker asker(port.fd(), burst, reads, std::chrono::milliseconds(every));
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
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("every"); // ms: a little more than a request and its silence
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("2400 baud") << QStringList{"--baud", "2400"} << 2400 << 60 << QueryReply2400;
    QTest::newRow("split replies") << QStringList{"--split"} << 9600 << 20 << QueryReply;
}

// Asked faster than it can answer (each request comes after the silence it
// needs, but some while it replies), it answers what it hears; once the
// master stops, at most the reply on the line still comes.
void TestSimLine::masterThatStopsAskingGetsNoBacklog() {
    QFETCH(QStringList, options);
    QFETCH(int, baud);
    QFETCH(int, every);
    QFETCH(QByteArray, reply);

    MasterPort port;
    QVERIFY(port.open(sim_.start(Base + options), baud));
    // Until it has served the line once it may read the first requests late,
    // as one.
    QCOMPARE(port.write(QueryFrame), QueryFrame.size());
    QByteArray got = port.readCount(reply.size(), Limit);
    QCOMPARE(got.toHex(' '), reply.toHex(' '));
    int asked = 1;
    QDeadlineTimer limit(4 * Limit);
    while (got.size() < 5 * reply.size() && !limit.hasExpired()) {
        asked += port.write(QueryFrame) == QueryFrame.size();
        got += port.readUntilQuiet(every, every);
    }
    QVERIFY2(got.size() >= 5 * reply.size(), "it answered too few requests while asked");
    QVERIFY2(sim_.linesInLog("(came while the reply was on the line)") > 0,
             "no request came while it replied: the test asked too slowly");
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

    // Instant: only a device without wire timing answers requests written
    // back to back, which fills the reply direction.
    const QString device = sim_.start(Base + QStringList{"--instant"});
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
    QVERIFY(port.open(sim_.start(Base + QStringList{"--instant"})));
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
