// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "serial/ArrivalClock.h"
#include "serial/LowLatency.h"
#include "serial/PortComm.h"

#include <QSerialPort>
#include <QSet>

namespace kt5830 {

// The comm control over a real serial device (QSerialPort), on the window's
// thread. Receive events are delivered by a queued call, never from inside
// QSerialPort's own readyRead, so Qt keeps reporting new data while a handler
// works.
class SerialComm : public PortComm {
    Q_OBJECT
public:
    explicit SerialComm(QObject* parent = nullptr);
    ~SerialComm() override;

    bool portOpen() const override { return port_.isOpen(); }
    bool setPortOpen(bool open) override;
    QString takeOpenWarning() override;
    // What the driver made of the request for low latency at the last open.
    LowLatency lowLatency() const { return lowLatency_; }

    void discardInput() override;
    void discardOutput() override;

    bool output(const QByteArray& bytes) override;
    QByteArray input() override;
    // Bytes written and not yet sent: the control's own and the driver's.
    qint64 outBufferCount() const override;

protected:
    qint64 waiting() const override { return port_.bytesAvailable(); }

private:
    void closePort();
    qint64 queuedAtMost(qsizetype size);
    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);
    void applyLineSettings();
    void noteOtherHolders();
    void logArrivals();
    QByteArray takeAll();

    void passCame(const QByteArray& bytes);

    QSerialPort port_;
    ArrivalClock clock_; // when the bytes came, whatever the window's thread is doing
    QString path_;       // the device last opened, as the port map named it
    QString lockPath_;   // the lock file its open took
    QString openWarning_;
    LowLatency lowLatency_ = LowLatency::NotSupported;
    QSet<QString> warned_; // devices and holders already warned about
    // Bytes at the front of the port's buffer already passed to the log.
    qint64 logged_ = 0;
    // What waits to be sent at most (see queuedAtMost()); -1 when unknown.
    qint64 outBound_ = -1;
    // Read errors in a row on a line that did not hang up, with no data between.
    int failuresWithoutData_ = 0;
    static constexpr int MaxFailuresWithoutData = 100;
};

} // namespace kt5830
