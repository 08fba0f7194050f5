#include "history/TrafficRing.h"

#include <algorithm>

TrafficRing::TrafficRing(qsizetype capacity) : capacity_(std::max<qsizetype>(1, capacity)) {}

bool TrafficRing::append(TrafficRow row) {
    if (size_ < capacity_) {
        rows_.push_back(std::move(row));
        ++size_;
        return false;
    }
    rows_[static_cast<std::size_t>(head_)] = std::move(row);
    head_ = (head_ + 1) % capacity_;
    ++dropped_;
    return true;
}

void TrafficRing::clear() {
    rows_.clear();
    head_ = 0;
    size_ = 0;
    dropped_ = 0;
}

const TrafficRow& TrafficRing::at(qsizetype i) const {
    return rows_[static_cast<std::size_t>((head_ + i) % capacity_)];
}
