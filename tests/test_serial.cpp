// SPDX-License-Identifier: GPL-3.0-or-later
// The comm control over a real pseudo-terminal: opening, the receive
// threshold, discarding, and a device that vanishes while open; and the
// holder read from a lock file in each layout serial programs write.

#include "support/CommCases.h"
#include "support/Pty.h"

#include "serial/DeviceLock.h"
#include "serial/PortMap.h"
#include "serial/SerialComm.h"

#include <QSignalSpy>
#include <QtTest>

using namespace kt5830;

namespace {

// A control on COM1 mapped to `device`, opened at 9600 8N1.
struct Line {
    Pty device;
    SerialComm comm;
    QList<int> events;

    Line() {
        qputenv("KT5830_COM1", device.path().toLocal8Bit());
        QObject::connect(&comm, &CommControl::OnComm, [this] {
            events << comm.commEvent();
            if (comm.commEvent() == CommEventCode::Receive)
                received << comm.input();
        });
        comm.setCommPort(1);
        comm.setSettings(SerialSettings(9600));
    }
    bool open() { return comm.setPortOpen(true); }
    // The kernel holds them for the control, which reads them only from
    // the event loop.
    bool onTheWay(qsizetype count) { return device.reachTool(count); }
    int lineBaud() const {
        const termios t = device.lineSettings();
        return cfgetospeed(&t) == B19200 ? 19200 : cfgetospeed(&t) == B9600 ? 9600 : -1;
    }
    QList<QByteArray> received;
};

} // namespace

class TestSerial : public QObject {
    Q_OBJECT
private slots:
    void threshold_data();
    void threshold();
    void thresholdZeroRaisesNothing();
    void discardDropsWaitingBytes();
    void settingsOnlyWhileClosed();
    void outputReachesTheDevice();
    void openWithoutLowLatency();
    void openFailures_data();
    void openFailures();
    void secondOpenOfSamePathIsRefused();
    void deviceVanishes();
    void lockContents_data();
    void lockContents();
    void portOrder();
};

void TestSerial::threshold_data() {
    AddThresholdCases();
}

void TestSerial::threshold() {
    ThresholdCase<Line>();
}

void TestSerial::thresholdZeroRaisesNothing() {
    ThresholdZeroCase<Line>();
}

void TestSerial::discardDropsWaitingBytes() {
    DiscardCase<Line>();
}

void TestSerial::settingsOnlyWhileClosed() {
    SettingsOnlyWhileClosedCase<Line>();
}

void TestSerial::outputReachesTheDevice() {
    Line line;
    QVERIFY(!line.comm.output(Hex("01")));
    QVERIFY(line.open());
    QVERIFY(line.comm.output(Hex("01 03 00 00 00 05 85 C9")));
    QCOMPARE(line.device.read(8), Hex("01 03 00 00 00 05 85 C9"));
}

// A pseudo-terminal has no low-latency setting: the request is turned down
// and the line works both ways all the same.
void TestSerial::openWithoutLowLatency() {
    Line line;
    line.comm.setRThreshold(1);
    QVERIFY2(line.open(), qPrintable(line.comm.lastError()));
    QCOMPARE(line.comm.lowLatency(), LowLatency::NotSupported);
    QVERIFY(line.comm.output(Hex("01 03 00 00 00 05 85 C9")));
    QCOMPARE(line.device.read(8), Hex("01 03 00 00 00 05 85 C9"));
    line.device.write(Hex("55"));
    QTRY_COMPARE(line.received, QList<QByteArray>{Hex("55")});
}

void TestSerial::openFailures_data() {
    QTest::addColumn<QByteArray>("mapping");
    QTest::addColumn<QString>("mentions");
    QTest::newRow("missing device") << QByteArray("/dev/kt5830-missing") << "/dev/kt5830-missing";
    QTest::newRow("not a terminal") << QByteArray("/proc/version") << "/proc/version";
}

void TestSerial::openFailures() {
    QFETCH(QByteArray, mapping);
    QFETCH(QString, mentions);
    qputenv("KT5830_COM3", mapping);
    SerialComm comm;
    QVERIFY(comm.setCommPort(3));
    QVERIFY(!comm.setPortOpen(true));
    QVERIFY(!comm.portOpen());
    QVERIFY2(comm.lastError().contains(mentions), qPrintable(comm.lastError()));
    qunsetenv("KT5830_COM3");
}

void TestSerial::secondOpenOfSamePathIsRefused() {
    Line line;
    QVERIFY(line.open());
    SerialComm other;
    QVERIFY(other.setCommPort(1));
    QVERIFY(!other.setPortOpen(true));
    QVERIFY(!other.lastError().isEmpty());
}

// The adapter is pulled: one event with another code, the port closed, and
// no storm of errors afterwards, up to the first byte once it is back.
void TestSerial::deviceVanishes() {
    Line line;
    QVERIFY(line.open());
    line.comm.setRThreshold(1);
    line.device.vanish();
    QTRY_VERIFY(!line.events.isEmpty());
    const int lost = line.events[0];
    QVERIFY(lost != CommEventCode::Receive);
    QVERIFY(!line.comm.portOpen());
    QVERIFY(!line.comm.output(Hex("01")));
    // The device comes back under the same name: it opens again.
    line.device.reopen();
    qputenv("KT5830_COM1", line.device.path().toLocal8Bit());
    QVERIFY(line.open());
    line.device.write(Hex("55"));
    QTRY_COMPARE(line.received, QList<QByteArray>{Hex("55")});
    QCOMPARE(line.events, (QList<int>{lost, CommEventCode::Receive}));
}

void TestSerial::portOrder() {
    const QStringList given = {"ttyACM0", "ttyUSB10", "rfcomm0", "ttyS10",
                               "ttyUSB2", "ttyS2",    "ttyS0"};
    QCOMPARE(OrderPortNames(given), QStringList({"ttyS0", "ttyS2", "ttyS10", "ttyUSB2", "ttyUSB10",
                                                 "ttyACM0", "rfcomm0"}));
    qputenv("KT5830_COM7", "/dev/pts/99");
    QCOMPARE(ResolvePort(7)->path, QStringLiteral("/dev/pts/99"));
    qunsetenv("KT5830_COM7");
    QVERIFY(!ResolvePort(0));
    QVERIFY(!ResolvePort(26));
}

void TestSerial::lockContents_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("pid"); // 0: no holder can be read
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("host");
    const qint32 binary = 14256;
    const auto row = [](const char* name, const QByteArray& bytes, qint64 pid,
                        const char* program = "", const char* host = "") {
        QTest::newRow(name) << bytes << pid << QString::fromUtf8(program)
                            << QString::fromUtf8(host);
    };
    // clang-format off
    row("UUCP, ten characters", "     14256\n", 14256);
    row("zero-padded", "0000014256\n", 14256);
    row("minicom", "     14256 minicom root\n", 14256, "minicom");
    row("bare pid", "14256", 14256);
    row("pid line", "14256\n", 14256);
    row("CRLF", "14256\r\n", 14256);
    row("binary", QByteArray(reinterpret_cast<const char*>(&binary), 4), 14256);
    row("Qt's lines", "14256\nkt5830-tool\nvm\n3d12\n764c\n", 14256, "kt5830-tool", "vm");
    row("empty", "", 0);
    row("blanks", "          \n", 0);
    row("letters", "locked\n", 0);
    row("letters after the pid", "14256x\n", 0);
    row("zero", "0\n", 0);
    row("negative", "-14256\n", 0);
    row("beyond any pid", "4294967296\n", 0);
    row("a hundred digits", QByteArray(100, '9') + '\n', 0);
    // clang-format on
}

void TestSerial::lockContents() {
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, pid);
    QFETCH(QString, program);
    QFETCH(QString, host);
    const LockContents contents = ParseLock(bytes);
    QCOMPARE(contents.pid, pid);
    if (pid == 0)
        return;
    QCOMPARE(contents.program, program);
    QCOMPARE(contents.host, host);
}

QTEST_MAIN(TestSerial)
#include "test_serial.moc"
