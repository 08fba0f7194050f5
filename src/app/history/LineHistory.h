#pragma once

#include "history/LineDescriber.h"
#include "history/TextFiles.h"
#include "history/TrafficRing.h"

#include <QObject>
#include <memory>

class QAction;
class QPoint;
class QWidget;
class frmMain;
class TrafficLogWindow;

// The line's history beside the main window: every piece of traffic that
// passes its comm control becomes a row of the traffic log, from start-up on,
// whether a window shows it or not. It adds the context menu and the
// shortcuts that open its windows, and changes nothing else of the main
// window.
class LineHistory : public QObject {
    Q_OBJECT
public:
    explicit LineHistory(frmMain& window, qsizetype capacity = TrafficRing::DefaultCapacity);
    ~LineHistory() override;

    const TrafficRing& ring() const { return ring_; }
    void clearLog();

    // The traffic log written to a file as it happens (one text line a row),
    // the rows already logged first. A failure is kept in logFileError().
    bool startLogFile(const QString& path);
    QString logFileError() const { return logFile_.error(); }

    // The windows, made when first asked for; show*() also raises them.
    TrafficLogWindow& logWindow();
    void showLog();
    QAction* logAction() const { return logAction_; }

signals:
    void rowAppended();
    void logCleared();
    // The log file stopped being written: told once per file.
    void logFileFailed(const QString& error);

private:
    void onTraffic(const TrafficPiece& piece);
    void showMenu(QWidget* over, const QPoint& at);

    frmMain& window_;
    LineDescriber describer_;
    TrafficRing ring_;
    AppendFile logFile_;
    QAction* logAction_;
    QList<QAction*> actions_; // in the order the menu shows them
    std::unique_ptr<TrafficLogWindow> logWindow_;
};
