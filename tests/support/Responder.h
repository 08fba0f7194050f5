// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A scripted device on the far end of a pseudo-terminal: every whole
// request it reads is counted and, while `answering`, answered.

#include "support/Frames.h"
#include "support/Pty.h"
#include "support/TrafficTally.h"
#include "support/Wait.h"

#include <QTimer>

class Responder {
public:
    // Answers `request` with `reply`; any other 8 bytes count as a wrong frame.
    explicit Responder(Pty& device, QByteArray request = QueryFrame, QByteArray reply = QueryReply)
        : device_(device), request_(std::move(request)), reply_(std::move(reply)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { serve(); });
        timer_.start(1);
    }
    bool answering = true;
    int requests = 0;
    int wrongFrames = 0;

    void pause() { timer_.stop(); }
    // The device is back (maybe at a new path): nothing half-read survives.
    void resume() {
        pending_.clear();
        timer_.start(1);
    }

private:
    void serve() {
        pending_ += device_.readNow();
        while (pending_.size() >= 8) {
            if (pending_.left(8) != request_)
                ++wrongFrames;
            pending_.remove(0, 8);
            ++requests;
            if (answering)
                device_.write(reply_);
        }
    }

    Pty& device_;
    QByteArray request_;
    QByteArray reply_;
    QTimer timer_;
    QByteArray pending_;
};

// Polling has stopped: the device read each request the tally saw go out
// (those after `before`) and answered it, the window read the answer to the
// last one, and every answer it took in was read by a receive event or
// dropped by the request after it. On a loaded machine an answer can come
// later than the interval; the next request then drops it, in the comm
// control or still in the kernel.
inline bool EveryRequestAnswered(const Responder& device, int before, const TrafficTally& traffic) {
    const qsizetype reply = QueryReply.size();
    if (!waitFor([&] {
            return device.requests - before == traffic.sent.size() &&
                   traffic.receivedSinceLastSent() >= reply;
        }) ||
        !drainQueued()) {
        qWarning("%lld requests written, %d read by the device, %lld bytes since the last",
                 qint64(traffic.sent.size()), device.requests - before,
                 qint64(traffic.receivedSinceLastSent()));
        return false;
    }
    const TrafficTally::Replies r = traffic.replies(reply);
    if (r.unread != 0 || !r.lastRead || r.read + r.dropped > traffic.sent.size() || r.read == 0) {
        qWarning("%lld requests: %lld answers read, %lld dropped, %lld bytes unread%s",
                 qint64(traffic.sent.size()), qint64(r.read), qint64(r.dropped), qint64(r.unread),
                 r.lastRead ? "" : ", the last answer not read");
        return false;
    }
    return true;
}
