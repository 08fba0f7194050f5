// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/history/SavedLogWindow.h"

#include "app/history/HistoryWindows.h"
#include "app/history/StatisticsStrip.h"
#include "app/history/TrafficModel.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

#include <limits>

SavedLogWindow* SavedLogWindow::open(const QString& path, QWidget* owner) {
    SavedLogRead read = ReadSavedLogFile(path);
    if (!read.error.isEmpty()) {
        ShowFailure(owner, read.error, QStringLiteral("openFailed"));
        return nullptr;
    }
    return new SavedLogWindow(path, std::move(read.log));
}

SavedLogWindow::SavedLogWindow(const QString& path, SavedLog log)
    : QWidget(nullptr, Qt::Window),
      ring_(std::max<qsizetype>(1, log.rows.size()), std::numeric_limits<qsizetype>::max()),
      model_(new TrafficModel(ring_, this)), table_(new QTableView(this)), note_(new QLabel(this)) {
    setObjectName(QStringLiteral("savedLog"));
    setWindowTitle(QStringLiteral("通信记录 - %1（只读）").arg(QFileInfo(path).fileName()));
    resize(980, 520);
    for (TrafficRow& row : log.rows) {
        statistics_.add(row);
        ring_.append(std::move(row));
    }
    model_->sync();
    strip_ = new StatisticsStrip(
        statistics_, [this] { return statistics_.lastRowMs(); }, {}, this);

    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 4);
    const int digit = table_->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    const int widths[] = {23, 8, 5, 46, 56, 9, 9, 14};
    for (int c = 0; c < model_->columnCount(); ++c)
        table_->setColumnWidth(c, widths[c] * digit + 12);
    table_->horizontalHeader()->setStretchLastSection(true);

    QStringList note = log.header;
    note << QStringLiteral("共%1行").arg(ring_.size());
    if (log.skipped > 0)
        note.last() +=
            QStringLiteral("，%1行不是通信记录（文件被截断或改动过），已略过").arg(log.skipped);
    note_->setObjectName(QStringLiteral("note"));
    note_->setText(note.join(QLatin1Char('\n')));
    note_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(note_);
    layout->addWidget(strip_);
    layout->addWidget(table_, 1);
}

SavedLogWindow::~SavedLogWindow() = default;

QString SavedLogWindow::statisticsText() const {
    return strip_->text();
}

QString SavedLogWindow::noteText() const {
    return note_->text();
}
