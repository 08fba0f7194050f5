// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows comm control under Wine, over a real line: COM7 is one end of a
// pair of pseudo-terminals joined by socat, COM8 the other end, which plays
// the device through the plain Win32 serial API. scripts/test-windows sets
// the pair up and runs this program; it also holds both ends open between
// the cases, so a case that closes its port does not end the pair, and ends
// the pair when the file named by KT5830_VANISH_FILE appears (the device
// vanishes), then makes a new one under the same names.

#include "support/CommCases.h"

#include "serial/PortMap.h"
#include "serial/WinComm.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QtTest>

#include <chrono>
#include <thread>
#include <windows.h>

using namespace kt5830;

namespace {

constexpr int ControlPort = 7;
constexpr int DevicePort = 8;

// The device's end of the line.
class Device {
public:
    Device() { open(); }
    ~Device() { close(); }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Opens COM8, waiting for the pair to be there.
    bool open(int ms = 10000) {
        close();
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            handle_ = CreateFileW(L"\\\\.\\COM8", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
            if (handle_ != INVALID_HANDLE_VALUE) {
                COMMTIMEOUTS t{};
                t.ReadIntervalTimeout = 10;
                t.ReadTotalTimeoutConstant = 20;
                SetCommTimeouts(handle_, &t);
                PurgeComm(handle_, PURGE_RXCLEAR | PURGE_TXCLEAR);
                return true;
            }
            QTest::qWait(50);
        }
        return false;
    }
    void close() {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }
    bool isOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

    void write(const QByteArray& bytes) {
        DWORD done = 0;
        WriteFile(handle_, bytes.constData(), DWORD(bytes.size()), &done, nullptr);
    }

    // What the control sent, pumping the event loop, until `count` bytes have
    // come or `ms` have passed.
    QByteArray read(qsizetype count, int ms = 3000) {
        QByteArray all;
        QDeadlineTimer deadline(ms);
        char buf[256];
        while (all.size() < count && !deadline.hasExpired()) {
            DWORD n = 0;
            if (ReadFile(handle_, buf, sizeof buf, &n, nullptr) && n > 0)
                all.append(buf, qsizetype(n));
            else
                QTest::qWait(5);
        }
        return all;
    }

    // The pair ends: both ends hang up.
    static void vanish() {
        QFile signal(qEnvironmentVariable("KT5830_VANISH_FILE"));
        signal.open(QIODevice::WriteOnly);
    }
    // Whether a new pair is there: the runner removes the file when it is.
    static bool backAgain() { return !QFile::exists(qEnvironmentVariable("KT5830_VANISH_FILE")); }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// The control, with the bytes its reader holds in view.
class ProbedWinComm : public WinComm {
public:
    using WinComm::waiting;
};

// A control on COM7, opened at 9600 8N1, and the device at the other end.
struct Line {
    Device device;
    ProbedWinComm comm;
    QList<int> events;
    QList<QByteArray> received;
    qsizetype announced = 0; // bytes the control passed on as come in, and not yet read

    Line() {
        QObject::connect(&comm, &CommControl::OnComm, [this] {
            events << comm.commEvent();
            if (comm.commEvent() == CommEventCode::Receive)
                received << comm.input();
        });
        QObject::connect(&comm, &CommControl::traffic, [this](const TrafficPiece& piece) {
            if (piece.kind == TrafficPiece::Kind::Received)
                announced += piece.bytes.size();
            else if (piece.kind == TrafficPiece::Kind::Read)
                announced -= piece.bytes.size();
        });
        comm.setCommPort(ControlPort);
        comm.setSettings(SerialSettings(9600));
    }
    bool open() { return device.isOpen() && comm.setPortOpen(true); }
    // The control's reader has them; the window's thread has not been told.
    bool onTheWay(qsizetype count) {
        QDeadlineTimer deadline(10000);
        while (comm.waiting() < announced + count) {
            if (deadline.hasExpired())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};

} // namespace

class TestWinComm : public QObject {
    Q_OBJECT
private slots:
    void threshold_data();
    void threshold();
    void thresholdZeroRaisesNothing();
    void discardDropsWaitingBytes();
    void settingsOnlyWhileClosed();
    void outputReachesTheDevice();
    void fullOutputIsRefused();
    void missingPort();
    void tooltipsNameSystemPorts();
    void deviceVanishes();
};

void TestWinComm::threshold_data() {
    AddThresholdCases();
}

void TestWinComm::threshold() {
    ThresholdCase<Line>();
}

void TestWinComm::thresholdZeroRaisesNothing() {
    ThresholdZeroCase<Line>();
}

void TestWinComm::discardDropsWaitingBytes() {
    DiscardCase<Line>();
}

void TestWinComm::settingsOnlyWhileClosed() {
    SettingsOnlyWhileClosedCase<Line>();
}

void TestWinComm::outputReachesTheDevice() {
    Line line;
    QVERIFY(!line.comm.output(Hex("01")));
    QVERIFY(line.open());
    QVERIFY(line.comm.output(QueryFrame));
    QCOMPARE(line.device.read(8), QueryFrame);
}

// More than the control holds for sending: nothing queued, one TxFull event;
// the next request that fits is the first thing on the line.
void TestWinComm::fullOutputIsRefused() {
    Line line;
    QVERIFY(line.open());
    QVERIFY(!line.comm.output(QByteArray(WinComm::OutBufferSize + 1, '\x55')));
    QTRY_COMPARE(line.events, QList<int>{CommEventCode::TxFull});
    QVERIFY(line.comm.output(QueryFrame));
    QCOMPARE(line.device.read(8), QueryFrame);
    QVERIFY(drainQueued());
    QCOMPARE(line.events, QList<int>{CommEventCode::TxFull});
}

void TestWinComm::missingPort() {
    const int number = qEnvironmentVariableIntValue("KT5830_MISSING_COM");
    QVERIFY2(number > 0, "KT5830_MISSING_COM names no port");
    WinComm comm;
    QVERIFY(comm.setCommPort(number));
    QVERIFY(!comm.setPortOpen(true));
    QVERIFY(!comm.portOpen());
    const QString name = QStringLiteral("COM%1").arg(number);
    QVERIFY2(comm.lastError().contains(name), qPrintable(comm.lastError()));
}

// The port list's tooltips come from the system's list of COM ports: Wine
// lists the ports it maps, without the friendly names of Plug and Play.
void TestWinComm::tooltipsNameSystemPorts() {
    const int missing = qEnvironmentVariableIntValue("KT5830_MISSING_COM");
    const QStringList tips = PortTooltips(25);
    QCOMPARE(tips.size(), 25);
    qInfo().noquote() << "COM7:" << tips[ControlPort - 1] << " COM" << missing << ":"
                      << tips[missing - 1];
    QVERIFY(tips[ControlPort - 1].startsWith(QStringLiteral("COM7：")));
    QVERIFY2(!tips[ControlPort - 1].contains(QStringLiteral("没有")),
             qPrintable(tips[ControlPort - 1]));
    QCOMPARE(tips[missing - 1], QStringLiteral("COM%1：没有对应的串口设备").arg(missing));
    QCOMPARE(ResolvePort(ControlPort)->path, QStringLiteral("\\\\.\\COM7"));
}

// The line goes away: one event with another code, the port closed, and no
// storm of errors afterwards; when it is back the port opens again.
void TestWinComm::deviceVanishes() {
    Line line;
    QVERIFY(line.open());
    line.comm.setRThreshold(1);
    Device::vanish();
    QTRY_VERIFY_WITH_TIMEOUT(!line.events.isEmpty(), 10000);
    QCOMPARE(line.events, QList<int>{CommEventCode::Resource});
    QVERIFY(!line.comm.portOpen());
    QVERIFY(!line.comm.output(Hex("01")));
    QVERIFY2(line.comm.lastError().contains(QStringLiteral("COM7")),
             qPrintable(line.comm.lastError()));

    QTRY_VERIFY_WITH_TIMEOUT(Device::backAgain(), 10000);
    QVERIFY(line.device.open());
    QVERIFY(line.open());
    line.device.write(Hex("55"));
    QTRY_COMPARE(line.received, QList<QByteArray>{Hex("55")});
    // No storm of errors from the lost line, up to the first byte of the new one.
    QCOMPARE(line.events, (QList<int>{CommEventCode::Resource, CommEventCode::Receive}));
}

QTEST_GUILESS_MAIN(TestWinComm)
#include "test_wincomm.moc"
