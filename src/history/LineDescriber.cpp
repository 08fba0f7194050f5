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
    if (piece.kind == TrafficPiece::Kind::Sent) {
        row.words = RequestWords(piece.bytes);
        const QString note = previousRequestNote(piece.us, baud);
        if (!note.isEmpty())
            row.words += QStringLiteral("；") + note;
        request_ = piece.bytes;
        requestUs_ = piece.us;
        awaiting_ = true;
        frame_.clear();
        pieces_ = 0;
        longestSilenceUs_ = -1;
        return row;
    }
    describeReceived(piece, baud, row);
    return row;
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

// What became of the previous request's answer, when it is not complete.
QString LineDescriber::previousRequestNote(qint64 now, int baud) const {
    if (!awaiting_)
        return QString();
    const int needMs = ShortestIntervalMs(baud, request_);
    if (needMs > 0 && now - requestUs_ < needMs * 1000LL) {
        const int answer = ExpectedAnswerBytes(request_);
        const int function = static_cast<quint8>(request_[1]);
        const QString what = function == 3 || function == 4
                                 ? QStringLiteral("%1个寄存器").arg((answer - 5) / 2)
                                 : QStringLiteral("写入");
        return QStringLiteral("上一应答被本请求截断（%1波特、%2最短间隔约%3 ms）")
            .arg(baud)
            .arg(what)
            .arg(needMs);
    }
    return frame_.isEmpty() ? QStringLiteral("上一请求无应答") : QStringLiteral("上一应答不完整");
}

void LineDescriber::describeReceived(const TrafficPiece& piece, int baud, TrafficRow& row) {
    if (!awaiting_) {
        row.words = QStringLiteral("无人请求的字节");
        return;
    }
    QList<TrafficArrival> arrivals = piece.arrivals;
    if (arrivals.isEmpty())
        arrivals.append({piece.us, piece.bytes.size()});
    const qint64 charUs = CharacterMicros(baud);
    for (qsizetype i = 0; i < arrivals.size(); ++i) {
        const TrafficArrival& a = arrivals[i];
        if (pieces_ == 0 && i == 0) {
            firstUs_ = a.us;
        } else {
            // The kernel hands a chunk over once its last byte is in: the
            // silence before it is the gap less the chunk's own wire time.
            const qint64 silence = std::max<qint64>(0, a.us - lastArrivalUs_ - a.count * charUs);
            longestSilenceUs_ = std::max(longestSilenceUs_, silence);
        }
        lastArrivalUs_ = a.us;
    }
    frame_ += piece.bytes;
    ++pieces_;

    const AnswerVerdict v = JudgeAnswer(frame_, request_);
    switch (v.state) {
    case AnswerVerdict::State::Incomplete:
        row.words =
            v.expected > 0
                ? QStringLiteral("不完整的帧 已收到%1/%2字节").arg(frame_.size()).arg(v.expected)
                : QStringLiteral("不完整的帧 已收到%1字节").arg(frame_.size());
        break;
    default:
        // Bytes no answer begins with, fewer than the answer: line noise,
        // maybe with the answer still to come behind it.
        awaiting_ = v.state == AnswerVerdict::State::Unknown &&
                    frame_.size() < ExpectedAnswerBytes(request_);
        row.words = v.words;
        if (v.extra > 0)
            row.words += QStringLiteral("；其后多%1字节").arg(v.extra);
        if (pieces_ > 1)
            row.words += QStringLiteral("；分%1次读到").arg(pieces_);
        break;
    }
    row.firstByteUs = firstUs_ - requestUs_;
    row.lastByteUs = lastArrivalUs_ - requestUs_;
    row.longestSilenceUs = longestSilenceUs_;
    if (longestSilenceUs_ > CharacterGapMicros(baud)) {
        row.framingFault = true;
        row.words += QStringLiteral("；帧内静默%1 ms，超过1.5字符%2 ms（RTU帧错误）")
                         .arg(Millis(longestSilenceUs_), Millis(CharacterGapMicros(baud)));
    }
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
