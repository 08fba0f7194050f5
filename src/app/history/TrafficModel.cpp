// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/history/TrafficModel.h"

#include "history/TrafficExport.h"

#include <QBrush>
#include <QColor>
#include <limits>

namespace kt5830 {

// Presents part of the ring to Qt's views as count_ consecutive rows, the first of which has
// number first_, counted since the ring's last clear. The ring's own first row has number
// dropped(), which is how rowAt() finds a model row in the ring; data() reads through it and keeps
// no copies. Only sync() and reset() change first_ and count_, between the begin and end calls
// that keep views and selections in step.
TrafficModel::TrafficModel(const TrafficRing& ring, QObject* parent)
    : QAbstractTableModel(parent), ring_(ring), columns_(TrafficColumns()) {}

int TrafficModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count_;
}

int TrafficModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

const TrafficRow* TrafficModel::rowAt(int r) const {
    // With first_ 100 and 103 rows dropped, model row 5 is ring index 2, while row 1 gives -2: the
    // ring no longer holds it.
    const qint64 i = first_ + r - ring_.dropped();
    if (r < 0 || r >= count_ || i < 0 || i >= ring_.size())
        return nullptr;
    return &ring_.at(i);
}

QVariant TrafficModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const TrafficRow* row = rowAt(index.row());
    if (role == Qt::DisplayRole) {
        if (!row)
            return index.column() == 4 ? QStringLiteral("（已丢弃）") : QVariant();
        return TrafficField(*row, index.column());
    }
    if (role == Qt::ForegroundRole && row) {
        if (row->kind == TrafficPiece::Kind::Sent)
            return QBrush(QColor(0, 0, 160));
        if (row->framingFault)
            return QBrush(QColor(170, 0, 0));
    }
    if (role == Qt::TextAlignmentRole && (index.column() == 1 || index.column() >= 5))
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant TrafficModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return columns_.value(section);
    return {};
}

void TrafficModel::sync() {
    const qint64 ringFirst = ring_.dropped();
    const qint64 ringEnd = ringFirst + ring_.size();
    // Rows the ring dropped go from the top, new rows come in at the bottom.
    const qint64 gone = std::min<qint64>(std::max<qint64>(0, ringFirst - first_), count_);
    // With first_ 0, 50 rows shown and 20 dropped, the top 20 go. The number is capped at count_
    // for a ring that has moved past them all.
    if (gone > 0) {
        beginRemoveRows(QModelIndex(), 0, static_cast<int>(gone - 1));
        first_ += gone;
        count_ -= static_cast<int>(gone);
        endRemoveRows();
    }
    // With no rows left, the model jumps to the ring's first row, skipping those that came and
    // went between two syncs.
    if (count_ == 0)
        first_ = ringFirst;
    const qint64 fresh = ringEnd - (first_ + count_);
    if (fresh > 0 && count_ < std::numeric_limits<int>::max()) {
        beginInsertRows(QModelIndex(), count_, static_cast<int>(count_ + fresh - 1));
        count_ += static_cast<int>(fresh);
        endInsertRows();
    }
}

void TrafficModel::reset() {
    beginResetModel();
    first_ = 0;
    count_ = 0;
    endResetModel();
}

} // namespace kt5830
