// The simulator as a device on a real pseudo-terminal: it stops at once when
// told to, however busy the line; it does not hear requests while it talks,
// so a master that stops asking gets no backlog; it leaves nothing stale for
// the next master; a full reply direction costs replies, not time; and a
// served device that vanishes is reported and served again when it returns.

#include "support/Frames.h"
#include "support/MasterPort.h"
#include "support/Simulator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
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

// A count in the simulator's closing line of figures, or -1.
long long figure(const QByteArray& log, const char* what) {
    const auto m = QRegularExpression(QStringLiteral("%1: (\\d+)").arg(QLatin1String(what)))
                       .match(QString::fromLatin1(log));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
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

    QTest::newRow("a master that reads") << QStringList{} << true;
    QTest::newRow("paced, a master that reads") << QStringList{"--pace"} << true;
    QTest::newRow("a master that does not read") << QStringList{} << false;
    QTest::newRow("paced, 2400 baud, unread") << QStringList{"--pace", "--baud", "2400"} << false;
    QTest::newRow("split with a 5 s gap") << QStringList{"--split", "--split-gap", "5000"} << true;
}

// SIGTERM while requests keep coming ends it within a second.
void TestSimLine::stopsUnderLoad() {
    QFETCH(QStringList, options);
    QFETCH(bool, reads);

    MasterPort port;
    QVERIFY(port.open(sim_.start(Base + options)));
    Asker asker(port.fd(), 8, reads, 1ms);
    QTest::qWait(400);

    QElapsedTimer sinceSignal;
    sinceSignal.start();
    sim_.process().terminate();
    QVERIFY(sim_.process().waitForFinished(5000));
    const qint64 ms = sinceSignal.elapsed();
    asker.finish();
    QVERIFY2(ms < 1000, qPrintable(QStringLiteral("stopped %1 ms after SIGTERM").arg(ms)));
    QCOMPARE(sim_.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim_.process().exitCode(), 0);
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
    QElapsedTimer asking;
    asking.start();
    while (asking.elapsed() < 1000) {
        port.write(QueryFrame);
        got += port.readUntilQuiet(10, 10);
    }
    got += port.readWaiting();
    const QByteArray after = port.readUntilQuiet(500, 10000);

    QVERIFY2(after.size() <= reply.size(),
             qPrintable(QStringLiteral("%1 bytes after the last request").arg(after.size())));
    QVERIFY2(got.size() >= 5 * reply.size(), "it answered too few requests while asked");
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
    QVERIFY(first.writeAll(QueryFrame.repeated(requests), 10000));
    QVERIFY(sim_.waitForLog("rx ", 3000));
    QTest::qWait(200);
    first.close();
    // A real master takes longer than this to come back; the simulator must
    // have seen the line closed before the next one opens it.
    QVERIFY(sim_.waitForLog("the master closed the line", 3000));

    MasterPort next;
    QVERIFY(next.open(device));
    QCOMPARE(next.readUntilQuiet(300, 3000).toHex(' '), QByteArray());
    QCOMPARE(next.write(QueryFrame), QueryFrame.size());
    QCOMPARE(next.readCount(QueryReply.size(), 3000).toHex(' '), QueryReply.toHex(' '));
    QCOMPARE(next.readUntilQuiet(300, 3000).toHex(' '), QByteArray());
}

// A master that does not read fills the reply direction; the simulator
// drops the replies that do not fit, at once and counted, and answers the
// master's next request as soon as it reads again.
void TestSimLine::fullReplyDirectionDropsReplies() {
    MasterPort port;
    QVERIFY(port.open(sim_.start(Base)));
    QVERIFY(port.writeAll(QueryFrame.repeated(3000), 10000));
    QVERIFY(sim_.waitForLog("the master is not reading", 3000));
    QTest::qWait(200);
    const QByteArray unread = port.readUntilQuiet(300, 10000);
    QVERIFY(unread.size() < 3000 * QueryReply.size());

    QCOMPARE(port.write(QueryFrame), QueryFrame.size());
    QCOMPARE(port.readCount(QueryReply.size(), 3000).toHex(' '), QueryReply.toHex(' '));
    QCOMPARE(port.readUntilQuiet(300, 3000).toHex(' '), QByteArray());

    QVERIFY(sim_.waitForLog("the master reads again", 3000));
    sim_.process().terminate();
    QVERIFY(sim_.process().waitForFinished(5000));
    const QByteArray log = sim_.log();
    QCOMPARE(figure(log, "replies sent") + figure(log, "dropped unread"), 3001);
    QVERIFY(figure(log, "dropped unread") > 0);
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
    QCOMPARE(port.readCount(QueryReply.size(), 3000).toHex(' '), QueryReply.toHex(' '));

    port.close();
    QVERIFY(QFile::remove(link));
    QVERIFY2(sim_.waitForLog(link.toLocal8Bit() + " is gone", 3000), "the loss was not reported");
    QCOMPARE(sim_.process().state(), QProcess::Running);

    QVERIFY(plugIn(port));
    QVERIFY2(sim_.waitForLog(link.toLocal8Bit() + " is back", 3000), "the return was not reported");
    QCOMPARE(port.write(QueryFrame), QueryFrame.size());
    QCOMPARE(port.readCount(QueryReply.size(), 3000).toHex(' '), QueryReply.toHex(' '));

    sim_.process().terminate();
    QVERIFY(sim_.process().waitForFinished(5000));
    QCOMPARE(sim_.process().exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestSimLine)
#include "test_sim_line.moc"
