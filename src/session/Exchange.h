// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "commands/Command.h"
#include "reply/ReplyDecoder.h"
#include "serial/TrafficPiece.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

namespace kt5830 {

class QuerySession;
class RtuLine;

// How one request fared.
struct ExchangeResult {
    enum class Kind {
        Answer,    // a whole answer with a good CRC
        Exception, // an exception reply (function | 0x80): exceptionCode says which
        BadCrc,    // as many bytes as an answer, but its CRC does not hold
        NoAnswer,  // nothing came within the wait
        CutShort,  // some bytes came, not a whole answer
        NotSent,   // the port was closed or the frame was refused
        // Only another station's reply came within the wait (otherStation
        // says which): no answer from the station asked.
        OtherStation,
    };
    Kind kind = Kind::NoAnswer;
    QByteArray request;
    QByteArray reply; // every byte that came for it
    int exceptionCode = 0;
    int otherStation = -1; // OtherStation: the address the reply came from
    double responseMs = 0; // from the frame written to the answer's last byte
    qint64 wallMs = 0;     // when the exchange ended (ms since the epoch)
    ReplyEffects effects;  // the reply decoded as the window would, in the request's mode
    // Watched whole (Exchange::setWatchWhole): the address of every whole
    // frame with a good CRC in the reply window, the answer's first, and
    // whether other bytes came after the answer that make no whole frame (two
    // devices talking at once).
    QList<int> stations;
    bool collided = false;
    // More than one device answered: two frames, or a collision.
    bool crowded() const { return stations.size() > 1 || collided; }

    bool answered() const { return kind == Kind::Answer; }
};

// Short ASCII name of a result kind, for reports and JSON ("answer", "exception", ...).
QString KindName(ExchangeResult::Kind kind);

// The reply length a request asks for: 2n + 5 for reads, 8 for echoed writes.
int ExpectedReplyLength(const QByteArray& request);

// How long one try waits: the request's and the reply's time on the wire at
// ten bits a character, plus the device's turnaround.
int ExchangeWaitMs(int baud, int requestBytes, int replyBytes, int turnaroundMs);

// One request sent on the session's line and its whole answer awaited, from
// the event loop: finished() follows once the answer, an exception reply or a
// bad CRC is complete, or the wait is over. The exchange takes the line for
// itself: no receive event is armed, the bytes are gathered from the line's
// traffic as they come, and the session's counters and boxes never see them.
// Only the station asked answers (any station may answer the service station
// 250): another station's reply is passed over and the wait goes on. The
// result carries the one decode, in the request's mode.
class Exchange : public QObject {
    Q_OBJECT
public:
    explicit Exchange(QuerySession& session, QObject* parent = nullptr);

    static constexpr int DefaultTurnaroundMs = 100;
    // Any controller answers at this station, from its own address.
    static constexpr int ServiceStation = 250;
    void setTurnaroundMs(int ms) { turnaroundMs_ = ms; }
    int turnaroundMs() const { return turnaroundMs_; }
    // After the first whole answer, listen on until the line has been quiet
    // for the turnaround, and report every frame that came (stations,
    // collided). Off: finished() follows the first whole answer.
    void setWatchWhole(bool on) { watchWhole_ = on; }
    bool watchWhole() const { return watchWhole_; }

    // Sends the request; startText is the first-register text a register
    // reply is decoded with. Returns false when one is still running;
    // finished() follows in every other case (NotSent when it could not go).
    bool start(const Request& request, const QString& startText = QString());
    // Ends the running exchange without finished().
    void cancel();
    bool busy() const { return running_; }

signals:
    void finished(const ExchangeResult& result);

private:
    void onTraffic(const TrafficPiece& piece);
    void onWaitOver();
    void judge();
    void finish(ExchangeResult::Kind kind);
    void settle(ExchangeResult::Kind kind, qsizetype end);
    void onQuietAfterAnswer();
    qsizetype nextStart(qsizetype after) const;

    QTimer quiet_; // watched whole: the line quiet after the answer
    bool watchWhole_ = false;
    std::optional<ExchangeResult::Kind> settled_; // the answer, while the window is watched
    qsizetype settledEnd_ = 0;
    qint64 settledUs_ = 0;
    qint64 answerUs_ = 0;     // the answer's last byte, when the window is watched on
    qint64 previousUs_ = -1;  // when the last received bytes came
    QList<qsizetype> starts_; // where bytes came after a silence of 3.5 characters

    RtuLine& line_;
    QTimer timer_;
    int turnaroundMs_ = DefaultTurnaroundMs;
    bool running_ = false;
    bool sent_ = false; // the frame is on the line: what comes from now on is for it
    bool judging_ = false;
    Request request_;
    QByteArray frame_;
    int waitMs_ = 0;
    QString startText_;
    QByteArray bytes_;
    qsizetype answerAt_ = 0; // where the bytes for the station asked begin
    int otherStation_ = -1;  // the last station that answered instead
    qint64 sentUs_ = 0;
    qint64 lastUs_ = 0;
};

} // namespace kt5830
