#pragma once

#include "serial/CommControl.h"
#include "serial/LowLatency.h"

#include <QSerialPort>
#include <QSet>

// The comm control over a real serial device (QSerialPort), on the window's
// thread. Receive events are delivered by a queued call, never from inside
// QSerialPort's own readyRead, so Qt keeps reporting new data while a handler
// works.
class SerialComm : public CommControl {
    Q_OBJECT
public:
    explicit SerialComm(QObject* parent = nullptr);
    ~SerialComm() override;

    bool setCommPort(int port) override;
    int commPort() const override { return commPort_; }
    bool setSettings(const LineSettings& settings) override;
    LineSettings settings() const override { return settings_; }

    bool portOpen() const override { return port_.isOpen(); }
    bool setPortOpen(bool open) override;
    QString lastError() const override { return lastError_; }
    QString takeOpenWarning() override;
    // What the driver made of the request for low latency at the last open.
    LowLatency lowLatency() const { return lowLatency_; }

    void discardInput() override;
    void discardOutput() override;
    void setRThreshold(int n) override;
    int rThreshold() const override { return rThreshold_; }

    bool output(const QByteArray& bytes) override;
    QByteArray input() override;
    int commEvent() const override { return event_; }

    // Bytes the control holds for reading at most; beyond it the oldest go.
    static constexpr qint64 InBufferSize = 1024;
    // Bytes the control holds for sending at most. A request that does not
    // fit is not queued: output() returns false and a TxFull event follows.
    static constexpr qint64 OutBufferSize = 512;
    // Bytes written and not yet sent: the control's own and the driver's.
    qint64 outBufferCount() const;

    // The path opened last (for messages and tooltips).
    QString devicePath() const { return port_.portName(); }

private:
    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);
    void checkThreshold();
    void deliverReceive();
    void raise(int code);
    void applyLineSettings();
    void noteOtherHolders();
    void logArrivals();
    QByteArray takeAll();

    QSerialPort port_;
    int commPort_ = 1;
    LineSettings settings_;
    int rThreshold_ = 0;
    int event_ = 0;
    bool receivePending_ = false;
    QString path_; // the device last opened, as the port map named it
    QString lastError_;
    QString openWarning_;
    LowLatency lowLatency_ = LowLatency::NotSupported;
    QSet<QString> warned_; // devices and holders already warned about
    // Bytes at the front of the port's buffer already passed to the log.
    qint64 logged_ = 0;
    // Read errors in a row on a line that did not hang up, with no data between.
    int failuresWithoutData_ = 0;
    static constexpr int MaxFailuresWithoutData = 100;
};
