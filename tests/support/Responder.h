#pragma once

// A scripted device on the far end of a pseudo-terminal: every whole
// request it reads is counted and, while `answering`, answered.

#include "support/Frames.h"
#include "support/Pty.h"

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
