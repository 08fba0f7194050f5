// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/LineDescriber.h"

#include "history/FrameWords.h"
#include "history/LineTiming.h"

#include <algorithm>

namespace kt5830 {

namespace {

QString Millis(qint64 us) {
    return QString::number(static_cast<double>(us) / 1000.0, 'f', 1);
}

int At(QByteArrayView bytes, qsizetype i) {
    return i < bytes.size() ? static_cast<quint8>(bytes[i]) : -1;
}

// A whole reply from the request's station (any for 250) to its function,
// of the length or the echo it asked for.
bool Fits(const QByteArray& frame, const QByteArray& request) {
    const AnswerVerdict v = JudgeAnswer(frame, request);
    if ((v.state != AnswerVerdict::State::Answer && v.state != AnswerVerdict::State::Exception) ||
        v.noise > 0 || request.size() != 8)
        return false;
    const int station = At(request, 0);
    if (station != 250 && At(frame, 0) != station)
        return false;
    const int function = At(request, 1);
    if ((At(frame, 1) & 0x7F) != function)
        return false;
    if (v.state == AnswerVerdict::State::Exception)
        return true;
    if (function == 3 || function == 4)
        return At(frame, 2) == 2 * (At(request, 4) * 256 + At(request, 5));
    return frame.sliced(2, 4) == request.sliced(2, 4);
}

} // namespace

TrafficRow LineDescriber::describe(const TrafficPiece& piece, int baud) {
    TrafficRow row = describeWhole(piece, baud);
    row.byteCount = piece.bytes.size();
    if (row.byteCount > MaxRowBytes) {
        // A copy of the first bytes: the row must not keep the chunk alive.
        row.bytes = QByteArray(piece.bytes.constData(), MaxRowBytes);
        row.words +=
            QStringLiteral("；共%1字节，只记下前%2字节").arg(row.byteCount).arg(MaxRowBytes);
    }
    return row;
}

TrafficRow LineDescriber::describeWhole(const TrafficPiece& piece, int baud) {
    TrafficRow row;
    row.wallMs = piece.wallMs;
    row.sinceLastUs = lastRowUs_ < 0 ? -1 : piece.us - lastRowUs_;
    lastRowUs_ = piece.us;
    row.kind = piece.kind;
    row.bytes = piece.bytes;
    if (piece.kind == TrafficPiece::Kind::Sent)
        describeSent(piece, baud, row);
    else
        describeReceived(piece, baud, row);
    return row;
}

void LineDescriber::describeSent(const TrafficPiece& piece, int baud, TrafficRow& row) {
    row.words = RequestWords(piece.bytes);
    // The silence since the line's last byte either way: the last that came
    // in, or the end of the last request on the wire.
    const qint64 lastUs = std::max(lastReceivedUs_, lastSentEndUs_);
    row.silenceUs = piece.silenceUs >= 0 ? piece.silenceUs
                    : lastUs >= 0        ? std::max<qint64>(0, piece.us - lastUs)
                                         : -1;
    if (lastReceivedUs_ >= 0 && lastReceivedUs_ >= lastSentEndUs_ && row.silenceUs >= 0 &&
        row.silenceUs < FrameGapMicros(baud))
        row.words += QStringLiteral("；应答未完即发送（线路静默%1 ms，不足3.5字符%2 ms）")
                         .arg(Millis(row.silenceUs), Millis(FrameGapMicros(baud)));
    const QString note = previousRequestNote(piece.us, baud);
    if (!note.isEmpty())
        row.words += QStringLiteral("；") + note;

    // An unanswered request may still get its reply, late, or the rest of it.
    owed_.reset();
    owedOpen_ = false;
    if (awaiting_ && (!current_.frame.isEmpty() || current_.waitUs >= 0))
        owed_ = current_;
    current_ = Reply{};
    current_.request = piece.bytes;
    current_.us = piece.us;
    current_.waitUs = piece.waitUs;
    // A broadcast is answered by no station.
    awaiting_ = At(piece.bytes, 0) != 0;
    foreign_ = false;
    lastSentEndUs_ = piece.us + piece.bytes.size() * CharacterMicros(baud);
}

TrafficRow LineDescriber::describeNotSent(const QByteArray& frame, const QString& reason,
                                          qint64 wallMs, qint64 us) {
    TrafficRow row;
    row.wallMs = wallMs;
    row.sinceLastUs = lastRowUs_ < 0 ? -1 : us - lastRowUs_;
    lastRowUs_ = us;
    row.kind = TrafficPiece::Kind::Sent;
    row.notSent = true;
    row.bytes = frame.first(std::min(frame.size(), MaxRowBytes));
    row.byteCount = frame.size();
    row.words =
        QStringLiteral("未发送：") + QString(reason).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (!frame.isEmpty())
        row.words = RequestWords(frame) + QStringLiteral("；") + row.words;
    return row;
}

bool LineDescriber::replyOpen() const {
    return owedOpen_ || (awaiting_ && !current_.frame.isEmpty());
}

// What became of the previous request's answer, when it is not complete.
QString LineDescriber::previousRequestNote(qint64 now, int baud) const {
    if (!awaiting_)
        return QString();
    const QByteArray& request = current_.request;
    const int needMs = ShortestIntervalMs(baud, request);
    if (needMs > 0 && now - current_.us < needMs * 1000LL) {
        const int answer = ExpectedAnswerBytes(request);
        const int function = static_cast<quint8>(request[1]);
        const QString what = function == 3 || function == 4
                                 ? QStringLiteral("%1个寄存器").arg((answer - 5) / 2)
                                 : QStringLiteral("写入");
        return QStringLiteral("上一应答被本请求截断（%1波特、%2最短间隔约%3 ms）")
            .arg(baud)
            .arg(what)
            .arg(needMs);
    }
    if (current_.frame.isEmpty())
        return foreign_ ? QString() : QStringLiteral("上一请求无应答");
    return QStringLiteral("上一应答不完整");
}

// The bytes of a read added to reply, with the silences between them.
void LineDescriber::take(Reply& reply, const QList<TrafficArrival>& arrivals,
                         const QByteArray& bytes, int baud) {
    const qint64 charUs = CharacterMicros(baud);
    for (qsizetype i = 0; i < arrivals.size(); ++i) {
        const TrafficArrival& a = arrivals[i];
        if (reply.pieces == 0 && i == 0) {
            reply.firstUs = a.us;
        } else {
            // The kernel hands a chunk over once its last byte is in: the
            // silence before it is the gap less the chunk's own wire time.
            const qint64 silence =
                std::max<qint64>(0, a.us - reply.lastArrivalUs - a.count * charUs);
            reply.longestSilenceUs = std::max(reply.longestSilenceUs, silence);
        }
        reply.lastArrivalUs = a.us;
    }
    reply.frame += bytes;
    ++reply.pieces;
}

void LineDescriber::describeReceived(const TrafficPiece& piece, int baud, TrafficRow& row) {
    QList<TrafficArrival> arrivals = piece.arrivals;
    if (arrivals.isEmpty())
        arrivals.append({piece.us, piece.bytes.size()});
    // More of an unfinished answer within 1.5 characters of the request:
    // the request went out while that answer was still arriving.
    const TrafficArrival& first = arrivals.first();
    if (owed_ && !owedOpen_ && !owed_->frame.isEmpty() && current_.frame.isEmpty() &&
        first.us - first.count * CharacterMicros(baud) - current_.us <= CharacterGapMicros(baud))
        owedOpen_ = true;
    lastReceivedUs_ = arrivals.last().us;
    if (!awaiting_ && !owedOpen_) {
        row.words = QStringLiteral("无人请求的字节");
        return;
    }
    if (awaiting_)
        take(current_, arrivals, piece.bytes, baud);
    if (owedOpen_) {
        take(*owed_, arrivals, piece.bytes, baud);
        // The rest of the owed answer unless the bytes are the last
        // request's answer (on a line without wire times both may be).
        const AnswerVerdict v = JudgeAnswer(owed_->frame, owed_->request);
        if ((awaiting_ && Fits(current_.frame, current_.request)) ||
            (v.state != AnswerVerdict::State::Incomplete && !Fits(owed_->frame, owed_->request))) {
            owed_.reset();
            owedOpen_ = false;
        } else {
            judge(*owed_, baud, row);
            return;
        }
    }
    if (!awaiting_) {
        row.words = QStringLiteral("无人请求的字节");
        return;
    }
    // A whole reply the owed request asked for, where the last one's would
    // be another, after the owed one's wait: its late reply (its first
    // bytes may have come before the last request).
    if (owed_ && owed_->lateBy(current_.lastArrivalUs)) {
        const QByteArray joined = owed_->frame + current_.frame;
        if (Fits(joined, owed_->request) && !Fits(current_.frame, current_.request)) {
            if (owed_->pieces == 0) {
                owed_->firstUs = current_.firstUs;
                owed_->longestSilenceUs = current_.longestSilenceUs;
            } else {
                const qint64 gap =
                    std::max<qint64>(0, current_.firstUs - owed_->lastArrivalUs -
                                            arrivals.first().count * CharacterMicros(baud));
                owed_->longestSilenceUs =
                    std::max({owed_->longestSilenceUs, current_.longestSilenceUs, gap});
            }
            owed_->frame = joined;
            owed_->pieces += current_.pieces;
            owed_->lastArrivalUs = current_.lastArrivalUs;
            judge(*owed_, baud, row);
            return;
        }
    }
    judge(current_, baud, row);
}

// The words and times of the bytes reply has so far.
void LineDescriber::judge(Reply& reply, int baud, TrafficRow& row) {
    const bool owed = &reply != &current_;
    const AnswerVerdict v = JudgeAnswer(reply.frame, reply.request);
    const bool whole =
        v.state == AnswerVerdict::State::Answer || v.state == AnswerVerdict::State::Exception;
    const int asked = At(reply.request, 0);
    const int from = At(reply.frame, v.noise);
    QString words;
    switch (v.state) {
    case AnswerVerdict::State::Incomplete:
        words = v.expected > 0 ? QStringLiteral("不完整的帧 已收到%1/%2字节")
                                     .arg(reply.frame.size())
                                     .arg(v.expected)
                               : QStringLiteral("不完整的帧 已收到%1字节").arg(reply.frame.size());
        break;
    default:
        words = v.words;
        if (!owed && whole && asked != 250 && asked != from) {
            words = QStringLiteral("应答来自站%1，不是请求的站%2").arg(from).arg(asked);
            if (v.noise > 0)
                words = QStringLiteral("噪声%1字节 + ").arg(v.noise) + words;
        } else if (!owed && whole && reply.lateBy(reply.lastArrivalUs)) {
            words = QStringLiteral("迟到的应答；") + words;
        }
        if (v.extra > 0)
            words += QStringLiteral("；其后多%1字节").arg(v.extra);
        if (reply.pieces > 1)
            words += QStringLiteral("；分%1次读到").arg(reply.pieces);
        break;
    }
    if (owed)
        words = (reply.lateBy(reply.lastArrivalUs)
                     ? QStringLiteral("迟到的应答，属于上一请求；")
                     : QStringLiteral("应答未完即发送：上一请求的应答；")) +
                words;
    row.words = words;
    row.firstByteUs = reply.firstUs - reply.us;
    row.lastByteUs = reply.lastArrivalUs - reply.us;
    row.longestSilenceUs = reply.longestSilenceUs;
    if (reply.longestSilenceUs > CharacterGapMicros(baud)) {
        row.framingFault = true;
        row.words += QStringLiteral("；帧内静默%1 ms，超过1.5字符%2 ms（RTU帧错误）")
                         .arg(Millis(reply.longestSilenceUs), Millis(CharacterGapMicros(baud)));
    }

    if (v.state == AnswerVerdict::State::Incomplete)
        return;
    if (owed) {
        // The bytes were not the last request's answer.
        owed_.reset();
        owedOpen_ = false;
        current_.frame.clear();
        current_.pieces = 0;
        current_.longestSilenceUs = -1;
        return;
    }
    if (whole && asked != 250 && asked != from) {
        // Not the answer: the request's own station may still answer.
        foreign_ = true;
        reply.frame.clear();
        reply.pieces = 0;
        reply.longestSilenceUs = -1;
        return;
    }
    // Bytes no answer begins with, fewer than the answer: line noise,
    // maybe with the answer still to come behind it.
    awaiting_ = v.state == AnswerVerdict::State::Unknown &&
                reply.frame.size() < ExpectedAnswerBytes(reply.request);
}

namespace {

qint64 FirstArrivalSilence(const TrafficPiece& piece, qint64 sinceUs, int baud) {
    const TrafficArrival first = piece.arrivals.isEmpty()
                                     ? TrafficArrival{piece.us, piece.bytes.size()}
                                     : piece.arrivals.first();
    return first.us - sinceUs - first.count * CharacterMicros(baud);
}

qint64 LastArrival(const TrafficPiece& piece) {
    return piece.arrivals.isEmpty() ? piece.us : piece.arrivals.last().us;
}

} // namespace

QList<TrafficRow> FrameGatherer::take(const TrafficPiece& piece, int baud) {
    QList<TrafficRow> rows;
    // The held reads end before this piece unless it is more of their frame.
    if (held_ && (piece.kind != TrafficPiece::Kind::Received ||
                  FirstArrivalSilence(piece, heldLastUs_, baud) > FrameGapMicros(baud) ||
                  held_->byteCount + piece.bytes.size() > LineDescriber::MaxRowBytes))
        rows << *release();
    TrafficRow row = describer_.describe(piece, baud);
    if (piece.kind != TrafficPiece::Kind::Received) {
        rows << std::move(row);
        return rows;
    }
    if (held_) {
        row.bytes.prepend(held_->bytes);
        row.byteCount += held_->byteCount;
        // Since the row before the first of the reads.
        row.sinceLastUs = held_->sinceLastUs < 0 ? -1 : row.sinceLastUs + held_->sinceLastUs;
        held_.reset();
    }
    if (describer_.awaiting() && row.byteCount < LineDescriber::MaxRowBytes) {
        held_ = std::move(row);
        heldLastUs_ = LastArrival(piece);
        heldGapUs_ = FrameGapMicros(baud);
    } else {
        rows << std::move(row);
    }
    return rows;
}

QList<TrafficRow> FrameGatherer::takeNotSent(const QByteArray& frame, const QString& reason,
                                             qint64 wallMs, qint64 us) {
    QList<TrafficRow> rows;
    if (held_)
        rows << *release();
    rows << describer_.describeNotSent(frame, reason, wallMs, us);
    return rows;
}

std::optional<TrafficRow> FrameGatherer::release() {
    std::optional<TrafficRow> row;
    row.swap(held_);
    return row;
}

} // namespace kt5830
