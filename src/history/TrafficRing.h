#pragma once

#include "history/LineDescriber.h"

#include <vector>

// The most recent rows of the traffic log, at most capacity of them: when
// full, each new row drops the oldest, and the ring counts what it dropped.
class TrafficRing {
public:
    static constexpr qsizetype DefaultCapacity = 100000;

    explicit TrafficRing(qsizetype capacity = DefaultCapacity);

    // Returns true when the oldest row was dropped to make room.
    bool append(TrafficRow row);
    void clear(); // rows and the dropped count

    qsizetype size() const { return size_; }
    qsizetype capacity() const { return capacity_; }
    // Row i, oldest kept first (0 <= i < size()).
    const TrafficRow& at(qsizetype i) const;
    // Rows dropped for room since the last clear.
    qint64 dropped() const { return dropped_; }

private:
    std::vector<TrafficRow> rows_;
    qsizetype capacity_;
    qsizetype head_ = 0; // index of the oldest row once full
    qsizetype size_ = 0;
    qint64 dropped_ = 0;
};
