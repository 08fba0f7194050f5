// SPDX-License-Identifier: GPL-3.0-or-later
// Two controllers on one line (a small bus that merges both simulators'
// replies, one after the other or on top of each other): writes through
// station 250 and the address change refuse a crowded bus and write nothing,
// the finder names every device, and a reply after noise is found.

#include "support/Simulator.h"
#include "support/Wait.h"

#include "commands/AddressCommands.h"
#include "serial/SerialComm.h"
#include "session/Exchange.h"
#include "session/QuerySession.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <memory>
#include <optional>

using namespace kt5830;

namespace {

// Result of one command-line run: its exit code and the text it printed, kept together so that a
// failed check can show the output.
struct Run {
    // -1 marks a run that crashed or was killed. The rows expect 0, 1 or 2, so such a run can't
    // pass as any of them.
    int status = -1;
    QString out;
};

// Runs the tool against one line and waits for it to end. Standard input is the null device, so a
// question would meet end of input instead of blocking the test. The two output streams are
// joined, standard output first, so their order in the text isn't the order of printing.
Run RunCli(const QStringList& args, const QString& line) {
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QStringLiteral(KT5830_CLI), args + QStringList{QStringLiteral("--port"), line});
    // After 60 seconds the process is killed, then waited for, so that its exit status is known
    // before it is read below.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
    }
    return Run{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
               QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
}

// Devices 1 and 7 behind the bus; device 7's bytes come `delayMs` late.
class TwoDevices {
public:
    // Brings up both simulators before the bus, because the bus takes their two lines as
    // arguments. The extra options reach device 7 only. False means that a simulator or the bus
    // gave no path.
    bool start(const QStringList& second, int delayMs) {
        const QString a = first_.start({"--address", "1", "--steady", "-v"});
        const QString b = second_.start(QStringList{"--address", "7", "--steady", "-v"} + second);
        if (a.isEmpty() || b.isEmpty())
            return false;
        bus_.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral(KT5830_TWO_DEVICE_BUS), QStringLiteral("--delay"),
                    QString::number(delayMs), a, b});
        // The bus prints its own path as its first line; waiting for a complete line keeps
        // readLine from returning half of it.
        if (!waitFor([&] { return bus_.canReadLine(); }, 10000))
            return false;
        path_ = QString::fromLocal8Bit(bus_.readLine().trimmed());
        return !path_.isEmpty();
    }
    // The body runs before the members are destroyed, so the bus is gone while both simulators
    // still stand.
    ~TwoDevices() {
        bus_.kill();
        bus_.waitForFinished();
    }
    QString path() const { return path_; }
    Simulator& first() { return first_; }
    Simulator& second() { return second_; }

private:
    Simulator first_;
    Simulator second_;
    QProcess bus_;
    QString path_;
};

// A write (function 6) the simulator took as its own, in its log.
bool HeardWrite(const Simulator& sim) {
    // Matches a received frame by its second byte, whatever station it names: "rx FA 06 " and "rx
    // 07 06 " both count.
    const QRegularExpression write(QStringLiteral("rx [0-9A-F]{2} 06 "));
    for (const QString& row : QString::fromUtf8(sim.log()).split(u'\n')) {
        // A frame meant for the other device can appear in this log too; rows marked as such don't
        // count, or a write to 7 could be charged to device 1.
        if (row.contains(write) && !row.contains(QStringLiteral("not ours")))
            return true;
    }
    return false;
}

} // namespace

class TestTwoDevices : public QObject {
    Q_OBJECT
private slots:
    // The read-address request at 250, its reply window watched to its end or not.
    void window_data() {
        QTest::addColumn<QStringList>("second");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("watch");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QList<int>>("stations");
        QTest::addColumn<bool>("crowded");
        const QStringList alone{"--no-service-station"};
        // clang-format off
        QTest::newRow("not watched: the first answer") << QStringList{} << 40 << false << "answer" << QList<int>{} << false;
        // The stations are compared in order: device 1 comes first because device 7's bytes are 40
        // ms late.
        QTest::newRow("two frames") << QStringList{} << 40 << true << "answer" << QList<int>{1, 7} << true;
        QTest::newRow("one device") << alone << 40 << true << "answer" << QList<int>{1} << false;
        // Both at once: no whole frame.
        QTest::newRow("a collision") << QStringList{} << 0 << true << "bad_crc|cut_short" << QList<int>{} << false;
        // clang-format on
    }
    void window() {
        QFETCH(QStringList, second);
        QFETCH(int, delayMs);
        QFETCH(bool, watch);
        QFETCH(QString, kind);
        QFETCH(QList<int>, stations);
        QFETCH(bool, crowded);
        TwoDevices devices;
        QVERIFY(devices.start(second, delayMs));
        // The environment variable is the only way the bus's path reaches the serial code here, so
        // it is set before port 1 is selected.
        qputenv("KT5830_COM1", devices.path().toLocal8Bit());
        SerialComm comm;
        QuerySession session{comm};
        Exchange exchange{session};
        session.configure();
        session.setBaud(9600);
        QVERIFY(session.selectPort(1));
        exchange.setWatchWhole(watch);
        std::optional<ExchangeResult> result;
        // Connected before start, so that a result can't be missed however early it comes. The
        // result is copied out of the signal's argument.
        connect(&exchange, &Exchange::finished, this, [&](const ExchangeResult& r) { result = r; });
        exchange.start(AddressReadRequest());
        QVERIFY(waitFor([&] { return result.has_value(); }, 20000));
        // The group makes both anchors hold for each alternative: "bad_crc|cut_short" must match
        // the whole name, not part of it.
        QVERIFY2(QRegularExpression(QStringLiteral("^(%1)$").arg(kind))
                     .match(KindName(result->kind))
                     .hasMatch(),
                 qPrintable(KindName(result->kind)));
        QCOMPARE(result->stations, stations);
        QCOMPARE(result->crowded(), crowded);
        // Only the collision row skips this, having no whole frame. Elsewhere the reply is device
        // 1's answer, station 01 with value 0001, even when device 7 answered as well.
        if (!stations.isEmpty() || !watch)
            QCOMPARE(result->reply, QByteArray::fromHex("01030200017984"));
        qunsetenv("KT5830_COM1");
    }

    void bus_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("second");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out"); // parts joined by " & " each appear, in any order
        QTest::addColumn<int>("written"); // the device that took a write (0: none)
        const QStringList both;
        const QStringList alone{"--no-service-station"}; // device 7 ignores 250
        // clang-format off
        QTest::newRow("write, two answer 250") << "write --yes delay=2" << both << 40 << 1 << "失败，至少两台设备应答站号250：1、7；未写入" << 0;
        // What a collision leaves in the buffer varies, so only the start and the end of the
        // message are fixed.
        QTest::newRow("write, two collide at 250") << "write --yes delay=2" << both << 0 << 1 << "失败，.*未写入" << 0;
        QTest::newRow("write, one answers 250") << "write --yes delay=2" << alone << 40 << 0 << "已写入并核对" << 1;
        QTest::newRow("address in use") << "set-address --yes --from 1 --to 7" << both << 40 << 1 << "失败，地址7已有设备应答；未更改" << 0;
        QTest::newRow("address free") << "set-address --yes --from 1 --to 9" << both << 40 << 0 << "已写入并核对" << 1;
        // A change sent through 250 would reach both devices, so it is refused just as a setting
        // write is.
        QTest::newRow("from 250, two devices") << "set-address --yes --from 250 --to 9" << both << 40 << 1 << "失败，至少两台设备应答站号250：1、7" << 0;
        QTest::newRow("from 250, one device") << "set-address --yes --from 250 --to 9" << alone << 40 << 0 << "已写入并核对" << 1;
        QTest::newRow("find, two frames") << "find" << both << 40 << 0 << "至少两台设备应答站号250：1、7 & 地址 1， & 地址 7，" << 0;
        // With no delay the answers at 250 collide, but stations 1 and 7 asked by their own
        // addresses still answer.
        QTest::newRow("find, a collision, station scan") << "find --stations 1,7" << both << 0 << 0 << "地址 1， & 地址 7，" << 0;
        // A crowded bus is no obstacle here: only device 7 takes a write sent to 7.
        QTest::newRow("write at its own address") << "write --yes --station 7 delay=2" << both << 40 << 0 << "已写入并核对" << 7;
        // A station out of range ends with status 2, apart from the 1 of a refusal on the bus.
        QTest::newRow("write at no address") << "write --yes --station 300 delay=2" << both << 40 << 2 << "--station 须为设备自己的地址 1-247" << 0;
        // clang-format on
    }
    void bus() {
        QFETCH(QString, command);
        QFETCH(QStringList, second);
        QFETCH(int, delayMs);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(int, written);
        TwoDevices devices;
        QVERIFY(devices.start(second, delayMs));
        // Splitting at spaces works only while no argument in the rows contains one.
        const Run run = RunCli(command.split(u' '), devices.path());
        QVERIFY2(run.status == status, qPrintable(run.out));
        for (const QString& part : out.split(QStringLiteral(" & ")))
            QVERIFY2(QRegularExpression(part).match(run.out).hasMatch(), qPrintable(run.out));
        // Both logs are checked in every row, so a write taken by the wrong device fails, as does
        // one taken when the row says 0.
        QCOMPARE(HeardWrite(devices.first()), written == 1);
        QCOMPARE(HeardWrite(devices.second()), written == 7);
    }

    // A reply behind noise and a silence is found, every time.
    void afterNoise_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("out");
        QTest::newRow("find") << "find"
                              << "找到设备：地址 1";
        QTest::newRow("write") << "write --yes delay=2"
                               << "已写入并核对";
    }
    void afterNoise() {
        QFETCH(QString, command);
        QFETCH(QString, out);
        // Each pass starts a new simulator, so that a reply found only by lucky timing is likely
        // to fail in one of the twenty.
        for (int i = 0; i < 20; ++i) {
            Simulator sim;
            const QString line = sim.start({"--noise", "100", "-v"});
            QVERIFY(!line.isEmpty());
            const Run run = RunCli(command.split(u' '), line);
            QVERIFY2(run.status == 0 && run.out.contains(out),
                     qPrintable(QStringLiteral("run %1: %2\n%3").arg(i).arg(run.out, sim.log())));
        }
    }
};

// Qt's main without a GUI: the processes and signals work, and no display is needed.
QTEST_GUILESS_MAIN(TestTwoDevices)
#include "test_two_devices.moc"
