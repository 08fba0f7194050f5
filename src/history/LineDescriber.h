// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "serial/TrafficPiece.h"

#include <QList>
#include <QString>

#include <optional>

namespace kt5830 {

// One row of the traffic log: a piece of traffic with what it means.
struct TrafficRow {
    qint64 wallMs = 0;       // time of day (ms since the epoch)
    qint64 sinceLastUs = -1; // since the previous row; -1 for the first
    TrafficPiece::Kind kind = TrafficPiece::Kind::Sent;
    // The bytes, at most MaxRowBytes of them: a read of a flood keeps its
    // first bytes and its count, not the whole chunk.
    QByteArray bytes;
    qsizetype byteCount = 0; // bytes the piece had (more than bytes.size() when cut)
    QString words;
    // Received bytes of an answer: from the request written to the first and
    // to the last byte of the frame so far (-1: not part of an answer).
    qint64 firstByteUs = -1;
    qint64 lastByteUs = -1;
    // The longest silence between two bytes of the frame so far (-1: none
    // measured), and whether it broke RTU framing (over 1.5 characters).
    qint64 longestSilenceUs = -1;
    bool framingFault = false;
    // A command that never went onto the line (port closed, refused input,
    // output full): a Sent row of its own whose words say why.
    bool notSent = false;
    // A request: the silence on the line before it went out (-1: not known,
    // as before the first frame).
    qint64 silenceUs = -1;
};

// Turns the pieces of traffic, in the order they passed the comm control,
// into rows: each request in words, the bytes that came in as the part of
// the answer they are, measured against the request it answers and the
// line's baud rate. It is given Sent and Received pieces only.
//
// A request says the silence before it, and that it went into a reply still
// arriving when bytes came less than 3.5 characters before it (or the rest of
// an unfinished answer came within 1.5 characters after it). A reply from a
// station other than the request's (neither broadcast 0 nor the service
// station 250) is no answer, and the right one is still awaited. A reply
// ending after its request's wait is late, and one that fits the previous
// request, unanswered in its wait, rather than the newer one is that one's:
// neither is the newer request's answer. A broadcast awaits nothing.
class LineDescriber {
public:
    // The longest MODBUS RTU frame; a row shows no more of a piece than this.
    static constexpr qsizetype MaxRowBytes = 256;

    TrafficRow describe(const TrafficPiece& piece, int baud);
    // A command that was not sent: its frame (empty when none was made) and
    // why, at wallMs / us. The answer awaited is still awaited.
    TrafficRow describeNotSent(const QByteArray& frame, const QString& reason, qint64 wallMs,
                               qint64 us);
    // The last request written (empty before the first).
    const QByteArray& request() const { return current_.request; }
    // The answer to it is still short of whole (no answer yet, or part of it).
    bool awaiting() const { return awaiting_; }
    // The bytes taken last began a reply that is not whole yet.
    bool replyOpen() const;

private:
    // A request and the bytes that came in for it.
    struct Reply {
        QByteArray request;
        qint64 us = 0;
        qint64 waitUs = -1; // -1: no limit
        QByteArray frame;
        int pieces = 0; // reads that carried frame
        qint64 firstUs = 0;
        qint64 lastArrivalUs = 0;
        qint64 longestSilenceUs = -1;
        bool lateBy(qint64 us) const { return waitUs >= 0 && us > this->us + waitUs; }
    };

    TrafficRow describeWhole(const TrafficPiece& piece, int baud);
    void describeSent(const TrafficPiece& piece, int baud, TrafficRow& row);
    void describeReceived(const TrafficPiece& piece, int baud, TrafficRow& row);
    static void take(Reply& reply, const QList<TrafficArrival>& arrivals, const QByteArray& bytes,
                     int baud);
    void judge(Reply& reply, int baud, TrafficRow& row);
    QString previousRequestNote(qint64 now, int baud) const;

    qint64 lastRowUs_ = -1;
    Reply current_;         // the last request written
    bool awaiting_ = false; // its answer is not complete yet
    bool foreign_ = false;  // another station answered it, and nothing else yet
    // The request before, unanswered when the last one went out: a reply
    // under way or, after its wait, one that comes late is still its own.
    std::optional<Reply> owed_;
    bool owedOpen_ = false;      // the bytes taken last are the rest of its reply
    qint64 lastReceivedUs_ = -1; // the last byte that came in
    qint64 lastSentEndUs_ = -1;  // the last request's end on the wire
};

// The rows of the traffic log, a reply in one row however many reads it came
// in: the reads of an answer short of its expected length are held while
// each follows the one before within the RTU silence (3.5 characters), and
// make one row once the answer is whole, the silence is broken or the next
// request is written. The row is the describer's for the last of them (the
// whole frame's words, times and longest gap, and how many reads it took),
// with the bytes of them all.
class FrameGatherer {
public:
    // The rows complete with this piece, oldest first: a held row it ends,
    // then its own unless that is held.
    QList<TrafficRow> take(const TrafficPiece& piece, int baud);
    // A command that was not sent (LineDescriber::describeNotSent), after a
    // held row.
    QList<TrafficRow> takeNotSent(const QByteArray& frame, const QString& reason, qint64 wallMs,
                                  qint64 us);
    // When the held row's silence ends, on the steady clock; -1 when none is held.
    qint64 heldUntilUs() const { return held_ ? heldLastUs_ + heldGapUs_ : -1; }
    // The held row, now that no more of it came (none when none is held).
    std::optional<TrafficRow> release();
    const LineDescriber& describer() const { return describer_; }

private:
    LineDescriber describer_;
    std::optional<TrafficRow> held_;
    qint64 heldLastUs_ = 0; // the held reads' last arrival
    qint64 heldGapUs_ = 0;  // the silence that ends a frame at the line's baud
};

} // namespace kt5830
