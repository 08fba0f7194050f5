// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/Exchange.h"

#include "modbus/Crc16.h"
#include "session/QuerySession.h"

#include <QDateTime>

#include <cstdint>
#include <span>

namespace kt5830 {

namespace {

std::uint8_t At(const QByteArray& bytes, qsizetype i) {
    return static_cast<std::uint8_t>(bytes[i]);
}

bool CrcHolds(const QByteArray& bytes, qsizetype length) {
    if (length < 3 || bytes.size() < length)
        return false;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const std::uint16_t crc = Crc16Modbus(std::span(data, static_cast<std::size_t>(length - 2)));
    return At(bytes, length - 2) == (crc & 0xFF) && At(bytes, length - 1) == (crc >> 8);
}

} // namespace

QString KindName(ExchangeResult::Kind kind) {
    switch (kind) {
    case ExchangeResult::Kind::Answer:
        return QStringLiteral("answer");
    case ExchangeResult::Kind::Exception:
        return QStringLiteral("exception");
    case ExchangeResult::Kind::BadCrc:
        return QStringLiteral("bad_crc");
    case ExchangeResult::Kind::NoAnswer:
        return QStringLiteral("no_answer");
    case ExchangeResult::Kind::CutShort:
        return QStringLiteral("cut_short");
    case ExchangeResult::Kind::NotSent:
        return QStringLiteral("not_sent");
    case ExchangeResult::Kind::OtherStation:
        return QStringLiteral("other_station");
    }
    return QString();
}

int ExpectedReplyLength(const QByteArray& request) {
    if (request.size() < 6)
        return 5;
    switch (At(request, 1)) {
    case 1:
    case 2: {
        const int bits = At(request, 4) * 256 + At(request, 5);
        return 5 + (bits + 7) / 8;
    }
    case 3:
    case 4:
        return 5 + 2 * (At(request, 4) * 256 + At(request, 5));
    default: // the writes echo their request
        return 8;
    }
}

int ExchangeWaitMs(int baud, int requestBytes, int replyBytes, int turnaroundMs) {
    if (baud < 1)
        baud = 9600;
    const long long bits = 10LL * (requestBytes + replyBytes);
    return static_cast<int>((bits * 1000 + baud - 1) / baud) + turnaroundMs;
}

Exchange::Exchange(QuerySession& session, QObject* parent) : QObject(parent), session_(session) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (!running_)
            return;
        // Bytes that never reached the threshold are read here; the
        // traffic has passed them on already.
        session_.comm().input();
        if (bytes_.isEmpty())
            finish(ExchangeResult::Kind::NoAnswer);
        else if (bytes_.size() >= 2 && (At(bytes_, 1) & 0x80) == 0 &&
                 bytes_.size() >= ExpectedReplyLength(FrameBytes(request_.frame)))
            finish(ExchangeResult::Kind::BadCrc);
        else
            finish(ExchangeResult::Kind::CutShort);
    });
    connect(&session_.comm(), &CommControl::traffic, this, &Exchange::onTraffic);
}

bool Exchange::start(const Request& request, const QString& startText) {
    if (running_)
        return false;
    request_ = request;
    startText_ = startText;
    bytes_.clear();
    sentUs_ = TrafficMicros();
    lastUs_ = sentUs_;
    running_ = true;
    const QByteArray frame = FrameBytes(request.frame);
    // The window's reply handling must not see the answer: its boxes stay
    // as they are, and finish() decodes it once, in the request's own mode.
    Request sent = request;
    sent.mode = ReplyMode::None;
    if (!session_.sendSetting(sent)) {
        // Reported from the event loop like every other end.
        QMetaObject::invokeMethod(
            this, [this] { finish(ExchangeResult::Kind::NotSent); }, Qt::QueuedConnection);
        return true;
    }
    timer_.start(ExchangeWaitMs(session_.baud(), static_cast<int>(frame.size()),
                                ExpectedReplyLength(frame), turnaroundMs_));
    return true;
}

void Exchange::cancel() {
    running_ = false;
    timer_.stop();
}

void Exchange::onTraffic(const TrafficPiece& piece) {
    if (!running_)
        return;
    if (piece.kind == TrafficPiece::Kind::Sent) {
        sentUs_ = piece.us;
        return;
    }
    if (piece.kind != TrafficPiece::Kind::Received)
        return;
    bytes_ += piece.bytes;
    lastUs_ = piece.us;
    if (!piece.arrivals.isEmpty())
        lastUs_ = piece.arrivals.last().us;
    // The control is inside its own call: judged from the event loop.
    if (!judging_) {
        judging_ = true;
        QMetaObject::invokeMethod(this, &Exchange::judge, Qt::QueuedConnection);
    }
}

void Exchange::judge() {
    judging_ = false;
    if (!running_ || bytes_.size() < 2)
        return;
    if (At(bytes_, 1) & 0x80) {
        if (bytes_.size() < 5)
            return;
        finish(CrcHolds(bytes_, 5) ? ExchangeResult::Kind::Exception
                                   : ExchangeResult::Kind::BadCrc);
        return;
    }
    qsizetype length = ExpectedReplyLength(FrameBytes(request_.frame));
    // A read answer says its own length in its byte count.
    const int function = At(bytes_, 1);
    if (function >= 1 && function <= 4) {
        if (bytes_.size() < 3)
            return;
        length = 5 + At(bytes_, 2);
    }
    if (bytes_.size() < length)
        return;
    finish(CrcHolds(bytes_, length) ? ExchangeResult::Kind::Answer : ExchangeResult::Kind::BadCrc);
}

void Exchange::finish(ExchangeResult::Kind kind) {
    if (!running_)
        return;
    running_ = false;
    timer_.stop();
    ExchangeResult result;
    result.kind = kind;
    result.request = FrameBytes(request_.frame);
    result.reply = bytes_;
    if (kind == ExchangeResult::Kind::Exception)
        result.exceptionCode = At(bytes_, 2);
    if (kind != ExchangeResult::Kind::NoAnswer && kind != ExchangeResult::Kind::NotSent)
        result.responseMs = static_cast<double>(lastUs_ - sentUs_) / 1000.0;
    result.wallMs = QDateTime::currentMSecsSinceEpoch();
    result.effects = DecodeReply(bytes_, request_.mode, startText_);
    emit finished(result);
}

} // namespace kt5830
