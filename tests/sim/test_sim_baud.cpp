// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator as a device at its own speed: a master whose end of the line
// runs at another speed reads what its UART makes of the reply (other bytes,
// a bad CRC), or nothing, as chosen; at the same speed it reads the reply.

#include "support/Frames.h"
#include "support/MasterPort.h"
#include "support/Simulator.h"

#include "../sim/Crc.h"
#include "../sim/Uart.h"

#include <QTest>

namespace {

// Register 0 at the service station: the bus address, 17.
const QByteArray ReadAddress = Hex("FA 03 00 00 00 01 91 81");
const QByteArray AddressReply = Hex("11 03 02 00 11 B9 8B");

std::vector<std::uint8_t> bytesOf(const QByteArray& a) {
    return {a.begin(), a.end()};
}
QByteArray arrayOf(const std::vector<std::uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}
bool crcHolds(const QByteArray& a) {
    const auto v = bytesOf(a);
    return sim::hasValidCrc(v);
}

} // namespace

class TestSimBaud : public QObject {
    Q_OBJECT

private slots:
    void uartAtOtherSpeed_data();
    void uartAtOtherSpeed();
    void answersAtItsOwnSpeed_data();
    void answersAtItsOwnSpeed();
    void silentAtAnotherSpeed();
    void cleanup();

private:
    Simulator sim_;
};

void TestSimBaud::cleanup() {
    if (QTest::currentTestFailed())
        qWarning().noquote() << "simulator log:\n" << sim_.log().right(4000);
    sim_.kill();
}

void TestSimBaud::uartAtOtherSpeed_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<int>("tx");
    QTest::addColumn<int>("rx");
    QTest::addColumn<QByteArray>("read");

    QTest::newRow("same speed") << Hex("01 03 FF 00") << 4800 << 4800 << Hex("01 03 FF 00");
    // Each sent bit lasts two read bits: the start bit's second half is data bit 0.
    QTest::newRow("FF at half speed") << Hex("FF") << 4800 << 9600 << Hex("FE");
    // 00: start and data low through the stop sample: a framing error, read as 00.
    QTest::newRow("00 at half speed") << Hex("00") << 4800 << 9600 << Hex("00");
    // Sent twice as fast, the nine low bits end halfway through data bit 3.
    QTest::newRow("00 at double speed") << Hex("00") << 9600 << 4800 << Hex("F8");
    // A start bit half a read bit long is over at its middle: a glitch, nothing read.
    QTest::newRow("FF at double speed") << Hex("FF") << 9600 << 4800 << QByteArray();
    QTest::newRow("FF at four times") << Hex("FF") << 9600 << 2400 << QByteArray();
}

void TestSimBaud::uartAtOtherSpeed() {
    QFETCH(QByteArray, sent);
    QFETCH(int, tx);
    QFETCH(int, rx);
    QFETCH(QByteArray, read);
    QCOMPARE(arrayOf(sim::receivedAtOtherSpeed(bytesOf(sent), tx, rx)).toHex(' '), read.toHex(' '));
}

void TestSimBaud::answersAtItsOwnSpeed_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("simBaud");
    QTest::addColumn<int>("masterBaud");
    QTest::addColumn<bool>("exact");

    QTest::newRow("by default garbled, 4800 read at 9600") << "" << 4800 << 9600 << false;
    QTest::newRow("by default, both at 2400") << "" << 2400 << 2400 << true;
    QTest::newRow("garble, both at 4800") << "garble" << 4800 << 4800 << true;
    QTest::newRow("garble, both at 19200") << "garble" << 19200 << 19200 << true;
    QTest::newRow("garble, 4800 read at 9600") << "garble" << 4800 << 9600 << false;
    QTest::newRow("garble, 2400 read at 19200") << "garble" << 2400 << 19200 << false;
    QTest::newRow("answer, 4800 read at 9600 as before") << "answer" << 4800 << 9600 << true;
}

// The master's speed is the one it set on its own end of the pseudo-terminal.
void TestSimBaud::answersAtItsOwnSpeed() {
    QFETCH(QString, mode);
    QFETCH(int, simBaud);
    QFETCH(int, masterBaud);
    QFETCH(bool, exact);

    QStringList options{"--address", "17", "--baud", QString::number(simBaud)};
    if (!mode.isEmpty())
        options << "--wrong-baud" << mode;
    const QString device = sim_.start(options);
    QVERIFY(!device.isEmpty());
    MasterPort port;
    QVERIFY(port.open(device, masterBaud));
    QVERIFY(port.writeAll(ReadAddress, 5000));
    const QByteArray expected =
        exact ? AddressReply
              : arrayOf(sim::receivedAtOtherSpeed(bytesOf(AddressReply), simBaud, masterBaud));
    QVERIFY(!expected.isEmpty());
    const QByteArray got = port.readCount(expected.size(), 10000);
    QCOMPARE(got.toHex(' '), expected.toHex(' '));
    QCOMPARE(crcHolds(got), exact);
}

// Silent: no answer at the wrong speed; the same master at the right speed
// then gets the reply, and nothing before it.
void TestSimBaud::silentAtAnotherSpeed() {
    const QString device =
        sim_.start({"--address", "17", "--baud", "4800", "--wrong-baud", "silent", "--verbose"});
    QVERIFY(!device.isEmpty());
    MasterPort port;
    QVERIFY(port.open(device, 9600));
    QVERIFY(port.writeAll(ReadAddress, 5000));
    QVERIFY(sim_.waitForLog("heard as noise", 10000));
    // The next master opens the line once the simulator has seen this one
    // go: what comes before that it drops as stale.
    port.close();
    QVERIFY(sim_.waitForLog("the master closed the line", 10000));
    QVERIFY(port.open(device, 4800));
    QVERIFY(port.writeAll(ReadAddress, 5000));
    QCOMPARE(port.readCount(AddressReply.size(), 10000).toHex(' '), AddressReply.toHex(' '));
}

QTEST_GUILESS_MAIN(TestSimBaud)
#include "test_sim_baud.moc"
