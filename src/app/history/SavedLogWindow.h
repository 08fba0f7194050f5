// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "history/BusStatistics.h"
#include "history/TrafficImport.h"
#include "history/TrafficRing.h"
#include "history/Trend.h"

#include <QWidget>

#include <atomic>
#include <memory>

class QLabel;
class QProgressDialog;
class QTableView;
class QThread;
class QTimer;

namespace kt5830 {

class StatisticsStrip;

// What a window over a saved log shows, read and worked out in any thread.
struct SavedLogContent {
    // The table's rows of a log: the 1.9 million rows of 13 hours of `--log`
    // at 50 ms fit; of a longer log the newest are kept, in bounded memory.
    static constexpr qsizetype RowLimit = 2000000;
    static constexpr qsizetype ByteLimit = 768LL * 1024 * 1024;

    SavedLog log; // its header and counts; the rows are in ring
    TrafficRing ring{RowLimit, ByteLimit};
    BusStatistics statistics;
    TrendStore trend;
};

// Reads the saved log at path into content; returns why it was refused
// (naming the file), "已取消" when progress said to stop, or empty.
QString LoadSavedLog(const QString& path, SavedLogContent& content,
                     const SavedLogProgress& progress = {});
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

    // The window over content that was loaded already.
    SavedLogWindow(const QString& path, SavedLogContent content);

private:
    TrafficRing ring_;
    BusStatistics statistics_;
    TrafficModel* model_;
    QTableView* table_;
    StatisticsStrip* strip_;
    QLabel* note_;
    TrendStore trend_;
    TrendChart* chart_ = nullptr;
};

// "打开…" without holding the window up: the file is read in a thread of its
// own while the event loop (and the line) goes on, with a progress bar over
// owner (named "opening") whose 取消 ends the reading. When it is done,
// opened() hands over the new window, or nullptr for a file refused (told in
// a box over owner, as SavedLogWindow::open does) or a reading cancelled (not
// told). The opening deletes itself after opened().
class SavedLogOpening : public QObject {
    Q_OBJECT
public:
    SavedLogOpening(const QString& path, QWidget* owner);
    ~SavedLogOpening() override;

    void cancel();
    QProgressDialog* progress() const { return progress_; }
    // Bytes read so far, of the file's size.
    qint64 bytesRead() const { return read_.load(); }

signals:
    void opened(SavedLogWindow* window);

private:
    void finish();

    QString path_;
    QWidget* owner_;
    QProgressDialog* progress_;
    QTimer* poll_;
    QThread* thread_ = nullptr;
    qint64 size_ = 0;
    std::atomic<qint64> read_{0};
    std::atomic<bool> cancelled_{false};
    std::unique_ptr<SavedLogContent> content_;
    QString error_;
};

} // namespace kt5830
