// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "serial/PortComm.h"

#include <memory>

namespace kt5830 {

// The comm control over the Win32 serial API (\\.\COMn), for the Windows build.
//
// A reader thread of its own keeps one overlapped ReadFile pending (timeouts
// make it return soon after bytes arrive) and hands outgoing bytes to
// WriteFile; it never waits on comm events, which Wine cannot deliver from a
// pseudo-terminal. What it receives goes into a buffer of at most
// InBufferSize bytes, and the window's thread is told by a queued call. There
// the receive threshold, the events and the close on a failure work as in the
// Linux control: one pending receive event at a time, a re-check after the
// handler, one Resource, ReadError or WriteError event when the line fails.
class WinComm : public PortComm {
    Q_OBJECT
public:
    explicit WinComm(QObject* parent = nullptr);
    ~WinComm() override;

    bool portOpen() const override { return line_ != nullptr; }
    bool setPortOpen(bool open) override;

    void discardInput() override;
    void discardOutput() override;

    bool output(const QByteArray& bytes) override;
    QByteArray input() override;
    qint64 outBufferCount() const override;

    struct Line; // the open port, shared with its reader thread

protected:
    qint64 waiting() const override;

private:
    void close();
    void onArrival(unsigned session);
    void onFailure(unsigned session, int code, const QString& why);
    void logArrivals(); // passes the bytes come in since the last look to the traffic log

    std::unique_ptr<Line> line_;
    QString name_;         // what the open line is called in messages
    unsigned session_ = 0; // counts opens, so calls queued for an older line are ignored
};

} // namespace kt5830
