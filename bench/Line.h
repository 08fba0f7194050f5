// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The serial line between the window and the simulator, watched: a
// pseudo-terminal for the window on one side, the simulator's line on the
// other. Every byte is timed as it passes; the window's bytes reach the
// simulator at their wire time (10 bits a character), as on a real line.
// With several simulators it is a bus: every simulator hears the master's
// bytes, and the master hears every simulator's.

#include <QString>
#include <QStringList>

#include <atomic>
#include <thread>
#include <vector>

namespace bench {

// Bytes that passed one way with no silence longer than a few characters.
struct Burst {
    qint64 firstNs = 0;
    qint64 lastNs = 0;
    int bytes = 0;
};

class Line {
public:
    ~Line() { stop(); }
    // Opens the window's side and the simulators'; false when any fails.
    bool start(const QString& simulatorPath, int baud) {
        return start(QStringList{simulatorPath}, baud);
    }
    bool start(const QStringList& simulatorPaths, int baud);
    QString windowPath() const { return windowPath_; }
    void stop();

    // After stop(): the requests as the window wrote them, the replies as the
    // window's side received them.
    std::vector<Burst> requests() const { return bursts(fromWindow_); }
    std::vector<Burst> replies() const { return bursts(toWindow_); }
    // The requests as they reached the simulators: each byte once its last
    // bit has crossed the wire, so a burst's lastNs is the request's end.
    std::vector<Burst> delivered() const { return bursts(toSimAt_); }

private:
    void run();
    std::vector<Burst> bursts(const std::vector<qint64>& times) const;

    int windowMaster_ = -1, windowSlave_ = -1;
    std::vector<int> sims_;
    QString windowPath_;
    qint64 charNs_ = 0;
    std::atomic<bool> running_{false};
    std::thread thread_;
    std::vector<qint64> fromWindow_, toWindow_, toSimAt_;
};

} // namespace bench
