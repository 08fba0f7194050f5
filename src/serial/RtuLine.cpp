// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/RtuLine.h"

#include <algorithm>
#include <utility>

namespace kt5830 {

namespace {

// A frame that has waited this long for a quiet line is given up: the line
// is flooded, and no device would hear it anyway.
constexpr qint64 LongestWaitUs = 1'000'000;
// At most so many bytes of frames wait for a quiet line, as many as the
// comm control's output holds.
constexpr qsizetype MaxWaitingBytes = 512;

int StationOf(const QByteArray& frame) {
    return frame.isEmpty() ? -1 : static_cast<std::uint8_t>(frame[0]);
}

QString NeverQuietText() {
    return QStringLiteral("线路一直不静（1秒内没有3.5个字符的静默），帧未写出");
}

// Any controller answers at this station, from its own address.
constexpr int ServiceStation = 250;

} // namespace

RtuLine::RtuLine(CommControl& comm, QObject* parent) : QObject(parent), comm_(comm) {
    quiet_.setSingleShot(true);
    quiet_.setTimerType(Qt::PreciseTimer);
    connect(&quiet_, &QTimer::timeout, this, &RtuLine::writeWaiting);
    connect(&comm_, &CommControl::traffic, this, &RtuLine::onTraffic);
}

qint64 RtuLine::WireUs(int baud, qsizetype bytes) {
    if (baud < 1)
        baud = 9600;
    return (10LL * bytes * 1'000'000 + baud - 1) / baud;
}

qint64 RtuLine::SilenceUs(int baud) {
    if (baud < 1)
        baud = 9600;
    return (35LL * 1'000'000 + baud - 1) / baud; // 3.5 characters of ten bits
}

qint64 RtuLine::quietFromUs(int station) const {
    const qint64 last = std::max(lastReceivedUs_, sentUntilUs_);
    const qint64 quiet = last < 0 ? -1 : last + SilenceUs(comm_.settings().baud);
    const bool passesFor =
        station >= 0 && lateStation_ >= 0 &&
        (station == lateStation_ || station == ServiceStation || lateStation_ == ServiceStation);
    return passesFor ? std::max(quiet, lateUntilUs_) : quiet;
}

void RtuLine::expectLate(int station, qint64 untilUs) {
    lateStation_ = station;
    lateUntilUs_ = untilUs;
}

qsizetype RtuLine::waitingBytes() const {
    qsizetype bytes = 0;
    for (const Waiting& w : queue_)
        bytes += w.frame.size();
    return bytes;
}

void RtuLine::cancelWaiting(const QString& why) {
    quiet_.stop();
    const QList<Waiting> dropped = std::exchange(queue_, {});
    if (!why.isEmpty()) {
        for (const Waiting& w : dropped)
            emit notWritten(w.frame, why);
    }
}

void RtuLine::withdraw(const QByteArray& frame) {
    for (qsizetype i = 0; i < queue_.size(); ++i) {
        if (queue_[i].frame == frame) {
            queue_.removeAt(i);
            break;
        }
    }
    if (queue_.isEmpty())
        quiet_.stop();
}

RtuLine::Send RtuLine::send(const QByteArray& frame, int threshold, qint64 waitUs) {
    // No receive event until the frame is out: bytes still coming belong to
    // the frame before it.
    comm_.discardInput();
    comm_.setRThreshold(0);
    const int station = StationOf(frame);
    // A device that does not take what it was sent has no silence to keep:
    // the frame queues behind the last in the control's output, whose bound
    // refuses what does not fit.
    if (queue_.isEmpty() && (!comm_.portOpen() || quietFromUs(station) <= TrafficMicros() ||
                             comm_.outBufferCount() > 0)) {
        comm_.setRThreshold(threshold);
        return write(frame, waitUs) ? Send::Written : Send::NotWritten;
    }
    // A line that never falls quiet would queue requests without end.
    while (!queue_.isEmpty() && waitingBytes() + frame.size() > MaxWaitingBytes)
        emit notWritten(queue_.takeFirst().frame, NeverQuietText());
    queue_.append(Waiting{frame, threshold, waitUs, TrafficMicros()});
    if (!quiet_.isActive())
        armQuietTimer();
    return Send::Waiting;
}

void RtuLine::armQuietTimer() {
    if (queue_.isEmpty())
        return;
    const qint64 left = quietFromUs(StationOf(queue_.first().frame)) - TrafficMicros();
    quiet_.start(static_cast<int>(std::max<qint64>(0, (left + 999) / 1000)));
}

void RtuLine::writeWaiting() {
    while (!queue_.isEmpty()) {
        // What came while the frame waited (the end of the last reply) is
        // taken in first: bytes the window's thread has not looked at yet
        // count against the silence as much as those it has.
        comm_.discardInput();
        const qint64 now = TrafficMicros();
        const Waiting& first = queue_.first();
        const qint64 quiet = quietFromUs(StationOf(first.frame));
        if (quiet > now && comm_.portOpen()) {
            const bool stillComing = lastReceivedUs_ + SilenceUs(comm_.settings().baud) > now;
            if (!stillComing || now - first.sinceUs < LongestWaitUs) {
                armQuietTimer();
                return;
            }
            emit notWritten(queue_.takeFirst().frame, NeverQuietText());
            continue;
        }
        const Waiting w = queue_.takeFirst();
        comm_.setRThreshold(w.threshold);
        if (!write(w.frame, w.waitUs)) {
            emit notWritten(w.frame, comm_.portOpen() ? QStringLiteral("输出缓冲区已满，帧未写出")
                                                      : QStringLiteral("串口未打开"));
        }
    }
}

bool RtuLine::write(const QByteArray& frame, qint64 waitUs) {
    if (!comm_.portOpen())
        return false;
    const qint64 last = std::max(lastReceivedUs_, sentUntilUs_);
    silenceUs_ = last < 0 ? -1 : std::max<qint64>(0, TrafficMicros() - last);
    waitUs_ = waitUs;
    const bool queued = comm_.output(frame);
    silenceUs_ = -1;
    waitUs_ = -1;
    if (queued)
        emit written(frame);
    return queued;
}

void RtuLine::onTraffic(const TrafficPiece& piece) {
    switch (piece.kind) {
    case TrafficPiece::Kind::Sent: {
        // On the wire until its last character has gone.
        sentUntilUs_ = piece.us + WireUs(comm_.settings().baud, piece.bytes.size());
        TrafficPiece told = piece;
        told.silenceUs = silenceUs_;
        told.waitUs = waitUs_;
        emit traffic(told);
        return;
    }
    case TrafficPiece::Kind::Received:
        lastReceivedUs_ = piece.arrivals.isEmpty() ? piece.us : piece.arrivals.last().us;
        break;
    case TrafficPiece::Kind::Read:
        break;
    }
    emit traffic(piece);
}

} // namespace kt5830
