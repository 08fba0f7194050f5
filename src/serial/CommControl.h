// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "serial/LineSettings.h"
#include "serial/PortNumbers.h"
#include "serial/TrafficPiece.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

namespace kt5830 {

// Codes of CommEvent, as the classic serial communications control numbers them.
namespace CommEventCode {
constexpr int Receive = 2;       // at least RThreshold bytes are waiting
constexpr int Break = 1001;      // a break condition on the line
constexpr int Frame = 1004;      // framing error
constexpr int Overrun = 1006;    // receive overrun
constexpr int TxFull = 1008;     // the output buffer had no room for a request
constexpr int RxParity = 1009;   // parity error
constexpr int Resource = 1012;   // the device went away (adapter pulled, pty closed)
constexpr int ReadError = 1013;  // reading from the device failed
constexpr int WriteError = 1014; // writing to the device failed
} // namespace CommEventCode

// The serial communications control the window drives (MSComm1). Commands and
// the reply handler see only these properties and the one OnComm signal, so
// they can be driven from memory in tests and fuzzers as well as over a port.
//
// Everything except output() and input() is accepted while the port is closed;
// the port number, the settings and the threshold keep their values across
// closing and reopening.
class CommControl : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Port number 1..25. Refused (returns false) while open or out of range.
    virtual bool setCommPort(int port) = 0;
    virtual int commPort() const = 0;

    // Used by the next open. Refused while open or when not valid.
    virtual bool setSettings(const LineSettings& settings) = 0;
    virtual LineSettings settings() const = 0;

    virtual bool portOpen() const = 0;
    // true opens CommPort with Settings; false closes. Returns false when the
    // port is missing, busy or not permitted; lastError() then says why.
    virtual bool setPortOpen(bool open) = 0;
    // Why the port is not open: the last open's failure, or the device that
    // went away under it. Empty once the port was opened or closed on request.
    virtual QString lastError() const = 0;
    // A warning about the port just opened (another program has it open
    // too), handed out once; empty when there is none.
    virtual QString takeOpenWarning() { return QString(); }

    // Drops received bytes not yet read, the system's and the control's own.
    virtual void discardInput() = 0;
    // Drops bytes not yet sent.
    virtual void discardOutput() = 0;
    // n > 0: one OnComm with CommEvent Receive once at least n bytes wait; 0: none.
    virtual void setRThreshold(int n) = 0;
    virtual int rThreshold() const = 0;

    // Queues the bytes and returns without waiting. Returns false when not
    // open, and when the output buffer has no room for them: then nothing is
    // queued and an OnComm with CommEvent TxFull follows.
    virtual bool output(const QByteArray& bytes) = 0;
    // Returns every waiting byte and removes them.
    virtual QByteArray input() = 0;
    // Bytes queued by output() and not yet sent (0 when not known).
    virtual qint64 outBufferCount() const { return 0; }
    // Code of the event being delivered (see CommEventCode).
    virtual int commEvent() const = 0;

signals:
    // Raised on the window's thread, never from inside the control's own I/O
    // callbacks, so the handler may read, write and show boxes freely.
    void OnComm();

    // Every byte as it passes the control, for the traffic log: each frame
    // output() queued, the bytes that came in from the device as they came
    // (read by input() or not), and each read input() handed out. Emitted
    // synchronously from inside the control's calls; a slot must not call
    // back into the control.
    void traffic(const TrafficPiece& piece);

protected:
    // The seam of the traffic log: a control passes what output() queued,
    // what came in from the device, and input()'s bytes through these. A
    // control that calls none of them simply logs nothing.
    void passOut(const QByteArray& bytes) { pass(TrafficPiece::Kind::Sent, bytes); }
    void passArrived(const QByteArray& bytes) { pass(TrafficPiece::Kind::Received, bytes); }
    // The same, with when they came as the control saw it.
    void passArrived(const QByteArray& bytes, QList<TrafficArrival> arrivals) {
        if (!bytes.isEmpty())
            emit traffic(TrafficPiece{TrafficPiece::Kind::Received, bytes,
                                      QDateTime::currentMSecsSinceEpoch(), TrafficMicros(),
                                      std::move(arrivals)});
    }
    QByteArray passIn(QByteArray bytes) {
        pass(TrafficPiece::Kind::Read, bytes);
        return bytes;
    }

private:
    void pass(TrafficPiece::Kind kind, const QByteArray& bytes) {
        if (!bytes.isEmpty())
            emit traffic(TrafficPiece{
                kind, bytes, QDateTime::currentMSecsSinceEpoch(), TrafficMicros(), {}});
    }
};

} // namespace kt5830
