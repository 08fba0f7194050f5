#pragma once

#include "serial/TrafficPiece.h"

#include <QString>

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
};

// Turns the pieces of traffic, in the order they passed the comm control,
// into rows: each request in words, the bytes that came in as the part of
// the answer they are, measured against the request it answers and the
// line's baud rate. It is given Sent and Received pieces only.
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
    const QByteArray& request() const { return request_; }

private:
    TrafficRow describeWhole(const TrafficPiece& piece, int baud);
    void describeReceived(const TrafficPiece& piece, int baud, TrafficRow& row);
    QString previousRequestNote(qint64 now, int baud) const;

    qint64 lastRowUs_ = -1;
    QByteArray request_; // the last request written
    qint64 requestUs_ = 0;
    bool awaiting_ = false; // its answer is not complete yet
    QByteArray frame_;      // received since the request
    int pieces_ = 0;        // reads that carried frame_
    qint64 firstUs_ = 0;
    qint64 lastArrivalUs_ = 0;
    qint64 longestSilenceUs_ = -1;
};
