// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/Exchange.h"

#include "modbus/RtuFrame.h"
#include "serial/RtuLine.h"
#include "session/QuerySession.h"

#include <QDateTime>

#include <cstdint>

namespace kt5830 {

namespace {

std::uint8_t At(const QByteArray& bytes, qsizetype i) {
    return static_cast<std::uint8_t>(bytes[i]);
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

Exchange::Exchange(QuerySession& session, QObject* parent)
    : QObject(parent), line_(session.line()) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &Exchange::onWaitOver);
    quiet_.setSingleShot(true);
    quiet_.setTimerType(Qt::PreciseTimer);
    connect(&quiet_, &QTimer::timeout, this, &Exchange::onQuietAfterAnswer);
    connect(&line_, &RtuLine::traffic, this, &Exchange::onTraffic);
    connect(&line_, &RtuLine::notWritten, this, [this](const QByteArray& frame) {
        if (running_ && !sent_ && frame == frame_)
            finish(ExchangeResult::Kind::NotSent);
    });
}

bool Exchange::start(const Request& request, const QString& startText) {
    if (running_)
        return false;
    request_ = request;
    frame_ = FrameBytes(request.frame);
    startText_ = startText;
    bytes_.clear();
    answerAt_ = 0;
    otherStation_ = -1;
    settled_.reset();
    settledEnd_ = 0;
    previousUs_ = -1;
    starts_.clear();
    quiet_.stop();
    sent_ = false;
    sentUs_ = TrafficMicros();
    lastUs_ = sentUs_;
    running_ = true;
    waitMs_ = ExchangeWaitMs(line_.comm().settings().baud, static_cast<int>(frame_.size()),
                             ExpectedReplyLength(frame_), turnaroundMs_);
    // No receive event: the bytes are gathered from the traffic, and the
    // wait starts once the frame is on the line.
    if (line_.send(frame_, 0, qint64(waitMs_) * 1000) == RtuLine::Send::NotWritten) {
        // Reported from the event loop like every other end.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!sent_)
                    finish(ExchangeResult::Kind::NotSent);
            },
            Qt::QueuedConnection);
    }
    return true;
}

void Exchange::cancel() {
    if (running_ && !sent_)
        line_.withdraw(frame_);
    running_ = false;
    timer_.stop();
    quiet_.stop();
}

void Exchange::onTraffic(const TrafficPiece& piece) {
    if (!running_)
        return;
    if (piece.kind == TrafficPiece::Kind::Sent) {
        if (!sent_ && piece.bytes == frame_) {
            sent_ = true;
            sentUs_ = piece.us;
            lastUs_ = piece.us;
            timer_.start(waitMs_);
        }
        return;
    }
    // Before the frame went, what comes is the end of something else.
    if (piece.kind != TrafficPiece::Kind::Received || !sent_)
        return;
    const int baud = line_.comm().settings().baud;
    qsizetype offset = bytes_.size();
    const auto arrive = [&](qint64 us, qsizetype count) {
        // The gap before the first of these bytes, their own wire time taken off.
        if (previousUs_ >= 0 && offset > 0 &&
            us - RtuLine::WireUs(baud, count) - previousUs_ >= RtuLine::SilenceUs(baud))
            starts_ << offset;
        previousUs_ = us;
        offset += count;
    };
    if (piece.arrivals.isEmpty())
        arrive(piece.us, piece.bytes.size());
    for (const TrafficArrival& a : piece.arrivals)
        arrive(a.us, a.count);
    bytes_ += piece.bytes;
    lastUs_ = piece.us;
    if (!piece.arrivals.isEmpty())
        lastUs_ = piece.arrivals.last().us;
    if (settled_) {
        // Watched whole: the window ends once the line is quiet, or a line
        // that never falls quiet at the wait's length after the answer.
        if (TrafficMicros() - settledUs_ < qint64(waitMs_) * 1000)
            quiet_.start(turnaroundMs_);
        return;
    }
    // The control is inside its own call: judged from the event loop.
    if (!judging_) {
        judging_ = true;
        QMetaObject::invokeMethod(this, &Exchange::judge, Qt::QueuedConnection);
    }
}

void Exchange::onWaitOver() {
    if (!running_)
        return;
    // Bytes that never reached a threshold are read here; the traffic has
    // passed them on already.
    line_.comm().input();
    judge(); // a reply whose last bytes came with the wait's end
    if (!running_)
        return;
    const QByteArray rest = bytes_.sliced(answerAt_);
    ExchangeResult::Kind kind = ExchangeResult::Kind::CutShort;
    if (rest.isEmpty())
        kind = otherStation_ >= 0 ? ExchangeResult::Kind::OtherStation
                                  : ExchangeResult::Kind::NoAnswer;
    else if (rest.size() >= 2 && (At(rest, 1) & 0x80) == 0 &&
             rest.size() >= ExpectedReplyLength(frame_))
        kind = ExchangeResult::Kind::BadCrc;
    if (kind != ExchangeResult::Kind::BadCrc) {
        // Its answer may still come; it must not pass for the next one's.
        line_.expectLate(At(frame_, 0), TrafficMicros() + qint64(turnaroundMs_) * 1000);
    }
    finish(kind);
}

namespace {

// The length of the reply frame at the start of bytes, or 0 while too few
// bytes are there to tell. A code the frame model does not know is taken to
// be the shape the request asks for.
qsizetype ReplyFrameLength(const QByteArray& bytes, const QByteArray& request) {
    const FrameLength frame = RtuFrameLength(bytes, FrameSide::Response);
    switch (frame.state) {
    case FrameLength::State::Known:
        return frame.length;
    case FrameLength::State::NeedMore:
        return 0;
    case FrameLength::State::Unknown:
        break;
    }
    return ExpectedReplyLength(request);
}

} // namespace

qsizetype Exchange::nextStart(qsizetype after) const {
    for (const qsizetype start : starts_) {
        if (start > after)
            return start;
    }
    return -1;
}

namespace {

// Where, after its first byte, the bytes begin as an answer to request does
// (the station asked, any at 250, with its function code or its exception)
// and are not a frame whose CRC fails; 0 when nowhere.
qsizetype AnswerFurtherIn(const QByteArray& bytes, const QByteArray& request) {
    const int station = At(request, 0);
    for (qsizetype k = 1; k + 2 <= bytes.size(); ++k) {
        if ((station != Exchange::ServiceStation && At(bytes, k) != station) ||
            (At(bytes, k + 1) & 0x7F) != At(request, 1))
            continue;
        const QByteArray from = bytes.sliced(k);
        const qsizetype length = ReplyFrameLength(from, request);
        if (length == 0 || from.size() < length || RtuCrcHolds(from, length))
            return k;
    }
    return 0;
}

} // namespace

void Exchange::judge() {
    judging_ = false;
    const int station = At(frame_, 0);
    while (running_ && !settled_) {
        const QByteArray rest = bytes_.sliced(answerAt_);
        const qsizetype length = ReplyFrameLength(rest, frame_);
        // Bytes that cannot begin the answer (or make a frame whose CRC fails)
        // were noise when a silence of 3.5 characters came after them: the
        // answer starts again there. A reply torn by a gap but whole is kept.
        const qsizetype next = nextStart(answerAt_);
        const bool begins = rest.size() < 2 || (At(rest, 1) & 0x7F) == At(frame_, 1);
        const bool whole = length > 0 && rest.size() >= length;
        if (next >= 0 && (!begins || (whole && !RtuCrcHolds(rest, length)))) {
            answerAt_ = next;
            continue;
        }
        if (length == 0 || rest.size() < length)
            return;
        // A frame whose CRC fails may be noise read together with the answer
        // behind it (no silence told them apart): that answer is awaited.
        if (!RtuCrcHolds(rest, length)) {
            if (const qsizetype k = AnswerFurtherIn(rest, frame_); k > 0) {
                answerAt_ += k;
                continue;
            }
        }
        const int from = At(rest, 0);
        if (station != ServiceStation && from != station && RtuCrcHolds(rest, length)) {
            // Another station's whole reply is no answer: the wait goes on.
            otherStation_ = from;
            answerAt_ += length;
            continue;
        }
        ExchangeResult::Kind kind = ExchangeResult::Kind::BadCrc;
        if (At(rest, 1) & 0x80) {
            if (RtuCrcHolds(rest, 5))
                kind = ExchangeResult::Kind::Exception;
        } else if (RtuCrcHolds(rest, length)) {
            kind = ExchangeResult::Kind::Answer;
        }
        if (watchWhole_ && kind != ExchangeResult::Kind::BadCrc)
            settle(kind, answerAt_ + length);
        else
            finish(kind);
        return;
    }
}

void Exchange::settle(ExchangeResult::Kind kind, qsizetype end) {
    settled_ = kind;
    settledEnd_ = end;
    settledUs_ = TrafficMicros();
    answerUs_ = lastUs_;
    timer_.stop();
    quiet_.start(turnaroundMs_);
}

void Exchange::onQuietAfterAnswer() {
    if (!running_ || !settled_)
        return;
    line_.comm().input(); // bytes that never reached a threshold
    finish(*settled_);
}

void Exchange::finish(ExchangeResult::Kind kind) {
    if (!running_)
        return;
    running_ = false;
    timer_.stop();
    quiet_.stop();
    ExchangeResult result;
    result.kind = kind;
    result.request = frame_;
    // From the station asked on: another station's replies before it are
    // in the log, not in the answer.
    result.reply = bytes_.sliced(answerAt_);
    result.otherStation = otherStation_;
    if (settled_) {
        result.reply = bytes_.sliced(answerAt_, settledEnd_ - answerAt_);
        result.stations << At(result.reply, 0);
        // Every frame after the answer; bytes that make none are a collision.
        for (qsizetype at = settledEnd_; at < bytes_.size();) {
            const QByteArray rest = bytes_.sliced(at);
            const qsizetype length = ReplyFrameLength(rest, frame_);
            if (length > 0 && rest.size() >= length && RtuCrcHolds(rest, length)) {
                if (!result.stations.contains(At(rest, 0)))
                    result.stations << At(rest, 0);
                at += length;
                continue;
            }
            const qsizetype next = nextStart(at);
            result.collided = true;
            if (next < 0)
                break;
            at = next;
        }
    }
    if (kind == ExchangeResult::Kind::Exception)
        result.exceptionCode = At(result.reply, 2);
    if (kind != ExchangeResult::Kind::NoAnswer && kind != ExchangeResult::Kind::NotSent &&
        kind != ExchangeResult::Kind::OtherStation)
        result.responseMs =
            static_cast<double>((settled_ ? answerUs_ : lastUs_) - sentUs_) / 1000.0;
    result.wallMs = QDateTime::currentMSecsSinceEpoch();
    result.effects = DecodeReply(result.reply, request_.mode, startText_);
    emit finished(result);
}

} // namespace kt5830
