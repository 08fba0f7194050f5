#pragma once

// The receive threshold's cases, shared by the tests of every comm control:
// pieces the device writes with a pause between, and the reads the receive
// events deliver.

#include "support/Frames.h"

#include <QList>
#include <QTest>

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
