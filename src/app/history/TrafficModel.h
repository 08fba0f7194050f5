// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "history/TrafficRing.h"

#include <QAbstractTableModel>

namespace kt5830 {

// The ring as a table model. It follows the ring only when sync() is called,
// so a paused view keeps its rows: a row the ring dropped since then shows
// as dropped. Rows are counted from the ring's last clear, so the model knows
// which of its rows the ring still holds.
class TrafficModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TrafficModel(const TrafficRing& ring, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Takes in what the ring gained and lost since the last sync.
    void sync();
    // The ring was cleared: the model is empty until the next sync.
    void reset();
    // The ring's row shown at model row r, or nullptr when dropped since.
    const TrafficRow* rowAt(int r) const;

private:
    const TrafficRing& ring_;
    qint64 first_ = 0; // number of the first row shown, counted since the clear
    int count_ = 0;
    QStringList columns_;
};

} // namespace kt5830
