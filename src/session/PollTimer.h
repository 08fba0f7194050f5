// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QTimer>

namespace kt5830 {

// The polling interval timer (Timer2): an interval in milliseconds and an
// enabled flag. It ticks only while enabled with an interval above 0; a bare
// QTimer with interval 0 would fire on every pass of the event loop.
class PollTimer : public QObject {
    Q_OBJECT
public:
    explicit PollTimer(QObject* parent = nullptr);

    void setInterval(int ms);
    int interval() const { return interval_; }
    void setEnabled(bool enabled);
    bool enabled() const { return enabled_; }
    // Whether ticks are coming (enabled and interval above 0).
    bool ticking() const { return timer_.isActive(); }

signals:
    void tick();

private:
    void apply();

    QTimer timer_;
    int interval_ = 0;
    bool enabled_ = true;
};

} // namespace kt5830
