// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What passed a comm control, as its traffic signal tells it: the frames
// output() queued and the bytes that came in from the device. Lets a test
// wait for bytes to have reached the control, not for a while.

#include "serial/CommControl.h"

#include <QByteArray>
#include <QList>

struct TrafficTally {
    QList<QByteArray> sent; // each frame output() queued
    QByteArray received;    // every byte come in from the device, read or not
    QMetaObject::Connection link;

    explicit TrafficTally(CommControl& comm) {
        link = QObject::connect(&comm, &CommControl::traffic, [this](const TrafficPiece& piece) {
            if (piece.kind == TrafficPiece::Kind::Sent)
                sent << piece.bytes;
            else if (piece.kind == TrafficPiece::Kind::Received)
                received += piece.bytes;
        });
    }
    ~TrafficTally() { QObject::disconnect(link); }
    TrafficTally(const TrafficTally&) = delete;
    TrafficTally& operator=(const TrafficTally&) = delete;
};
