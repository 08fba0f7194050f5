// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/PortComm.h"

#include <QMetaObject>

namespace kt5830 {

bool PortComm::setCommPort(int port) {
    if (portOpen() || !IsPortNumber(port))
        return false;
    commPort_ = port;
    return true;
}

bool PortComm::setSettings(const LineSettings& settings) {
    if (portOpen() || !IsValid(settings))
        return false;
    settings_ = settings;
    return true;
}

void PortComm::setRThreshold(int n) {
    rThreshold_ = n < 0 ? 0 : n;
    checkThreshold();
}

void PortComm::checkThreshold() {
    if (receivePending_ || rThreshold_ <= 0 || !portOpen() || waiting() < rThreshold_)
        return;
    receivePending_ = true;
    QMetaObject::invokeMethod(this, &PortComm::deliverReceive, Qt::QueuedConnection);
}

void PortComm::deliverReceive() {
    receivePending_ = false;
    // The bytes may have been discarded or the threshold changed meanwhile.
    if (rThreshold_ <= 0 || !portOpen() || waiting() < rThreshold_)
        return;
    deliver(CommEventCode::Receive);
    // Bytes that came while the handler ran and were left unread.
    checkThreshold();
}

bool PortComm::outputFits(qint64 queued, qsizetype size) {
    // A device that stops reading must not get every request of the stall
    // in one stale burst when it reads again: what does not fit is dropped.
    if (queued + size <= OutBufferSize)
        return true;
    raise(CommEventCode::TxFull);
    return false;
}

void PortComm::deliver(int code) {
    event_ = code;
    emit OnComm();
}

void PortComm::raise(int code) {
    QMetaObject::invokeMethod(
        this, [this, code] { deliver(code); }, Qt::QueuedConnection);
}

} // namespace kt5830
