// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ListenCutter.h"

#include "history/LineTiming.h"
#include "modbus/RtuFrame.h"

namespace kt5830 {

namespace {

constexpr qsizetype ShortestFrame = 4; // station, function, CRC

} // namespace

ListenCutter::ListenCutter(int baud)
    : gapUs_(FrameGapMicros(baud)), charUs_(CharacterMicros(baud)) {}

void ListenCutter::add(const QByteArray& bytes, const QList<TrafficArrival>& arrivals, qint64 us) {
    qsizetype given = 0;
    for (const TrafficArrival& a : arrivals) {
        for (qsizetype i = 0; i < a.count && given < bytes.size(); ++i, ++given) {
            us_ << a.us;
            chunk_ << a.count;
        }
    }
    const qsizetype rest = bytes.size() - given;
    for (qsizetype i = 0; i < rest; ++i) {
        us_ << us;
        chunk_ << rest;
    }
    bytes_ += bytes;
}

// The first byte after a silence of 3.5 characters; 0 when none is held.
qsizetype ListenCutter::firstSilence() const {
    for (qsizetype i = 1; i < bytes_.size(); ++i) {
        // A read is handed over once its last byte is in: the silence before
        // it is the gap less its own bytes' time on the wire.
        if (us_[i] != us_[i - 1] && us_[i] - us_[i - 1] - chunk_[i] * charUs_ > gapUs_)
            return i;
    }
    return 0;
}

ListenCutter::Cut ListenCutter::tryCut(bool request, bool quietEnd, qsizetype& length) const {
    const qsizetype n = bytes_.size();
    const FrameLength frame =
        RtuFrameLength(bytes_, request ? FrameSide::Request : FrameSide::Response);
    switch (frame.state) {
    case FrameLength::State::Known:
        if (n < frame.length)
            return quietEnd ? Cut::Fail : Cut::Wait;
        length = frame.length;
        return RtuCrcHolds(bytes_, length) ? Cut::Done : Cut::Fail;
    case FrameLength::State::NeedMore:
        return quietEnd ? Cut::Fail : Cut::Wait;
    case FrameLength::State::Unknown:
        break;
    }
    // The frame ends at the first silence; failing that, where a CRC holds
    // first (frames that came in one read).
    qsizetype end = firstSilence();
    if (end == 0 && !quietEnd)
        return Cut::Wait;
    if (end == 0)
        end = n;
    for (length = ShortestFrame; length < end; ++length) {
        if (RtuCrcHolds(bytes_, length))
            return Cut::Done;
    }
    length = end;
    return end >= ShortestFrame && RtuCrcHolds(bytes_, end) ? Cut::Done : Cut::Fail;
}

void ListenCutter::push(HeardFrame::Kind kind, qsizetype length, QList<HeardFrame>& out) {
    HeardFrame* frame = &noise_;
    if (kind != HeardFrame::Kind::Noise) {
        flushNoise(out);
        out << HeardFrame{kind, {}, {}, false};
        frame = &out.last();
        frame->broadcast = kind == HeardFrame::Kind::Request && static_cast<quint8>(bytes_[0]) == 0;
    }
    frame->bytes += bytes_.first(length);
    for (qsizetype i = 0; i < length; ++i) {
        if (!frame->arrivals.isEmpty() && frame->arrivals.last().us == us_[i])
            ++frame->arrivals.last().count;
        else
            frame->arrivals << TrafficArrival{us_[i], 1};
    }
    bytes_.remove(0, length);
    us_.remove(0, length);
    chunk_.remove(0, length);
}

void ListenCutter::flushNoise(QList<HeardFrame>& out) {
    if (noise_.bytes.isEmpty())
        return;
    out << noise_;
    noise_ = HeardFrame{HeardFrame::Kind::Noise, {}, {}, false};
}

QList<HeardFrame> ListenCutter::cut(bool quietEnd) {
    QList<HeardFrame> out;
    while (!bytes_.isEmpty()) {
        // An answer is tried first only while one is awaited.
        const bool sides[2] = {!awaiting_, awaiting_};
        bool waiting = false;
        bool done = false;
        for (bool request : sides) {
            qsizetype length = 0;
            const Cut cut = tryCut(request, quietEnd, length);
            if (cut == Cut::Wait) {
                waiting = true;
                break;
            }
            if (cut == Cut::Fail)
                continue;
            if (request && awaiting_) {
                flushNoise(out);
                out << HeardFrame{HeardFrame::Kind::Unanswered, {}, {}, false};
            }
            push(request ? HeardFrame::Kind::Request : HeardFrame::Kind::Reply, length, out);
            awaiting_ = request && !out.last().broadcast;
            done = true;
            break;
        }
        if (waiting)
            break;
        if (done)
            continue;
        // No frame starts here: up to the next silence, or one byte, is noise.
        const qsizetype silence = firstSilence();
        push(HeardFrame::Kind::Noise, silence > 0 ? silence : 1, out);
    }
    // Noise ends with a frame after it, or with the silence.
    if (quietEnd && bytes_.isEmpty())
        flushNoise(out);
    return out;
}

QList<HeardFrame> ListenCutter::take(qint64 nowUs) {
    const qint64 ends = silenceEndsUs();
    return cut(ends >= 0 && nowUs >= ends);
}

QList<HeardFrame> ListenCutter::giveUp() {
    QList<HeardFrame> out = cut(true);
    if (awaiting_)
        out << HeardFrame{HeardFrame::Kind::Unanswered, {}, {}, false};
    awaiting_ = false;
    return out;
}

qint64 ListenCutter::silenceEndsUs() const {
    if (!us_.isEmpty())
        return us_.last() + gapUs_;
    return noise_.arrivals.isEmpty() ? -1 : noise_.arrivals.last().us + gapUs_;
}

} // namespace kt5830
