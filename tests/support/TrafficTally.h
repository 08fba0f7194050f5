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

    // Bytes come in since the last frame output() queued.
    qsizetype receivedSinceLastSent() const {
        qsizetype bytes = 0;
        for (qsizetype i = pieces.size() - 1; i >= 0; --i) {
            if (pieces[i].kind == TrafficPiece::Kind::Sent)
                break;
            if (pieces[i].kind == TrafficPiece::Kind::Received)
                bytes += pieces[i].bytes.size();
        }
        return bytes;
    }

    // What became of the replies, by the order of the traffic: read by a
    // receive event, or dropped when the next request went out before they
    // were read (a reply that came later than the poll's interval, as on a
    // loaded machine), in replies of replySize bytes; and the bytes no read
    // has taken since the last request. A reply the next request finds still
    // in the kernel is dropped there and never comes in at all.
    struct Replies {
        qsizetype read = 0;    // replies' worth of bytes the reads took
        qsizetype dropped = 0; // replies' worth of bytes a next request dropped
        qsizetype reads = 0;   // reads, one a receive event
        qsizetype drops = 0;   // requests that went out with bytes come in unread
        bool lastRead = false; // a read came after the last request
        qsizetype late = 0;    // requests the next went out ahead of their whole reply
        qsizetype unread = 0;  // bytes come in since the last request and not read
    };
    Replies replies(qsizetype replySize) const {
        Replies r;
        qsizetype read = 0, dropped = 0, since = -1; // bytes come in since the last request
        for (const TrafficPiece& piece : pieces) {
            switch (piece.kind) {
            case TrafficPiece::Kind::Sent:
                r.late += since >= 0 && since < replySize;
                since = 0;
                dropped += r.unread;
                r.drops += r.unread > 0;
                r.unread = 0;
                r.lastRead = false;
                break;
            case TrafficPiece::Kind::Received:
                r.unread += piece.bytes.size();
                if (since >= 0)
                    since += piece.bytes.size();
                break;
            case TrafficPiece::Kind::Read:
                read += piece.bytes.size();
                r.unread = std::max<qsizetype>(0, r.unread - piece.bytes.size());
                ++r.reads;
                r.lastRead = true;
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
