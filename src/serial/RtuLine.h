// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "serial/CommControl.h"
#include "serial/TrafficPiece.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

namespace kt5830 {

// The bus as a MODBUS RTU master must keep it. Every frame the tool writes
// passes here, and goes onto the line only once it has been silent for 3.5
// character times since the last byte received or sent: a device that keeps
// the rule does not hear a request that follows a frame sooner. The session
// and the exchanges share one line; whoever sends last owns the replies.
class RtuLine : public QObject {
    Q_OBJECT
public:
    explicit RtuLine(CommControl& comm, QObject* parent = nullptr);

    CommControl& comm() { return comm_; }
    const CommControl& comm() const { return comm_; }

    // The wire time of `bytes` characters at ten bits each (8N1), and the
    // silence that separates two frames: 3.5 characters, rounded up.
    static qint64 WireUs(int baud, qsizetype bytes);
    static qint64 SilenceUs(int baud);

    enum class Send {
        Written,    // the frame is on its way
        Waiting,    // it goes once the line is quiet; written() or notWritten() follows
        NotWritten, // the port is closed or the output had no room: nothing went
    };
    // Drops the input waiting, arms the receive threshold for the frame's
    // reply (0: no receive event) and writes the frame, now or once the
    // line is quiet; frames asked for sooner than the line allows go one
    // after the other, each after its silence. waitUs is how long the
    // sender waits for the answer, for the log.
    Send send(const QByteArray& frame, int threshold, qint64 waitUs = -1);
    bool waiting() const { return !queue_.isEmpty(); }
    // Gives up the frames still waiting; notWritten() says why unless why is empty.
    void cancelWaiting(const QString& why = QString());
    // Gives up one frame still waiting, without notWritten().
    void withdraw(const QByteArray& frame);

    // A request to `station` was given up on unanswered: its answer may
    // still come until `untilUs` (steady clock, TrafficMicros). Until then a
    // request its late answer could pass for (to the same station, or where
    // either is the service station, which any address answers) waits.
    void expectLate(int station, qint64 untilUs);
    // Nothing late is awaited any more: the line's speed or port changed, and
    // an answer sent at the old one is no answer at the new one.
    void forgetLate() { expectLate(-1, -1); }
    // The steady-clock time from which a frame to `station` may go.
    qint64 quietFromUs(int station = -1) const;

signals:
    // Every piece of traffic as it passed the comm control; a Sent piece
    // carries the silence before it and its sender's wait.
    void traffic(const TrafficPiece& piece);
    // A frame went onto the line (from send() itself or after its wait).
    void written(const QByteArray& frame);
    // A frame that waited for silence could not go: why, in words.
    void notWritten(const QByteArray& frame, const QString& why);

private:
    void onTraffic(const TrafficPiece& piece);
    struct Waiting {
        QByteArray frame;
        int threshold = 0;
        qint64 waitUs = -1;
        qint64 sinceUs = 0;
    };
    void writeWaiting();
    void armQuietTimer();
    bool write(const QByteArray& frame, qint64 waitUs);
    qsizetype waitingBytes() const;

    CommControl& comm_;
    QTimer quiet_;
    qint64 lastReceivedUs_ = -1; // the last byte that came in
    qint64 sentUntilUs_ = -1;    // when the last frame written has left the wire
    int lateStation_ = -1;
    qint64 lateUntilUs_ = -1;
    QList<Waiting> queue_;
    // What the next Sent piece is told: set around our own output().
    qint64 silenceUs_ = -1;
    qint64 waitUs_ = -1;
};

} // namespace kt5830
