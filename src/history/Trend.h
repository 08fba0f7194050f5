// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointF>

#include <array>
#include <deque>

namespace kt5830 {

// The values the value boxes showed over time, one series a box (0..4): x is
// the time in ms since the epoch, y the value. Each series keeps its newest
// points, at most capacity of them, and counts every point it was given, so
// a view can tell which points are new to it.
class TrendStore {
public:
    static constexpr int Boxes = 5;
    static constexpr qsizetype DefaultCapacity = 100000;

    explicit TrendStore(qsizetype capacity = DefaultCapacity) : capacity_(capacity) {}

    void add(int box, qint64 wallMs, double value) {
        if (box < 0 || box >= Boxes)
            return;
        std::deque<QPointF>& points = points_[static_cast<std::size_t>(box)];
        points.emplace_back(static_cast<double>(wallMs), value);
        if (static_cast<qsizetype>(points.size()) > capacity_)
            points.pop_front();
        ++total_[static_cast<std::size_t>(box)];
    }
    void clear() {
        for (auto& p : points_)
            p.clear();
        total_.fill(0);
    }

    const std::deque<QPointF>& points(int box) const {
        return points_[static_cast<std::size_t>(box)];
    }
    qint64 total(int box) const { return total_[static_cast<std::size_t>(box)]; }

private:
    qsizetype capacity_;
    std::array<std::deque<QPointF>, Boxes> points_;
    std::array<qint64, Boxes> total_{};
};

} // namespace kt5830
