// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The cases every comm control passes, shared by the tests of each, which
// run them over their own kind of line. A `Line` holds the control (`comm`,
// its port set up at 9600 8N1), the device at the other end (`device`, with
// write()), the event codes the control raised (`events`) and what its
// receive events read (`received`); open() opens the control, and
// onTheWay(n) waits, without running the event loop, until the device's last
// n bytes are past the device but not yet announced by the control. A line
// that can tell the speed the control put on it has lineBaud().
//
// Each case waits for what the control has taken in (its traffic), never for
// a while: bytes keep their order on a line, so once a later byte is in, an
// earlier one has had its chance.

#include "support/Frames.h"
#include "support/TrafficTally.h"
#include "support/Wait.h"

#include "serial/CommControl.h"

#include <QList>
#include <QTest>

using namespace kt5830;

// The receive threshold: pieces the device writes one after the other, each
// in the control before the next, and the reads the receive events deliver.
inline void AddThresholdCases() {
    QTest::addColumn<int>("threshold");
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QList<QByteArray>>("expected");
    const QByteArray reply = QueryReply;
    QTest::newRow("whole reply at 15")
        << 15 << QList<QByteArray>{reply} << QList<QByteArray>{reply};
    QTest::newRow("split 7+8 at 15: one event")
        << 15 << QList<QByteArray>{reply.left(7), reply.mid(7)} << QList<QByteArray>{reply};
    QTest::newRow("split 7+8 at 1: two events")
        << 1 << QList<QByteArray>{reply.left(7), reply.mid(7)}
        << QList<QByteArray>{reply.left(7), reply.mid(7)};
    QTest::newRow("short of 15: none")
        << 15 << QList<QByteArray>{reply.left(14)} << QList<QByteArray>{};
}

// Writes `bytes` from the device and waits until the control has them and
// has delivered the receive event they raise, if any.
template <typename Line> bool Arrive(Line& line, TrafficTally& traffic, const QByteArray& bytes) {
    const qsizetype wanted = traffic.received.size() + bytes.size();
    line.device.write(bytes);
    return waitFor([&] { return traffic.received.size() >= wanted; }) && drainQueued();
}

template <typename Line> void ThresholdCase() {
    QFETCH(int, threshold);
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QList<QByteArray>, expected);
    Line line;
    TrafficTally traffic(line.comm);
    QVERIFY(line.open());
    line.comm.setRThreshold(threshold);
    for (const QByteArray& piece : pieces)
        QVERIFY(Arrive(line, traffic, piece));
    QCOMPARE(line.received, expected);
    for (int code : line.events)
        QCOMPARE(code, CommEventCode::Receive);
}

// With the threshold at 0 nothing is raised; arming it with bytes already
// waiting raises the event at once.
template <typename Line> void ThresholdZeroCase() {
    Line line;
    TrafficTally traffic(line.comm);
    QVERIFY(line.open());
    line.comm.setRThreshold(0);
    QVERIFY(Arrive(line, traffic, Hex("01 02 03")));
    QVERIFY(line.events.isEmpty());
    line.comm.setRThreshold(2);
    QTRY_COMPARE(line.received, QList<QByteArray>{Hex("01 02 03")});
}

// Discarding drops the bytes in the control's buffer and those still on
// their way to it.
template <typename Line> void DiscardCase() {
    Line line;
    TrafficTally traffic(line.comm);
    QVERIFY(line.open());
    line.comm.setRThreshold(0);
    QVERIFY(Arrive(line, traffic, Hex("AA BB CC"))); // in the control's buffer
    line.device.write(Hex("DD"));
    QVERIFY(line.onTheWay(1));
    line.comm.discardInput();
    line.comm.setRThreshold(1);
    QVERIFY(Arrive(line, traffic, Hex("01")));
    QCOMPARE(line.received.join(), Hex("01"));
}

// The port number and the settings change only while the port is closed;
// what is set while it is closed, the threshold among it, holds at the next
// open.
template <typename Line> void SettingsOnlyWhileClosedCase() {
    Line line;
    QVERIFY(line.open());
    const int port = line.comm.commPort();
    QVERIFY(!line.comm.setSettings(SerialSettings(19200)));
    QVERIFY(!line.comm.setCommPort(port == 2 ? 3 : 2));
    QCOMPARE(line.comm.settings(), SerialSettings(9600));
    QVERIFY(line.comm.setPortOpen(false));
    QVERIFY(line.comm.setSettings(SerialSettings(19200)));
    QVERIFY(!line.comm.setSettings(SerialSettings(0)));
    QVERIFY(!line.comm.setSettings(LineSettings{9600, Parity::None, 9, StopBits::One}));
    QVERIFY(!line.comm.setCommPort(26));
    QVERIFY(!line.comm.setCommPort(0));
    QCOMPARE(line.comm.commPort(), port);
    QCOMPARE(line.comm.settings(), SerialSettings(19200));
    line.comm.setRThreshold(6);
    QVERIFY(line.open());
    QCOMPARE(line.comm.rThreshold(), 6);
    if constexpr (requires { line.lineBaud(); })
        QCOMPARE(line.lineBaud(), 19200);
    line.device.write(Hex("01 02 03 04 05 06"));
    QTRY_COMPARE(line.received, QList<QByteArray>{Hex("01 02 03 04 05 06")});
}
