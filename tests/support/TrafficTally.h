// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What passed a comm control, as its traffic signal tells it: the frames
// output() queued and the bytes that came in from the device. Lets a test
// wait for bytes to have reached the control, not for a while.

#include "serial/CommControl.h"

#include <QByteArray>
#include <QList>

#include <algorithm>

using namespace kt5830;

struct TrafficTally {
    QList<QByteArray> sent;     // each frame output() queued
    QByteArray received;        // every byte come in from the device, read or not
    QList<TrafficPiece> pieces; // everything, in order (reads among it)
    QMetaObject::Connection link;

    explicit TrafficTally(CommControl& comm) {
        link = QObject::connect(&comm, &CommControl::traffic, [this](const TrafficPiece& piece) {
            pieces << piece;
            if (piece.kind == TrafficPiece::Kind::Sent)
                sent << piece.bytes;
            else if (piece.kind == TrafficPiece::Kind::Received)
                received += piece.bytes;
        });
    }

    // What became of the replies, by the order of the traffic: read by a
    // receive event, or dropped when the next request went out before they
    // were read (a reply that came later than the poll's interval, as on a
    // loaded machine), in replies of replySize bytes; and the bytes no read
    // has taken since the last request.
    struct Replies {
        qsizetype read = 0;    // replies' worth of bytes the reads took
        qsizetype dropped = 0; // replies' worth of bytes a next request dropped
        qsizetype reads = 0;   // reads, one a receive event
        qsizetype drops = 0;   // requests that went out with bytes come in unread
        qsizetype unread = 0;  // bytes come in since the last request and not read
    };
    Replies replies(qsizetype replySize) const {
        Replies r;
        qsizetype read = 0, dropped = 0;
        for (const TrafficPiece& piece : pieces) {
            switch (piece.kind) {
            case TrafficPiece::Kind::Sent:
                dropped += r.unread;
                r.drops += r.unread > 0;
                r.unread = 0;
                break;
            case TrafficPiece::Kind::Received:
                r.unread += piece.bytes.size();
                break;
            case TrafficPiece::Kind::Read:
                read += piece.bytes.size();
                r.unread = std::max<qsizetype>(0, r.unread - piece.bytes.size());
                ++r.reads;
                break;
            }
        }
        r.read = read / replySize;
        r.dropped = dropped / replySize;
        return r;
    }
    ~TrafficTally() { QObject::disconnect(link); }
    TrafficTally(const TrafficTally&) = delete;
    TrafficTally& operator=(const TrafficTally&) = delete;
};
