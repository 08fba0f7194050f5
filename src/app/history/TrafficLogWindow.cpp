// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/history/TrafficLogWindow.h"

#include "app/history/HistoryWindows.h"
#include "app/history/LineHistory.h"
#include "app/history/LogTable.h"
#include "app/history/SavedLogWindow.h"
#include "app/history/StatisticsStrip.h"
#include "app/history/TrafficModel.h"
#include "history/TextFiles.h"
#include "history/TrafficExport.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStandardPaths>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace kt5830 {

// Shows the history's ring of traffic rows in a table, with buttons above it and a status line
// below. An appended row only starts a one-second timer; its timeout runs follow(), which syncs
// the model with the ring, keeps the view at the end if it was there, and renews the status line.
// The save functions export the ring itself and not the model, so a file can hold rows that a
// paused table does not show. Messages about saves go through lastError_, which updateStatus()
// joins with the row counts and the state of the log file.
TrafficLogWindow::TrafficLogWindow(LineHistory& history, QWidget* parent)
    : QWidget(parent, Qt::Window), history_(history),
      model_(new TrafficModel(history.ring(), this)), table_(new LogTable(this)),
      pause_(new QPushButton(QStringLiteral("暂停"), this)), status_(new QLabel(this)),
      batch_(new QTimer(this)) {
    setObjectName(QStringLiteral("trafficLog"));
    setWindowTitle(QStringLiteral("通信记录"));
    resize(980, 520);

    table_->setModel(model_);
    table_->setItemDelegate(new LogDelegate(table_));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    // Fixed row heights and column widths: the view never measures 100,000 rows.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 4);
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    const int digit = table_->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    // Widths are counted in digits of the table's font, plus 12 pixels: with a digit 7 pixels
    // wide, the first column gets 23 * 7 + 12 = 173. The loop runs over the model's columns, so
    // the array must have an entry for each of them.
    const int widths[TrafficColumnCount] = {23, 8, 5, 46, 56, 9, 9, 14, 13};
    for (int c = 0; c < model_->columnCount(); ++c)
        table_->setColumnWidth(c, widths[c] * digit + 12);
    header->setStretchLastSection(true);

    pause_->setCheckable(true);
    auto* clear = new QPushButton(QStringLiteral("清除"), this);
    auto* copy = new QPushButton(QStringLiteral("复制所选"), this);
    auto* saveText = new QPushButton(QStringLiteral("保存为文本…"), this);
    auto* saveCsv = new QPushButton(QStringLiteral("保存为CSV…"), this);
    pause_->setObjectName(QStringLiteral("pause"));
    clear->setObjectName(QStringLiteral("clear"));
    copy->setObjectName(QStringLiteral("copy"));
    saveText->setObjectName(QStringLiteral("saveText"));
    saveCsv->setObjectName(QStringLiteral("saveCsv"));
    status_->setObjectName(QStringLiteral("status"));
    // A long path in it must not widen the window; the tooltip shows it all.
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto* open = new QPushButton(QStringLiteral("打开…"), this);
    open->setObjectName(QStringLiteral("open"));
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {pause_, clear, copy, saveText, saveCsv, open})
        buttons->addWidget(b);
    buttons->addStretch();
    // The live window's last minute ends at the system clock. Giving a reset callback makes the
    // strip offer its own button, which calls clearStatistics(), while the clear button above
    // calls clearLog().
    auto* strip = new StatisticsStrip(
        history_.statistics(), [] { return QDateTime::currentMSecsSinceEpoch(); },
        [this] { history_.clearStatistics(); }, this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(strip);
    layout->addWidget(table_, 1);
    layout->addWidget(status_);
    connect(open, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(
            this, QStringLiteral("打开通信记录"),
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
            QStringLiteral("通信记录 (*.csv *.txt *.log);;所有文件 (*)"));
        if (!path.isEmpty())
            openSavedInBackground(path);
    });

    connect(pause_, &QPushButton::toggled, this, [this](bool on) { setPaused(on); });
    connect(clear, &QPushButton::clicked, this, [this] { this->clear(); });
    connect(copy, &QPushButton::clicked, this, [this] { copySelected(); });
    // Bound to the table and its children, so the copy key pressed in one of the strip's lines
    // still copies the text selected there.
    auto* copyKey =
        new QShortcut(QKeySequence::Copy, table_, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(copyKey, &QShortcut::activated, this, [this] { copySelected(); });
    // Each save button captures a copy of this lambda, as the local is gone by the time of a
    // click. The reason that save returns is dropped here, because the window shows failures
    // itself.
    const auto ask = [this](const QString& filter,
                            QString (TrafficLogWindow::*save)(const QString&)) {
        const QString path =
            AskSavePath(this, QStringLiteral("保存通信记录"), QStringLiteral("通信记录"), {filter});
        if (!path.isEmpty())
            (this->*save)(path);
    };
    connect(saveText, &QPushButton::clicked, this,
            [ask] { ask(QStringLiteral("文本文件 (*.txt)"), &TrafficLogWindow::saveText); });
    connect(saveCsv, &QPushButton::clicked, this,
            [ask] { ask(QStringLiteral("CSV 文件 (*.csv)"), &TrafficLogWindow::saveCsv); });

    // New rows reach the table in batches, once a second at most: a row that
    // scrolls past within the batch is never painted.
    batch_->setSingleShot(true);
    batch_->setInterval(1000);
    connect(batch_, &QTimer::timeout, this, [this] { follow(false); });
    connect(&history_, &LineHistory::rowAppended, this, &TrafficLogWindow::onRowAppended);
    // The model numbers its rows from the ring's last clear, so it has to forget its numbers
    // before it syncs with a cleared ring.
    connect(&history_, &LineHistory::logCleared, model_, &TrafficModel::reset);
    connect(&history_, &LineHistory::logFileNotice, this, &TrafficLogWindow::updateStatus);
    connect(&history_, &LineHistory::logFileFailed, this, &TrafficLogWindow::updateStatus);
    refresh();
}

TrafficLogWindow::~TrafficLogWindow() = default;

// A running timer is left alone: restarting it at each row would put off the timeout for as long
// as rows come faster than one a second. Rows that arrive while the window is hidden or paused
// start nothing; showEvent() and setPaused() make up for them through refresh().
void TrafficLogWindow::onRowAppended() {
    if (isVisible() && !paused() && !batch_->isActive())
        batch_->start();
}

void TrafficLogWindow::refresh() {
    follow(true);
}

// Takes in the new rows and, when the view was at the end, follows them
// there. The status line is set at most once a second from a batch.
void TrafficLogWindow::follow(bool now) {
    // The cast is unchecked: it relies on table_ being a LogTable whose vertical bar is a
    // LogScrollBar.
    auto* bar = static_cast<LogScrollBar*>(table_->verticalScrollBar());
    // Read before sync(), since new rows raise the maximum and the old value would no longer equal
    // it. A table too short to scroll has both at the same value, so it counts as being at the
    // end.
    const bool atEnd = bar->value() == bar->maximum();
    // The range grows, then the value follows it: the bar repaints once, if at all.
    bar->hold();
    if (!paused())
        model_->sync();
    if (atEnd && !paused())
        table_->scrollToBottom();
    bar->release();
    if (now || !statusSet_.isValid() || statusSet_.hasExpired(1000))
        updateStatus();
    else if (!batch_->isActive())
        batch_->start(); // the status line catches up with the rows next time
}

void TrafficLogWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

// The button's checked state is the only record of the pause, and refresh() reads it through
// paused(), so the button is set first. Pausing then leaves the rows as they are and adds the note
// to the status line; resuming takes in what was missed.
void TrafficLogWindow::setPaused(bool paused) {
    ShowPaused(pause_, paused);
    refresh();
}

bool TrafficLogWindow::paused() const {
    return pause_->isChecked();
}

void TrafficLogWindow::clear() {
    history_.clearLog();
    // Emptied before refresh(), whose updateStatus() would otherwise append the old save message
    // again.
    lastError_.clear();
    refresh();
}

void TrafficLogWindow::copySelected() {
    QList<int> rows;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows())
        rows << index.row();
    // The selection model gives the rows in no promised order; sorting puts the copied lines in
    // the order of the table.
    std::sort(rows.begin(), rows.end());
    QString text;
    for (int r : rows) {
        // Rows that the ring has dropped since the last sync have no content left and are skipped.
        if (const TrafficRow* row = model_->rowAt(r))
            text += TrafficTextLine(*row) + QLatin1Char('\n');
    }
    // With nothing to copy, the clipboard keeps what it had.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

// The column names, joined by tabs, go in as the last header line; saveCsv() hands over the log
// header without them.
QString TrafficLogWindow::saveText(const QString& path) {
    return save(path, TrafficText(history_.ring(), history_.logHeader() << TrafficColumns().join(
                                                       QLatin1Char('\t'))));
}

QString TrafficLogWindow::saveCsv(const QString& path) {
    return save(path, TrafficCsv(history_.ring(), history_.logHeader()));
}

// A pipe whose reader is behind takes the rest as it reads; the window goes
// on meanwhile and tells the end when it comes.
QString TrafficLogWindow::save(const QString& path, const QString& text) {
    bool pending = false;
    const QString error = SaveAsked(
        this, path, TextFileBytes(text), [this](const QString& e) { report(e); }, pending);
    // The progress message borrows lastError_. When the write ends, report() replaces it with the
    // reason of the failure, or with an empty string that takes it off the status line.
    if (pending) {
        lastError_ = QStringLiteral("正在写入 %1…").arg(path);
        updateStatus();
    }
    return error;
}

// A failed save is told in the window's status line and in a box of its own
// that holds back nothing (open(), not exec()).
void TrafficLogWindow::report(const QString& error) {
    // Stored and shown even when empty, before the early return, so that a successful save removes
    // the message of an earlier one.
    lastError_ = error;
    updateStatus();
    if (error.isEmpty())
        return;
    ShowFailure(this, error, QStringLiteral("saveFailed"));
}

void TrafficLogWindow::updateStatus() {
    const TrafficRing& ring = history_.ring();
    QString text = QStringLiteral("共%1行").arg(ring.size());
    if (ring.dropped() > 0)
        text += DroppedNote(ring.dropped());
    if (paused())
        text += QStringLiteral("　已暂停，显示%1行").arg(model_->rowCount());
    // An error of the log file takes precedence: the count of lost lines is shown only when there
    // is none.
    if (!history_.logFileError().isEmpty())
        text += QStringLiteral("　") + history_.logFileError();
    else if (const qint64 lost = history_.logFile().linesDropped(); lost > 0)
        text += QStringLiteral("　日志文件因读取方跟不上丢弃了%1行").arg(lost);
    if (!lastError_.isEmpty())
        text += QStringLiteral("　") + lastError_;
    // Restarted even when the text turns out unchanged, so follow() limits how often the text is
    // put together, not just how often the label changes.
    statusSet_.start();
    if (text == status_->text())
        return;
    status_->setText(text);
    status_->setToolTip(text);
}

QString TrafficLogWindow::statusText() const {
    return status_->text();
}

// showSaved() makes the window delete itself when closed, so the returned pointer holds only until
// then. A nullptr from open() passes through showSaved() untouched and tells the caller that
// nothing was opened.
SavedLogWindow* TrafficLogWindow::openSaved(const QString& path) {
    SavedLogWindow* window = SavedLogWindow::open(path, this);
    showSaved(window);
    return window;
}

SavedLogOpening* TrafficLogWindow::openSavedInBackground(const QString& path) {
    auto* opening = new SavedLogOpening(path, this);
    connect(opening, &SavedLogOpening::opened, this, &TrafficLogWindow::showSaved);
    return opening;
}

void TrafficLogWindow::showSaved(SavedLogWindow* window) {
    if (!window)
        return;
    history_.besideForm(*window, QStringLiteral("savedLog"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    window->raise();
}

} // namespace kt5830
