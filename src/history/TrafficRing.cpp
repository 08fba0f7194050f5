// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/TrafficRing.h"

#include <algorithm>

namespace kt5830 {

namespace {

// Qt's header of a block and the allocator's own bookkeeping, about.
constexpr qsizetype BlockOverhead = 16 + 16;

} // namespace

qsizetype RowBytes(const TrafficRow& row) {
    qsizetype total = sizeof(TrafficRow);
    if (row.bytes.capacity() > 0)
        total += row.bytes.capacity() + 1 + BlockOverhead;
    if (row.words.capacity() > 0)
        total += (row.words.capacity() + 1) * 2 + BlockOverhead;
    return total;
}

TrafficRing::TrafficRing(qsizetype capacity, qsizetype byteBudget)
    : capacity_(std::max<qsizetype>(1, capacity)), byteBudget_(byteBudget) {}

bool TrafficRing::append(TrafficRow row) {
    const qsizetype cost = RowBytes(row);
    bool dropped = false;
    while (!rows_.empty() &&
           (size() >= capacity_ || (byteBudget_ > 0 && bytes_ + cost > byteBudget_))) {
        bytes_ -= RowBytes(rows_.front());
        rows_.pop_front();
        ++dropped_;
        dropped = true;
    }
    rows_.push_back(std::move(row));
    bytes_ += cost;
    return dropped;
}

void TrafficRing::clear() {
    // A deque keeps some of its blocks when emptied; a fresh one gives them back.
    std::deque<TrafficRow>().swap(rows_);
    bytes_ = 0;
    dropped_ = 0;
}

} // namespace kt5830
