// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "history/BusStatistics.h"
#include "history/TrafficImport.h"
#include "history/TrafficRing.h"
#include "history/Trend.h"

#include <QWidget>

#include <memory>

class QLabel;
class QTableView;

namespace kt5830 {

class StatisticsStrip;
class TrafficModel;
class TrendChart;

// A traffic log saved earlier, opened again read-only: its header, its
// statistics (as the live log counts them, the last minute being the
// file's last), its rows in words and, where it holds answers to the
// window's register reads, a chart of the values they gave.
class SavedLogWindow : public QWidget {
    Q_OBJECT
public:
    // Reads path; a file that is not a saved log is told in a box over
    // `owner` (named "openFailed") and nothing is made.
    static SavedLogWindow* open(const QString& path, QWidget* owner);
    ~SavedLogWindow() override;

    const BusStatistics& statistics() const { return statistics_; }
    const TrafficRing& ring() const { return ring_; }
    QTableView* table() const { return table_; }
    QString statisticsText() const;
    QString noteText() const;
    // The values of the log's answers to register reads, a line a box.
    const TrendStore& trend() const { return trend_; }
    // The chart of them; null when the log holds none (or the build has no
    // charts).
    TrendChart* chart() const { return chart_; }

private:
    SavedLogWindow(const QString& path, SavedLog log);

    TrafficRing ring_;
    BusStatistics statistics_;
    TrafficModel* model_;
    QTableView* table_;
    StatisticsStrip* strip_;
    QLabel* note_;
    TrendStore trend_;
    TrendChart* chart_ = nullptr;
};

} // namespace kt5830
