// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "history/LineDescriber.h"

#include <deque>

namespace kt5830 {

// The most recent rows of the traffic log, at most capacity of them and at
// most byteBudget bytes of memory for them (RowBytes): when full, each new
// row drops the oldest ones it needs room for, and the ring counts what it
// dropped.
class TrafficRing {
public:
    static constexpr qsizetype DefaultCapacity = 100000;
    // 100,000 rows of a poll run fit (about 260 bytes each); rows of a
    // flood, up to LineDescriber::MaxRowBytes bytes each, are fewer.
    static constexpr qsizetype DefaultByteBudget = 32 * 1024 * 1024;

    explicit TrafficRing(qsizetype capacity = DefaultCapacity,
                         qsizetype byteBudget = DefaultByteBudget);

    // Returns true when older rows were dropped to make room.
    bool append(TrafficRow row);
    void clear(); // rows and the dropped count

    qsizetype size() const { return static_cast<qsizetype>(rows_.size()); }
    qsizetype capacity() const { return capacity_; }
    qsizetype byteBudget() const { return byteBudget_; }
    // What the rows kept take, as counted against the budget.
    qsizetype bytes() const { return bytes_; }
    // Row i, oldest kept first (0 <= i < size()).
    const TrafficRow& at(qsizetype i) const { return rows_[static_cast<std::size_t>(i)]; }
    // Rows dropped for room since the last clear.
    qint64 dropped() const { return dropped_; }

private:
    std::deque<TrafficRow> rows_;
    qsizetype capacity_;
    qsizetype byteBudget_;
    qsizetype bytes_ = 0;
    qint64 dropped_ = 0;
};

// The memory a row takes: the row itself and the blocks its bytes and words
// hold (with what the allocator adds to each).
qsizetype RowBytes(const TrafficRow& row);

} // namespace kt5830
