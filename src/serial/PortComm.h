// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "serial/CommControl.h"

namespace kt5830 {

// What the comm controls over a real port share: the properties kept across
// closing and reopening, the receive threshold with its one pending receive
// event, the events raised from the event loop, and the bound on output. A
// control brings the port: whether it is open and how many received bytes
// wait.
class PortComm : public CommControl {
    Q_OBJECT
public:
    using CommControl::CommControl;

    bool setCommPort(int port) override;
    int commPort() const override { return commPort_; }
    bool setSettings(const LineSettings& settings) override;
    LineSettings settings() const override { return settings_; }
    QString lastError() const override { return lastError_; }
    void setRThreshold(int n) override;
    int rThreshold() const override { return rThreshold_; }
    int commEvent() const override { return event_; }

    // Bytes the control holds for reading at most; beyond it the oldest go.
    static constexpr qsizetype InBufferSize = 1024;
    // Bytes the control holds for sending at most. A request that does not
    // fit is not queued: output() returns false and a TxFull event follows.
    static constexpr qsizetype OutBufferSize = 512;

protected:
    // Received bytes waiting to be read; asked only while the port is open.
    virtual qint64 waiting() const = 0;

    // Queues one receive event once at least RThreshold bytes wait, unless
    // one is pending already; it is delivered from the event loop, never from
    // inside the port's own I/O callbacks.
    void checkThreshold();
    // Forgets the pending receive event: the port closed.
    void dropPendingReceive() { receivePending_ = false; }
    // Whether `size` more bytes fit beside the `queued` ones not yet sent.
    // When they do not, a TxFull event follows.
    bool outputFits(qint64 queued, qsizetype size);
    // Raises OnComm with `code`: now, or from the event loop.
    void deliver(int code);
    void raise(int code);

    // Why the port is not open (see lastError()).
    QString lastError_;

private:
    void deliverReceive();

    int commPort_ = 1;
    LineSettings settings_;
    int rThreshold_ = 0;
    int event_ = 0;
    bool receivePending_ = false;
};

} // namespace kt5830
