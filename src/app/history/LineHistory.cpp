#include "app/history/LineHistory.h"

#include "app/MainWindow.h"
#include "app/history/TrafficLogWindow.h"
#include "history/TrafficExport.h"

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>

LineHistory::LineHistory(frmMain& window, qsizetype capacity)
    : QObject(&window), window_(window), ring_(capacity),
      logAction_(new QAction(QStringLiteral("通信记录…"), this)) {
    connect(&window.MSComm1, &CommControl::traffic, this, &LineHistory::onTraffic);

    // Window-wide shortcuts on the main window; no caption changes for them.
    logAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(logAction_, &QAction::triggered, this, &LineHistory::showLog);
    actions_ << logAction_;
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
    if (piece.kind == TrafficPiece::Kind::Read)
        return; // its bytes came in as Received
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
