// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "history/BusStatistics.h"
#include "history/TrafficImport.h"
#include "history/TrafficRing.h"

#include <QWidget>

#include <memory>

class QLabel;
class QTableView;
class StatisticsStrip;
class TrafficModel;

// A traffic log saved earlier, opened again read-only: its header, its
// statistics (as the live log counts them, the last minute being the
// file's last) and its rows in words.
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

private:
    SavedLogWindow(const QString& path, SavedLog log);

    TrafficRing ring_;
    BusStatistics statistics_;
    TrafficModel* model_;
    QTableView* table_;
    StatisticsStrip* strip_;
    QLabel* note_;
};
