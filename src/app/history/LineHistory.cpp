// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/history/LineHistory.h"

#include "app/Placement.h"
#include "app/history/TrafficLogWindow.h"
#ifndef KT5830_NO_CHARTS
#include "app/chart/ChartModule.h"
#include "app/history/HistoryWindows.h"
#include "app/history/TrendWindow.h"
#endif
#include "history/LineTiming.h"
#include "history/TrafficExport.h"
#include "modbus/RecvMode.h"
#include "session/QuerySession.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>

namespace kt5830 {

LineHistory::LineHistory(QuerySession& session, QWidget& window,
                         const QList<QPlainTextEdit*>& trafficBoxes, qsizetype capacity)
    : QObject(&window), session_(session), host_(window), ring_(capacity),
      logAction_(new QAction(QStringLiteral("通信记录…"), this)),
      trendAction_(new QAction(QStringLiteral("数据曲线…"), this)) {
    connect(&session.line(), &RtuLine::traffic, this, &LineHistory::onTraffic);
    // A frame that waited for a quiet line and never went.
    connect(&session.line(), &RtuLine::notWritten, this,
            [this](const QByteArray& frame, const QString& why) {
                append(gatherer_.takeNotSent(frame, why, QDateTime::currentMSecsSinceEpoch(),
                                             TrafficMicros()));
            });
    silence_.setSingleShot(true);
    silence_.setTimerType(Qt::PreciseTimer);
    connect(&silence_, &QTimer::timeout, this, [this] {
        if (std::optional<TrafficRow> row = gatherer_.release())
            append({std::move(*row)});
    });
    // Connected after the window, so a reading is taken once the window has
    // rendered its reply.
    connect(&session, &QuerySession::commHandled, this, &LineHistory::onComm);
    connect(&session, &QuerySession::queried, this, &LineHistory::onQueried);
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
    // Built without Qt Charts: the entry stays, disabled, and says why.
    trendAction_->setText(
        QStringLiteral("数据曲线（本版本编译时没有 Qt Charts，不能显示曲线和记录数据）"));
    trendAction_->setEnabled(false);
    actions_ << logAction_ << trendAction_;
#else
    trendAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    connect(trendAction_, &QAction::triggered, this, &LineHistory::showTrend);
    actions_ << logAction_ << trendAction_;
#endif
    for (QAction* action : actions_) {
        action->setShortcutContext(Qt::WindowShortcut);
        window.addAction(action);
    }

    // The same menu wherever a right click opens one on the window: the
    // background (labels, frames and buttons pass it on), and below their
    // own edit menu, the traffic boxes and every text box.
    window.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&window, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { showMenu(&host_, at); });
    for (QPlainTextEdit* box : trafficBoxes) {
        box->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(box, &QWidget::customContextMenuRequested, this,
                [this, box](const QPoint& at) { showMenu(box, at); });
    }
    trafficBoxes_ = trafficBoxes;
    for (QPlainTextEdit* box : trafficBoxes)
        box->installEventFilter(this);
    for (QLineEdit* edit : window.findChildren<QLineEdit*>()) {
        if (qobject_cast<QComboBox*>(edit->parentWidget()))
            continue;
        edit->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(edit, &QWidget::customContextMenuRequested, this,
                [this, edit](const QPoint& at) { showMenu(edit, at); });
    }
}

QString LineHistory::windowsHint() const {
    QStringList names;
    for (const QAction* action : actions_) {
        QString name = action->text();
        name.remove(QStringLiteral("…"));
        names << QStringLiteral("%1（%2）")
                     .arg(name, action->shortcut().toString(QKeySequence::NativeText));
    }
    return names.join(QStringLiteral("、")) + QStringLiteral("：右键菜单或快捷键打开");
}

void LineHistory::attachLamp(const QList<QLabel*>& lamp) {
    for (QLabel* label : lamp) {
        lampCaption_ = label->toolTip();
        label->installEventFilter(this);
    }
    lamp_ = lamp;
}

QString LineHistory::lampToolTip() const {
    QStringList lines;
    if (!lampCaption_.isEmpty())
        lines << lampCaption_;
    lines << LampSummary(statistics_, QDateTime::currentMSecsSinceEpoch()) << windowsHint();
    return lines.join(QLatin1Char('\n'));
}

// The tooltips are made when asked for, so they are as new as the hover:
// the lamp's, and the traffic boxes' (their whole text, then the windows).
bool LineHistory::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        if (auto* label = qobject_cast<QLabel*>(watched); label && lamp_.contains(label))
            label->setToolTip(lampToolTip());
        if (auto* box = qobject_cast<QPlainTextEdit*>(watched);
            box && trafficBoxes_.contains(box)) {
            const QString text = box->toPlainText();
            box->setToolTip(text.isEmpty() ? windowsHint() : text + u'\n' + windowsHint());
        }
    }
    return QObject::eventFilter(watched, event);
}

FileOrigin LineHistory::origin() const {
    const CommControl& comm = session_.comm();
    return FileOrigin{QCoreApplication::applicationName() + QLatin1Char(' ') +
                          QCoreApplication::applicationVersion(),
                      QStringLiteral("COM%1").arg(comm.commPort()), SettingsText(comm.settings()),
                      QDateTime::currentMSecsSinceEpoch()};
}

QStringList LineHistory::logHeader() const {
    return HeaderLines(origin(), QStringLiteral("通信记录"));
}

LineHistory::~LineHistory() = default;

void LineHistory::addAction(QAction* action) {
    action->setShortcutContext(Qt::WindowShortcut);
    host_.addAction(action);
    actions_ << action;
}

void LineHistory::showMenu(QWidget* over, const QPoint& at) {
    QMenu* menu = nullptr;
    if (auto* box = qobject_cast<QPlainTextEdit*>(over))
        menu = box->createStandardContextMenu();
    else if (auto* edit = qobject_cast<QLineEdit*>(over))
        menu = edit->createStandardContextMenu();
    else
        menu = new QMenu(over);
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
    append(gatherer_.take(piece, session_.baud()));
}

void LineHistory::append(QList<TrafficRow> rows) {
    for (TrafficRow& row : rows) {
        statistics_.add(row);
        ring_.append(std::move(row));
        if (logFile_.isOpen())
            logFile_.append(TrafficTextLine(ring_.at(ring_.size() - 1)));
        emit rowAppended();
    }
    const qint64 until = gatherer_.heldUntilUs();
    if (until < 0) {
        silence_.stop();
        return;
    }
    // Well past the silence: reads that came within it may still wait in the
    // event loop behind the timer while the window paints. The table takes
    // rows in once a second, so nobody sees the wait.
    constexpr qint64 EventLoopSlackUs = 50'000;
    const qint64 leftUs = std::max<qint64>(0, until - TrafficMicros()) +
                          std::max(FrameGapMicros(session_.baud()), EventLoopSlackUs);
    silence_.start(static_cast<int>(leftUs / 1000) + 1);
}

// A register query that never went onto the line is a row of its own.
void LineHistory::onQueried(const QueryOutcome& outcome) {
    QString reason;
    switch (outcome.kind) {
    case QueryOutcome::Kind::Refused:
        reason = outcome.message;
        break;
    case QueryOutcome::Kind::PortClosed:
        reason = QStringLiteral("串口未打开");
        if (!outcome.detail.isEmpty())
            reason += QStringLiteral("（%1）").arg(outcome.detail);
        break;
    case QueryOutcome::Kind::NotWritten:
        reason = QStringLiteral("输出缓冲区已满，帧未写出");
        break;
    case QueryOutcome::Kind::HeldBack:
    case QueryOutcome::Kind::Written:
        return;
    }
    append(gatherer_.takeNotSent(outcome.frame, reason, QDateTime::currentMSecsSinceEpoch(),
                                 TrafficMicros()));
}

void LineHistory::clearStatistics() {
    statistics_.clear();
    emit statisticsCleared();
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
    const FileOrigin from = origin();
    const QStringList columns{TrafficColumns().join(QLatin1Char('\t'))};
    if (!logFile_.open(path, HeaderLines(from, QStringLiteral("通信记录")) + columns,
                       RunMarkLines(from, QStringLiteral("通信记录")) + columns))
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
    const bool started = recorder_.start(path, origin());
    emit recordingChanged();
    return started;
}

void LineHistory::stopRecording() {
    recorder_.stop();
    emit recordingChanged();
}

TrafficLogWindow& LineHistory::logWindow() {
    if (!logWindow_) {
        logWindow_ = std::make_unique<TrafficLogWindow>(*this);
        besideForm(*logWindow_, QStringLiteral("trafficLog"));
    }
    return *logWindow_;
}

// Beside the main window, not owned by it: an owned window would stay above
// it on Windows; it does not keep the tool running once the form is closed.
void LineHistory::besideForm(QWidget& window, const QString& key) {
    window.setAttribute(Qt::WA_QuitOnClose, false);
    KeepBeside(window, host_, key);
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
    if (!trendWindow_) {
        trendWindow_ = std::make_unique<TrendWindow>(*this);
        besideForm(*trendWindow_, QStringLiteral("trend"));
    }
    return *trendWindow_;
}

void LineHistory::showTrend() {
    // The chart module loads here, the first time; without it there is no
    // chart to show, only why.
    if (!trendWindow_ && !ChartModule::load()) {
        ShowFailure(&host_, ChartModule::error(), QStringLiteral("chartModuleFailure"));
        return;
    }
    Present(trendWindow());
}
#endif

} // namespace kt5830
