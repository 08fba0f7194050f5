#pragma once

#include "serial/CommControl.h"

#include <memory>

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
class WinComm : public CommControl {
    Q_OBJECT
public:
    explicit WinComm(QObject* parent = nullptr);
    ~WinComm() override;

    bool setCommPort(int port) override;
    int commPort() const override { return commPort_; }
    bool setSettings(const LineSettings& settings) override;
    LineSettings settings() const override { return settings_; }

    bool portOpen() const override { return line_ != nullptr; }
    bool setPortOpen(bool open) override;
    QString lastError() const override { return lastError_; }

    void discardInput() override;
    void discardOutput() override;
    void setRThreshold(int n) override;
    int rThreshold() const override { return rThreshold_; }

    bool output(const QByteArray& bytes) override;
    QByteArray input() override;
    int commEvent() const override { return event_; }

    // Bytes the control holds for reading at most; beyond it the oldest go.
    static constexpr qsizetype InBufferSize = 1024;
    // Bytes the control holds for sending at most. A request that does not
    // fit is not queued: output() returns false and a TxFull event follows.
    static constexpr qsizetype OutBufferSize = 512;

    struct Line; // the open port, shared with its reader thread

private:
    void close();
    void onArrival(unsigned session);
    void onFailure(unsigned session, int code, const QString& why);
    qsizetype waiting() const;
    void logArrivals(); // passes the bytes come in since the last look to the traffic log
    void checkThreshold();
    void deliverReceive();
    void raise(int code);

    std::unique_ptr<Line> line_;
    unsigned session_ = 0; // counts opens, so calls queued for an older line are ignored
    int commPort_ = 1;
    LineSettings settings_;
    int rThreshold_ = 0;
    int event_ = 0;
    bool receivePending_ = false;
    QString lastError_;
};
