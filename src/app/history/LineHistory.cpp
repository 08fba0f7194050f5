#include "app/history/LineHistory.h"

#include "app/history/TrafficLogWindow.h"
#ifndef KT5830_NO_CHARTS
#include "app/history/TrendWindow.h"
#endif
#include "history/TrafficExport.h"
#include "modbus/RecvMode.h"
#include "session/QuerySession.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>

LineHistory::LineHistory(QuerySession& session, QWidget& window,
                         const QList<QPlainTextEdit*>& trafficBoxes, qsizetype capacity)
    : QObject(&window), session_(session), host_(window), ring_(capacity),
      logAction_(new QAction(QStringLiteral("通信记录…"), this)),
      trendAction_(new QAction(QStringLiteral("数据曲线…"), this)) {
    connect(&session.comm(), &CommControl::traffic, this, &LineHistory::onTraffic);
    // Connected after the window, so a reading is taken once the window has
    // rendered its reply.
    connect(&session, &QuerySession::commHandled, this, &LineHistory::onComm);
    logFile_.onFailure([this](const QString& error) { emit logFileFailed(error); });
    logFile_.onNotice([this](const QString& notice) { emit logFileNotice(notice); });
    recorder_.onFailure([this](const QString& error) {
        emit recordingFailed(error);
        emit recordingChanged();
    });
    recorder_.onNotice([this](const QString& notice) { emit recordingNotice(notice); });

    // Window-wide shortcuts on the main window; no caption changes for them.
    logAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(logAction_, &QAction::triggered, this, &LineHistory::showLog);
#ifdef KT5830_NO_CHARTS
    actions_ << logAction_;
#else
    trendAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    connect(trendAction_, &QAction::triggered, this, &LineHistory::showTrend);
    actions_ << logAction_ << trendAction_;
#endif
    for (QAction* action : actions_) {
        action->setShortcutContext(Qt::WindowShortcut);
        window.addAction(action);
    }

    // Right click on the window's background (labels and frames pass it on)
    // and on the two traffic boxes, below their own copy menu.
    window.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&window, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { showMenu(&host_, at); });
    for (QPlainTextEdit* box : trafficBoxes) {
        box->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(box, &QWidget::customContextMenuRequested, this,
                [this, box](const QPoint& at) { showMenu(box, at); });
    }
}

LineHistory::~LineHistory() = default;

void LineHistory::showMenu(QWidget* over, const QPoint& at) {
    auto* box = qobject_cast<QPlainTextEdit*>(over);
    QMenu* menu = box ? box->createStandardContextMenu() : new QMenu(over);
    if (!menu->isEmpty())
        menu->addSeparator();
    menu->addActions(actions_);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("historyMenu"));
    // popup(), not exec(): no event loop of its own, nothing waits on it.
    menu->popup(over->mapToGlobal(at));
}

void LineHistory::onTraffic(const TrafficPiece& piece) {
    if (piece.kind == TrafficPiece::Kind::Read)
        return; // its bytes are in the log as they came in
    ring_.append(describer_.describe(piece, session_.baud()));
    if (logFile_.isOpen())
        logFile_.append(TrafficTextLine(ring_.at(ring_.size() - 1)));
    emit rowAppended();
}

// A whole answer to a register read is a reading: the values the session
// decoded from it, which are what the window showed.
void LineHistory::onComm(const CommOutcome& outcome) {
    if (outcome.event != CommEventCode::Receive || outcome.mode != ReplyMode::Registers)
        return;
    std::optional<Reading> reading = ReadingOf(outcome.reply, outcome.request, outcome.wallMs);
    if (!reading)
        return;
    for (int box = 0; box < TrendStore::Boxes; ++box)
        reading->boxTexts << outcome.values[static_cast<std::size_t>(box)];
    // A point for each value this answer wrote.
    for (const BoxText& value : outcome.effects.values) {
        bool ok = false;
        const double v = value.text.toDouble(&ok);
        if (ok)
            trend_.add(value.box, reading->wallMs, v);
    }
    ++readings_;
    if (recorder_.recording() && recorder_.record(*reading))
        ++recorded_;
    emit readingAdded(*reading);
}

void LineHistory::clearLog() {
    ring_.clear();
    emit logCleared();
}

bool LineHistory::startLogFile(const FilePath& path) {
    if (!logFile_.open(path))
        return false;
    for (qsizetype i = 0; i < ring_.size(); ++i) {
        if (!logFile_.append(TrafficTextLine(ring_.at(i))))
            return false;
    }
    return true;
}

bool LineHistory::startRecording(const FilePath& path) {
    recordingPath_ = path.shown;
    recorded_ = 0;
    const bool started = recorder_.start(path);
    emit recordingChanged();
    return started;
}

void LineHistory::stopRecording() {
    recorder_.stop();
    emit recordingChanged();
}

TrafficLogWindow& LineHistory::logWindow() {
    if (!logWindow_)
        logWindow_ = std::make_unique<TrafficLogWindow>(*this, &host_);
    return *logWindow_;
}

static void Present(QWidget& w) {
    w.show();
    w.raise();
    w.activateWindow();
}

void LineHistory::showLog() {
    Present(logWindow());
}

#ifndef KT5830_NO_CHARTS
TrendWindow& LineHistory::trendWindow() {
    if (!trendWindow_)
        trendWindow_ = std::make_unique<TrendWindow>(*this, &host_);
    return *trendWindow_;
}

void LineHistory::showTrend() {
    Present(trendWindow());
}
#endif
