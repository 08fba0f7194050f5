// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator on a real pseudo-terminal, fed the exact frames the tool
// writes; every reply is checked byte for byte. The test is a master that
// keeps the 3.5 characters of silence before each request, as the device
// demands.

#include "support/MasterPort.h"
#include "support/Simulator.h"

#include <QHash>
#include <QTest>

namespace {

enum class Expect {
    Reply,          // exactly these bytes
    Silence,        // nothing at all
    CorruptedCrc,   // these bytes but for a CRC that does not hold
    NoiseThenReply, // one or more stray bytes, then these bytes
    Reopen,         // close the port and open it again; no request
};

struct Step {
    Expect expect;
    QByteArray request;
    QByteArray reply;
};

Step ask(const char* request, const char* reply) {
    return {Expect::Reply, QByteArray::fromHex(request), QByteArray::fromHex(reply)};
}
Step silent(const char* request) {
    return {Expect::Silence, QByteArray::fromHex(request), {}};
}
Step badCrc(const char* request, const char* reply) {
    return {Expect::CorruptedCrc, QByteArray::fromHex(request), QByteArray::fromHex(reply)};
}
Step noisy(const char* request, const char* reply) {
    return {Expect::NoiseThenReply, QByteArray::fromHex(request), QByteArray::fromHex(reply)};
}
Step reopen() {
    return {Expect::Reopen, {}, {}};
}

// CRC-16/MODBUS, written here apart from the simulator's so that the two
// check each other; the tool's own frames in the table below anchor it.
quint16 modbusCrc(QByteArrayView bytes) {
    quint16 crc = 0xFFFF;
    for (char c : bytes) {
        crc ^= static_cast<quint8>(c);
        for (int i = 0; i < 8; ++i)
            crc = (crc >> 1) ^ ((crc & 1) ? 0xA001 : 0);
    }
    return crc;
}

bool crcHolds(const QByteArray& frame) {
    if (frame.size() < 3)
        return false;
    const quint16 crc = modbusCrc(QByteArrayView(frame).first(frame.size() - 2));
    return static_cast<quint8>(frame[frame.size() - 2]) == (crc & 0xFF) &&
           static_cast<quint8>(frame[frame.size() - 1]) == (crc >> 8);
}

QByteArray spaced(const QByteArray& bytes) {
    return bytes.toHex(' ').toUpper();
}

// The limit on waits for what must come, far beyond what it takes under load.
constexpr int Limit = 10000;

// The baud rate the options give, 9600 unless told: the master's too.
int baudOf(const QStringList& options) {
    const qsizetype at = options.indexOf("--baud");
    return at >= 0 ? options.value(at + 1).toInt() : 9600;
}

constexpr const char* Query = "01 03 00 00 00 05 85 C9";
constexpr const char* QueryReply = "01 03 0A 09 C4 00 64 00 1E 00 00 25 80 00 A8";

} // namespace

Q_DECLARE_METATYPE(Step)

class TestSimFrames : public QObject {
    Q_OBJECT

private slots:
    void exchanges_data();
    void exchanges();
    void cleanup();

private:
    Simulator sim_;
    MasterPort port_;
};

void TestSimFrames::cleanup() {
    port_.close();
    if (QTest::currentTestFailed())
        qWarning().noquote() << "simulator log:\n" << sim_.log();
    sim_.kill();
}

void TestSimFrames::exchanges_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QList<Step>>("script");

    QTest::newRow("register query at the bus address")
        << QStringList{} << QList<Step>{ask(Query, QueryReply)};
    QTest::newRow("address read at station 250 answers from the bus address")
        << QStringList{} << QList<Step>{ask("FA 03 00 00 00 01 91 81", "01 03 02 00 01 79 84")};
    QTest::newRow("address read with another bus address")
        << QStringList{"--address", "7"}
        << QList<Step>{ask("FA 03 00 00 00 01 91 81", "07 03 02 00 07 71 86"),
                       ask("07 03 00 00 00 01 84 6C", "07 03 02 09 C4 37 87"),
                       silent("01 03 00 00 00 01 84 0A")};
    QTest::newRow("parameter write at station 250 is kept")
        << QStringList{}
        << QList<Step>{ask("FA 06 0A 00 03 E8 9F 27", "01 06 0A 00 03 E8 8A AC"),
                       ask("01 03 0A 00 00 01 87 D2", "01 03 02 03 E8 B8 FA"),
                       ask("01 06 0A 04 25 80 D0 E3", "01 06 0A 04 25 80 D0 E3")};
    QTest::newRow("address change echoes from the old address, then moves")
        << QStringList{}
        << QList<Step>{ask("01 06 0B 00 00 02 0A 2F", "01 06 0B 00 00 02 0A 2F"),
                       silent("01 03 00 00 00 01 84 0A"),
                       ask("02 03 00 00 00 01 84 39", "02 03 02 09 C4 FB 87"),
                       ask("FA 03 00 00 00 01 91 81", "02 03 02 00 02 7D 85")};
    QTest::newRow("other stations and bad CRCs are passed over")
        << QStringList{}
        << QList<Step>{silent("05 03 00 00 00 05 84 4D"), ask(Query, QueryReply),
                       silent("01 03 00 00 00 05 85 C8"), ask(Query, QueryReply)};
    // Without a silence between them, a stray byte and a request are one
    // frame with a bad CRC to a device that keeps RTU's timing.
    QTest::newRow("a stray byte before a request spoils it")
        << QStringList{}
        << QList<Step>{silent("55 01 03 00 00 00 05 85 C9"), ask(Query, QueryReply)};
    QTest::newRow("instant: stray bytes before a request are skipped")
        << QStringList{"--instant"}
        << QList<Step>{silent("05 03 00 00 00 05 84 4D"), ask(Query, QueryReply),
                       ask("55 01 03 00 00 00 05 85 C9", QueryReply)};
    QTest::newRow("broadcast write is carried out without a reply")
        << QStringList{}
        << QList<Step>{silent("00 06 0A 00 03 E8 8B 7D"),
                       ask("01 03 0A 00 00 01 87 D2", "01 03 02 03 E8 B8 FA")};
    QTest::newRow("broadcast address change moves it without a reply")
        << QStringList{}
        << QList<Step>{silent("00 06 0B 00 00 02 0B FE"), silent("01 03 00 00 00 01 84 0A"),
                       ask("02 03 00 00 00 01 84 39", "02 03 02 09 C4 FB 87")};
    QTest::newRow("broadcast read and refused broadcast write get no reply")
        << QStringList{}
        << QList<Step>{silent("00 03 00 00 00 05 84 18"), silent("00 06 00 00 00 01 49 DB"),
                       ask(Query, QueryReply)};
    QTest::newRow("function 16 writes, at the bus address and by broadcast")
        << QStringList{}
        << QList<Step>{ask("01 10 0A 00 00 01 02 03 E8 0C EE", "01 10 0A 00 00 01 02 11"),
                       ask("01 03 0A 00 00 01 87 D2", "01 03 02 03 E8 B8 FA"),
                       silent("00 10 0A 06 00 01 02 00 07 40 64"),
                       ask("01 03 0A 06 00 01 67 D3", "01 03 02 00 07 F9 86"),
                       // 0A01 between them is reserved: none of it is taken
                       ask("01 10 0A 00 00 02 04 00 01 00 02 5D 0E", "01 90 02 CD C1"),
                       ask("01 03 0A 00 00 01 87 D2", "01 03 02 03 E8 B8 FA")};
    QTest::newRow("exceptions")
        << QStringList{}
        << QList<Step>{
               ask("01 03 00 08 00 01 05 C8", "01 83 02 C0 F1"), // past the live registers
               ask("01 06 00 00 00 01 48 0A", "01 86 02 C3 A1"), // a read-only register
               ask("01 06 0B 00 00 00 8B EE", "01 86 03 02 61"), // bus address 0
               ask("01 06 0A 04 12 C1 06 E3", "01 86 03 02 61"), // baud rate 4801
               ask("01 03 00 00 00 00 45 CA", "01 83 03 01 31"), // no registers
               ask("01 04 00 00 00 01 31 CA", "01 84 01 82 C0"), // function 4
               ask("01 07 00 00 00 05 74 09", "01 87 01 82 30"), // function 7 as the tool frames it
               ask("01 11 C0 2C", "01 91 01 8C 50"),             // report server id
               ask(Query, QueryReply)};
    QTest::newRow("serves on after the port is closed and opened again")
        << QStringList{} << QList<Step>{ask(Query, QueryReply), reopen(), ask(Query, QueryReply)};
    QTest::newRow("paced at 2400 baud")
        << QStringList{"--pace", "--baud", "2400"}
        << QList<Step>{ask(Query, "01 03 0A 09 C4 00 64 00 1E 00 00 09 60 1D E0")};
    QTest::newRow("split reply") << QStringList{"--split", "--split-gap", "30"}
                                 << QList<Step>{ask(Query, QueryReply), ask(Query, QueryReply)};
    QTest::newRow("instant replies")
        << QStringList{"--instant"} << QList<Step>{ask(Query, QueryReply), ask(Query, QueryReply)};
    QTest::newRow("every request dropped")
        << QStringList{"--drop", "100"} << QList<Step>{silent(Query), silent(Query)};
    QTest::newRow("every CRC corrupted")
        << QStringList{"--bad-crc", "100"} << QList<Step>{badCrc(Query, QueryReply)};
    QTest::newRow("noise before every reply")
        << QStringList{"--noise", "100"} << QList<Step>{noisy(Query, QueryReply)};
}

void TestSimFrames::exchanges() {
    QFETCH(QStringList, options);
    QFETCH(QList<Step>, script);

    const QString device =
        sim_.start(QStringList{"--steady", "--seed", "1", "--verbose"} + options);
    QVERIFY2(!device.isEmpty(), "the simulator did not start");
    QVERIFY2(port_.open(device, baudOf(options)), qPrintable("cannot open " + device));

    const bool instant = options.contains("--instant");
    int replies = 0;
    QHash<QByteArray, int> heard; // silent requests written, by their bytes
    // Writes a request and waits for the simulator's verdict on it. One it
    // heard too soon after the line's last byte (a reply was read just now)
    // is written again: that verdict itself says the line has been quiet
    // since, so the next try keeps the silence.
    const auto write = [&](const QByteArray& request) {
        const QByteArray verdict = spaced(request);
        const QByteArray tooSoon = "ignored " + verdict + "  (began";
        const auto verdicts = [&] {
            return sim_.linesInLog("rx " + verdict) + sim_.linesInLog("ignored " + verdict);
        };
        for (int attempt = 0; attempt < 20; ++attempt) {
            const int before = verdicts();
            const int soon = sim_.linesInLog(tooSoon);
            if (port_.write(request) != request.size())
                return false;
            if (instant)
                return true;
            if (!QTest::qWaitFor([&] { return verdicts() > before; }, Limit))
                return false;
            if (sim_.linesInLog(tooSoon) == soon)
                return true;
            ++heard[request]; // an ignored try counts among the verdicts below
        }
        return false;
    };
    for (const Step& step : script) {
        if (step.expect == Expect::Reopen) {
            // Opened again once the simulator has seen the line closed: what
            // comes before that it drops as stale.
            port_.close();
            QVERIFY(QTest::qWaitFor([&] { return sim_.sawLineClosed(); }, Limit));
            QVERIFY(port_.open(device, baudOf(options)));
            continue;
        }
        if (!step.reply.isEmpty())
            QVERIFY2(crcHolds(step.reply), "the table's expected reply has a bad CRC");
        QVERIFY2(write(step.request), spaced(step.request).constData());

        QByteArray got;
        switch (step.expect) {
        case Expect::Reply:
            got = port_.readCount(step.reply.size(), Limit);
            QCOMPARE(spaced(got), spaced(step.reply));
            ++replies;
            break;
        case Expect::Silence:
            // A whole frame is heard and passed over by its log; a reply it
            // still sent would come before the next step's, or be counted
            // at the end. Bytes that make no frame leave that to the next step.
            // Paced, bytes that are no request are heard as such once the
            // line has been quiet after them, which the next request needs.
            if (crcHolds(step.request) || !instant) {
                const int times = ++heard[step.request];
                QVERIFY(QTest::qWaitFor(
                    [&] {
                        return sim_.linesInLog("rx " + spaced(step.request)) +
                                   sim_.linesInLog("ignored " + spaced(step.request)) >=
                               times;
                    },
                    Limit));
            }
            QCOMPARE(spaced(port_.readWaiting()), QByteArray());
            break;
        case Expect::CorruptedCrc:
            got = port_.readCount(step.reply.size(), Limit);
            QCOMPARE(spaced(got.chopped(2)), spaced(step.reply.chopped(2)));
            QVERIFY(!crcHolds(got));
            ++replies;
            break;
        case Expect::NoiseThenReply:
            got = port_.readUntil(step.reply, Limit);
            QVERIFY2(got.size() > step.reply.size() && got.endsWith(step.reply),
                     spaced(got).constData());
            ++replies;
            break;
        case Expect::Reopen:
            break;
        }
    }
    // SIGTERM ends it cleanly, once it is done with what it heard; by its
    // own count it sent no reply but those.
    QVERIFY(QTest::qWaitFor([&] { return sim_.idle(); }, Limit));
    port_.close();
    sim_.process().terminate();
    QVERIFY(sim_.process().waitForFinished(Limit));
    QCOMPARE(sim_.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim_.process().exitCode(), 0);
    QCOMPARE(sim_.figure("replies sent"), replies);
}

QTEST_GUILESS_MAIN(TestSimFrames)
#include "test_sim_frames.moc"
