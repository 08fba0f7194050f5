// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "serial/TrafficPiece.h"

#include <QByteArray>
#include <QList>

namespace kt5830 {

// What a listener hears on an RTU line, one piece at a time.
struct HeardFrame {
    enum class Kind {
        Request,    // a master's request (bytes, arrivals)
        Reply,      // a server's answer, or bytes in the shape of one when none was awaited
        Noise,      // bytes that are no frame
        Unanswered, // the last request's answer never came (no bytes)
    };
    Kind kind = Kind::Request;
    QByteArray bytes;
    QList<TrafficArrival> arrivals; // when its bytes came, oldest first
    bool broadcast = false;         // a request to station 0: nobody answers it
};

// Cuts the bytes a listener hears into frames by the RTU frame model, both
// ways: after a request, an answer to it is tried first, else a request.
// Where the model cannot tell a frame's end, the 3.5-character silence does.
// A request whose answer does not come before the next request, or before
// giveUp(), is unanswered; a broadcast awaits none. Times are TrafficMicros.
class ListenCutter {
public:
    explicit ListenCutter(int baud);

    // Bytes heard; arrivals as the comm control measured them (empty: all at us).
    void add(const QByteArray& bytes, const QList<TrafficArrival>& arrivals, qint64 us);
    // The frames the bytes so far make, as of nowUs.
    QList<HeardFrame> take(qint64 nowUs);
    // The master's wait is over: the awaited answer is not coming, and what
    // is left is cut as if the line had been silent since.
    QList<HeardFrame> giveUp();
    // When the silence after the bytes held (or the noise) would end a frame
    // (-1: none held).
    qint64 silenceEndsUs() const;
    bool awaitingAnswer() const { return awaiting_; }

private:
    enum class Cut { Wait, Fail, Done };
    Cut tryCut(bool request, bool quietEnd, qsizetype& length) const;
    qsizetype firstSilence() const;
    void push(HeardFrame::Kind kind, qsizetype length, QList<HeardFrame>& out);
    void flushNoise(QList<HeardFrame>& out);
    QList<HeardFrame> cut(bool quietEnd);

    qint64 gapUs_ = 0;
    qint64 charUs_ = 0;
    QByteArray bytes_;
    QList<qint64> us_;       // when each byte came
    QList<qsizetype> chunk_; // how many bytes came with it
    bool awaiting_ = false;
    HeardFrame noise_{
        HeardFrame::Kind::Noise, {}, {}, false}; // noise so far, its end not heard yet
};

} // namespace kt5830
