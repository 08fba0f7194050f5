// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "history/BusStatistics.h"
#include "history/FileHeader.h"
#include "history/LineDescriber.h"
#include "history/Readings.h"
#include "history/TextFiles.h"
#include "history/TrafficRing.h"
#include "history/Trend.h"

#include <QObject>
#include <QTimer>
#include <memory>

class QAction;
class QLabel;
class QPlainTextEdit;
class QPoint;
class QWidget;

namespace kt5830 {

class QuerySession;
struct CommOutcome;
struct QueryOutcome;
class TrafficLogWindow;
class TrendWindow;

// The line's history beside the main window: every piece of traffic that
// passes the session's comm control becomes a row of the traffic log, and
// every whole answer to a register read the session decoded becomes a
// reading (the values the boxes showed for it), a point per value for the
// trend; from start-up on, whether a window shows them or not. It adds the
// context menu and the shortcuts that open its windows to the host window
// (the background and the traffic boxes), and changes nothing else of it.
class LineHistory : public QObject {
    Q_OBJECT
public:
    LineHistory(QuerySession& session, QWidget& host, const QList<QPlainTextEdit*>& trafficBoxes,
                qsizetype capacity = TrafficRing::DefaultCapacity);
    ~LineHistory() override;

    const TrafficRing& ring() const { return ring_; }
    void clearLog();

    // The bus's health from the rows since start-up or 清零.
    const BusStatistics& statistics() const { return statistics_; }
    void clearStatistics();

    // The lamp's labels: their tooltip gains the last minute's summary, the
    // last fault and the keys of the windows beside the form.
    void attachLamp(const QList<QLabel*>& lamp);
    QString lampToolTip() const;
    // "通信记录（Ctrl+L）、数据曲线（Ctrl+T）：右键菜单或快捷键打开".
    QString windowsHint() const;

    // What a file written now begins with: program, port, line, time.
    FileOrigin origin() const;
    QStringList logHeader() const;
    // A window beside the form: placed and remembered under key, not owned
    // by the form.
    void besideForm(QWidget& window, const QString& key);

    // The traffic log written to a file as it happens (one text line a row),
    // the rows already logged first. A failure is kept in logFileError().
    bool startLogFile(const FilePath& path);
    QString logFileError() const { return logFile_.error(); }
    const AppendFile& logFile() const { return logFile_; }

    const TrendStore& trend() const { return trend_; }
    qint64 readingCount() const { return readings_; }

    // Each reading appended to a CSV file as one row, pushed to the system at
    // once. The first failure stops the recording and is told once by
    // recordingFailed(); recordingError() keeps it.
    bool startRecording(const FilePath& path);
    void stopRecording();
    bool recording() const { return recorder_.recording(); }
    QString recordingPath() const { return recordingPath_; }
    QString recordingError() const { return recorder_.error(); }
    qint64 recordedRows() const { return recorded_; }

    // The windows, made when first asked for; show*() also raises them.
    TrafficLogWindow& logWindow();
    void showLog();
    QAction* logAction() const { return logAction_; }
    // Another window's action in the same menu, after these, with its
    // shortcut on the host window.
    void addAction(QAction* action);
    // In a build without Qt Charts (Windows) nothing shows or triggers it.
    QAction* trendAction() const { return trendAction_; }
#ifndef KT5830_NO_CHARTS
    TrendWindow& trendWindow();
    void showTrend();
#endif

signals:
    void rowAppended();
    void logCleared();
    void statisticsCleared();
    // A reading taken, after the window showed its values.
    void readingAdded(const Reading& reading);
    void recordingChanged();
    void recordingFailed(const QString& error);
    // The log file stopped being written: told once per file.
    void logFileFailed(const QString& error);
    // Rows of the log file or the recording dropped because a pipe's reader
    // is behind, and the count once it has caught up.
    void logFileNotice(const QString& notice);
    void recordingNotice(const QString& notice);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onTraffic(const TrafficPiece& piece);
    void onQueried(const QueryOutcome& outcome);
    void append(QList<TrafficRow> rows);
    void onComm(const CommOutcome& outcome);
    void showMenu(QWidget* over, const QPoint& at);

    QuerySession& session_;
    QWidget& host_;
    FrameGatherer gatherer_;
    QTimer silence_; // the end of a held reply's RTU silence
    TrafficRing ring_;
    BusStatistics statistics_;
    QList<QLabel*> lamp_;
    QList<QPlainTextEdit*> trafficBoxes_;
    QString lampCaption_;
    AppendFile logFile_;
    TrendStore trend_;
    qint64 readings_ = 0;
    ReadingsRecorder recorder_;
    QString recordingPath_;
    qint64 recorded_ = 0;
    QAction* logAction_;
    QAction* trendAction_;
    QList<QAction*> actions_; // in the order the menu shows them
    std::unique_ptr<TrafficLogWindow> logWindow_;
#ifndef KT5830_NO_CHARTS
    std::unique_ptr<TrendWindow> trendWindow_;
#endif
};

} // namespace kt5830
