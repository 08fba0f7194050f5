#pragma once

// The receive cases every comm control passes, shared by the tests of each,
// which run them over their own kind of line. A `Line` holds the control
// (`comm`, its port set up at 9600 8N1), the device at the other end
// (`device`, with write()), the event codes the control raised (`events`)
// and what its receive events read (`received`); open() opens the control.

#include "support/Frames.h"

#include "serial/CommControl.h"

#include <QList>
#include <QTest>

// How long the cases wait on a line, in milliseconds: each kind of line moves
// bytes at its own pace.
struct LineWaits {
    int read;     // for bytes the device wrote to reach the control
    int quiet;    // with no event due, before taking it that none comes
    int inFlight; // from writing bytes to discarding them while on their way
};

// The receive threshold: pieces the device writes with a pause between, and
// the reads the receive events deliver.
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

template <typename Line> void ThresholdCase(const LineWaits& waits) {
    QFETCH(int, threshold);
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QList<QByteArray>, expected);
    Line line;
    QVERIFY(line.open());
    line.comm.setRThreshold(threshold);
    for (const QByteArray& piece : pieces) {
        line.device.write(piece);
        QTest::qWait(waits.read);
    }
    QTest::qWait(waits.read);
    QCOMPARE(line.received, expected);
    for (int code : line.events)
        QCOMPARE(code, CommEventCode::Receive);
}

// With the threshold at 0 nothing is raised; arming it with bytes already
// waiting raises the event at once.
template <typename Line> void ThresholdZeroCase(const LineWaits& waits) {
    Line line;
    QVERIFY(line.open());
    line.comm.setRThreshold(0);
    line.device.write(Hex("01 02 03"));
    QTest::qWait(waits.quiet);
    QVERIFY(line.events.isEmpty());
    line.comm.setRThreshold(2);
    QTRY_COMPARE(line.received, QList<QByteArray>{Hex("01 02 03")});
}

// Discarding drops the bytes in the control's buffer and those still on
// their way to it.
template <typename Line> void DiscardCase(const LineWaits& waits) {
    Line line;
    QVERIFY(line.open());
    line.comm.setRThreshold(0);
    line.device.write(Hex("AA BB CC"));
    QTest::qWait(waits.read); // in the control's buffer by now
    line.device.write(Hex("DD"));
    if (waits.inFlight > 0)
        QTest::qWait(waits.inFlight);
    line.comm.discardInput();
    line.comm.setRThreshold(1);
    line.device.write(Hex("01"));
    QTRY_VERIFY(!line.received.isEmpty());
    QTest::qWait(waits.read / 2);
    QCOMPARE(line.received.join(), Hex("01"));
}
