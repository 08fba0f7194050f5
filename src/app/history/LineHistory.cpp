#include "app/history/LineHistory.h"

#include "app/MainWindow.h"
#include "app/history/TrafficLogWindow.h"
#ifndef KT5830_NO_CHARTS
#include "app/history/TrendWindow.h"
#endif
#include "history/TrafficExport.h"
#include "modbus/RecvMode.h"
#include "reply/ReplyDecoder.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>

LineHistory::LineHistory(frmMain& window, qsizetype capacity)
    : QObject(&window), window_(window), ring_(capacity),
      logAction_(new QAction(QStringLiteral("通信记录…"), this)),
      trendAction_(new QAction(QStringLiteral("数据曲线…"), this)) {
    connect(&window.MSComm1, &CommControl::traffic, this, &LineHistory::onTraffic);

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

    // Right click on the window's background (labels and frames pass it on)
    // and on the two traffic boxes, below their own copy menu.
    window.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&window, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { showMenu(&window_, at); });
    for (QPlainTextEdit* box : {window.ui.txtCommand, window.ui.txtState}) {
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
    if (piece.kind == TrafficPiece::Kind::Read) {
        // What the reply handler is reading now: a whole answer to a
        // register read is a reading, once the handler has written the boxes.
        if (window_.state.RecvMode != static_cast<std::int16_t>(ReplyMode::Registers))
            return;
        std::optional<Reading> reading = ReadingOf(piece.bytes, describer_.request(), piece.wallMs);
        if (reading)
            QMetaObject::invokeMethod(
                this, [this, r = std::move(*reading), a = piece.bytes] { takeReading(r, a); },
                Qt::QueuedConnection);
        return; // its bytes are in the log as they came in
    }
    ring_.append(describer_.describe(piece, window_.MSComm1.settings().baud));
    if (logFile_.isOpen() && !logFile_.append(TrafficTextLine(ring_.at(ring_.size() - 1))))
        emit logFileFailed(logFile_.error());
    emit rowAppended();
}

void LineHistory::clearLog() {
    ring_.clear();
    emit logCleared();
}

bool LineHistory::startLogFile(const QString& path) {
    if (!logFile_.open(path))
        return false;
    for (qsizetype i = 0; i < ring_.size(); ++i) {
        if (!logFile_.append(TrafficTextLine(ring_.at(i))))
            return false;
    }
    return true;
}

void LineHistory::takeReading(Reading reading, const QByteArray& answer) {
    for (int box = 0; box < TrendStore::Boxes; ++box)
        reading.boxTexts << window_.txtValue[static_cast<std::size_t>(box)]->text();
    // A point for each value this answer wrote, read as the window read it.
    const ReplyEffects effects =
        DecodeReply(answer, static_cast<int>(ReplyMode::Registers), window_.ui.txtStartID->text());
    for (const BoxText& value : effects.values) {
        bool ok = false;
        const double v = value.text.toDouble(&ok);
        if (ok)
            trend_.add(value.box, reading.wallMs, v);
    }
    ++readings_;
    if (recorder_.recording()) {
        if (recorder_.record(reading)) {
            ++recorded_;
        } else {
            emit recordingFailed(recorder_.error());
            emit recordingChanged();
        }
    }
    emit readingAdded(reading);
}

bool LineHistory::startRecording(const QString& path) {
    recordingPath_ = path;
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
        logWindow_ = std::make_unique<TrafficLogWindow>(*this, &window_);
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
        trendWindow_ = std::make_unique<TrendWindow>(*this, &window_);
    return *trendWindow_;
}

void LineHistory::showTrend() {
    Present(trendWindow());
}
#endif
