// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/SerialComm.h"

#include "serial/DeviceLock.h"
#include "serial/LineGuard.h"
#include "serial/LowLatency.h"
#include "serial/OpenFailure.h"
#include "serial/PortMap.h"
#include "serial/PortTexts.h"
#include "serial/SystemComm.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kt5830 {

namespace {

QSerialPort::Parity ToQt(Parity p) {
    switch (p) {
    case Parity::Even:
        return QSerialPort::EvenParity;
    case Parity::Odd:
        return QSerialPort::OddParity;
    case Parity::Mark:
        return QSerialPort::MarkParity;
    case Parity::Space:
        return QSerialPort::SpaceParity;
    case Parity::None:
        break;
    }
    return QSerialPort::NoParity;
}

QSerialPort::StopBits ToQt(StopBits s) {
    switch (s) {
    case StopBits::OneAndHalf:
        return QSerialPort::OneAndHalfStop;
    case StopBits::Two:
        return QSerialPort::TwoStop;
    case StopBits::One:
        break;
    }
    return QSerialPort::OneStop;
}

// Whether the device behind an open port is gone: a pulled adapter or a
// closed pseudo-terminal leaves the line hung up.
bool LineHungUp(const QSerialPort& port) {
    pollfd line{static_cast<int>(port.handle()), POLLIN, 0};
    return ::poll(&line, 1, 0) < 0 || (line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

} // namespace

SerialComm::SerialComm(QObject* parent) : PortComm(parent) {
    connect(&port_, &QSerialPort::readyRead, this, &SerialComm::onReadyRead);
    connect(&port_, &QSerialPort::errorOccurred, this, &SerialComm::onError);
}

SerialComm::~SerialComm() {
    if (port_.isOpen())
        closePort();
}

void SerialComm::closePort() {
    clock_.stop();
    const ForeignLockKeeper keeper(lockPath_);
    port_.close();
}

// Bytes that came, with when they came as the clock saw them.
void SerialComm::passCame(const QByteArray& bytes) {
    if (!bytes.isEmpty())
        passArrived(bytes, clock_.take(bytes.size()));
}

bool SerialComm::setPortOpen(bool open) {
    if (!open) {
        if (port_.isOpen()) {
            takeAll();
            closePort();
        }
        dropPendingReceive();
        lastError_.clear(); // closed on purpose: nothing to explain
        return true;
    }
    if (port_.isOpen()) {
        lastError_ = AlreadyOpenText();
        return false;
    }
    const auto device = ResolvePort(commPort());
    if (!device) {
        lastError_ = NoDeviceText(commPort(), SystemPortCount());
        return false;
    }
    if (const auto refusal = LineRefusal(device->path)) {
        lastError_ = *refusal;
        return false;
    }
    path_ = device->path;
    // A symbolic link opens the device it names, under the device's own lock file.
    const QString line = LinePath(path_);
    if (const auto refusal = LockRefusal(line)) {
        lastError_ = *refusal;
        return false;
    }
    port_.setPortName(line);
    if (!port_.open(QIODevice::ReadWrite)) {
        const int systemError = errno; // left by the device's open, when that failed
        lastError_ = OpenFailureText(GatherOpenFacts(line, port_.error(), systemError));
        port_.clearError();
        return false;
    }
    lockPath_ = SerialLockFilePath(line);
    lastError_.clear();
    failuresWithoutData_ = 0;
    logged_ = 0;
    outBound_ = -1;
    lowLatency_ = RequestLowLatency(static_cast<int>(port_.handle()));
    applyLineSettings();
    // The port starts empty: bytes that waited on the line before the open
    // (a previous master's unread replies) answer nothing this control sent.
    port_.clear(QSerialPort::Input);
    clock_.start(static_cast<int>(port_.handle()));
    noteOtherHolders();
    return true;
}

// Another program reading the same device steals replies; it is told once
// for each device and set of programs.
void SerialComm::noteOtherHolders() {
    const QList<PortHolder> holders = OtherHolders(path_);
    if (holders.isEmpty())
        return;
    QString key = path_;
    for (const PortHolder& holder : holders)
        key += QLatin1Char(' ') + QString::number(holder.pid);
    if (warned_.contains(key))
        return;
    warned_.insert(key);
    openWarning_ = SharedPortText(path_, holders);
}

QString SerialComm::takeOpenWarning() {
    return std::exchange(openWarning_, QString());
}

// Line settings go on after opening, each setter on its own: a pseudo-terminal
// refuses some of them (modem lines, parity) and that must not fail the open.
void SerialComm::applyLineSettings() {
    const LineSettings s = settings();
    const auto attempt = [this](bool ok) {
        if (!ok)
            port_.clearError();
    };
    attempt(port_.setBaudRate(s.baud));
    attempt(port_.setDataBits(static_cast<QSerialPort::DataBits>(s.dataBits)));
    attempt(port_.setParity(ToQt(s.parity)));
    attempt(port_.setStopBits(ToQt(s.stopBits)));
    attempt(port_.setFlowControl(QSerialPort::NoFlowControl));
}

void SerialComm::discardInput() {
    // Drops what the kernel holds as well as Qt's own buffer. What the kernel
    // holds came all the same: the log and the line's silence must see it.
    if (port_.isOpen()) {
        takeAll();
        int waiting = 0;
        const int fd = static_cast<int>(port_.handle());
        if (::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0) {
            QByteArray unread(std::min(waiting, 4096), Qt::Uninitialized);
            const ssize_t n = ::read(fd, unread.data(), static_cast<size_t>(unread.size()));
            if (n > 0)
                passCame(unread.first(n));
        }
        port_.clear(QSerialPort::Input);
        clock_.forget(); // what the kernel still held went unread
    }
}

void SerialComm::discardOutput() {
    if (port_.isOpen()) {
        port_.clear(QSerialPort::Output);
        outBound_ = 0;
    }
}

qint64 SerialComm::outBufferCount() const {
    if (!port_.isOpen())
        return 0;
    qint64 count = port_.bytesToWrite();
    // What the driver holds and has not yet sent; a pseudo-terminal reports 0.
    int driver = 0;
    if (::ioctl(static_cast<int>(port_.handle()), TIOCOUTQ, &driver) == 0 && driver > 0)
        count += driver;
    return count;
}

// What Qt and the driver hold for sending, at most: what they held at the last
// look plus what was handed over since (only our writes add to it). The driver
// is asked again only when that bound leaves no room for `size` more, so the
// bound refuses exactly what the exact count would.
qint64 SerialComm::queuedAtMost(qsizetype size) {
    if (outBound_ < 0 || outBound_ + size > OutBufferSize)
        outBound_ = outBufferCount();
    return outBound_;
}

bool SerialComm::output(const QByteArray& bytes) {
    if (!port_.isOpen())
        return false;
    if (!outputFits(queuedAtMost(bytes.size()), bytes.size()))
        return false;
    // QSerialPort writes when the event loop next polls the device, which is
    // after the window has repainted. With nothing of Qt's before them the
    // bytes go to the device now; what it has no room for, or a failing
    // device, is left to Qt's write buffer and its error reports.
    qsizetype sent = 0;
    if (port_.bytesToWrite() == 0) {
        const ssize_t n = ::write(static_cast<int>(port_.handle()), bytes.constData(),
                                  static_cast<size_t>(bytes.size()));
        sent = n > 0 ? n : 0;
    }
    const qsizetype rest = bytes.size() - sent;
    const bool queued = rest == 0 || port_.write(bytes.sliced(sent)) == rest;
    outBound_ = queued ? outBound_ + bytes.size() : -1;
    if (queued)
        passOut(bytes);
    return queued;
}

QByteArray SerialComm::input() {
    return port_.isOpen() ? passIn(takeAll()) : QByteArray();
}

// Passes the bytes that came in since the last look to the traffic log, as
// they came, whether they are ever read or not.
void SerialComm::logArrivals() {
    const qint64 waiting = port_.bytesAvailable();
    if (waiting > logged_)
        passCame(port_.peek(waiting).sliced(logged_));
    logged_ = waiting;
}

// Everything the port holds, taken out; bytes the log has not seen yet are
// passed to it first.
QByteArray SerialComm::takeAll() {
    const QByteArray all = port_.readAll();
    if (all.size() > logged_)
        passCame(all.sliced(logged_));
    logged_ = 0;
    return all;
}

void SerialComm::onReadyRead() {
    failuresWithoutData_ = 0;
    logArrivals();
    const qint64 excess = port_.bytesAvailable() - InBufferSize;
    if (excess > 0) {
        port_.skip(excess);
        logged_ = port_.bytesAvailable();
        raise(CommEventCode::Overrun);
    }
    checkThreshold();
}

void SerialComm::onError(QSerialPort::SerialPortError error) {
    int code = 0;
    switch (error) {
    case QSerialPort::ResourceError:
        code = CommEventCode::Resource;
        break;
    case QSerialPort::ReadError:
        code = CommEventCode::ReadError;
        break;
    case QSerialPort::WriteError:
        code = CommEventCode::WriteError;
        break;
    case QSerialPort::UnknownError:
        code = CommEventCode::Resource;
        break;
    default:
        break;
    }
    if (code == 0 || !port_.isOpen()) {
        // Open failures are reported by setPortOpen; setters' refusals are
        // absorbed where they are made.
        return;
    }
    // Qt reports a wakeup whose read found nothing as an error, under a code
    // taken from whatever errno was left over: it happens when the input is
    // discarded between the wakeup and the read. The device is still there
    // unless the line says it hung up; then keep reading (Qt stops after what
    // it takes for a resource error). A device that keeps failing like this
    // without delivering anything is treated as broken.
    if (!LineHungUp(port_) && ++failuresWithoutData_ < MaxFailuresWithoutData) {
        port_.clearError();
        port_.setReadBufferSize(port_.readBufferSize()); // re-arms Qt's reading
        return;
    }
    // The device is gone or broken: left open, Qt would report the same error
    // hundreds of thousands of times a second. Close once and tell once.
    lastError_ = PortLostText(path_, commPort(), LineHungUp(port_));
    takeAll();
    closePort();
    port_.clearError();
    dropPendingReceive();
    raise(code);
}

std::unique_ptr<CommControl> MakeSystemComm(QObject* parent) {
    return std::make_unique<SerialComm>(parent);
}

} // namespace kt5830
