// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/history/SavedLogWindow.h"

#include "app/history/HistoryWindows.h"
#include "app/history/StatisticsStrip.h"
#include "app/history/TrafficModel.h"
#include "history/BusStatistics.h"
#include "history/TrafficExport.h"
#include "reply/ReplyDecoder.h"

#ifndef KT5830_NO_CHARTS
#include "app/history/TrendChart.h"
#endif

#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QProgressDialog>
#include <QTabWidget>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>
#include <optional>

namespace kt5830 {

namespace {

// The values the window showed for each whole answer in the log to a
// register read (not the read-address request at station 250): the boxes
// follow from the request's start register, which is what txtStartID held.
struct ValuesOf {
    TrendStore& trend;
    // The last request sent that has not yet given values; empty before the first one and after
    // its answer.
    std::optional<QByteArray> request;

    // Rows must come in the log's order, since an answer is matched to the request before it. A
    // request marked notSent leaves the earlier one waiting, and a row that fails the tests below
    // changes nothing.
    void add(const TrafficRow& row) {
        if (row.kind == TrafficPiece::Kind::Sent) {
            if (!row.notSent)
                request = row.bytes;
            return;
        }
        if (!request || request->size() != 8 || request->at(1) != 0x03 ||
            static_cast<std::uint8_t>(request->at(0)) == 250 || row.byteCount != row.bytes.size() ||
            !IsAnswerRow(row))
            return;
        // High byte first. The casts matter where char is signed: bytes 0x01 0x90 give 256 + 144 =
        // 400, while 0x90 uncast would count as -112.
        const int start = static_cast<std::uint8_t>(request->at(2)) * 256 +
                          static_cast<std::uint8_t>(request->at(3));
        const ReplyEffects effects =
            DecodeReply(row.bytes, ReplyMode::Registers, QString::number(start));
        for (const BoxText& value : effects.values) {
            bool ok = false;
            const double v = value.text.toDouble(&ok);
            if (ok)
                trend.add(value.box, row.wallMs, v);
        }
        // An answer is used once, so a second one without a new request adds nothing. One that
        // gave no values leaves the request open for a later row.
        if (!effects.values.empty())
            request.reset();
    }
};

} // namespace

// Each row is counted and searched for values before it is moved into the ring, after which it
// can't be read. The statistics and the trend thus cover the whole file even where the ring has
// dropped its oldest rows. After an error, content may hold the rows read up to then.
QString LoadSavedLog(const QString& path, SavedLogContent& content,
                     const SavedLogProgress& progress) {
    ValuesOf values{content.trend, {}};
    SavedLogRead read = ReadSavedLogFile(
        path,
        [&content, &values](TrafficRow&& row) {
            content.statistics.add(row);
            values.add(row);
            content.ring.append(std::move(row));
        },
        progress);
    content.log = std::move(read.log);
    return read.error;
}

// Reads in the calling thread and returns once the file is done. The window has no parent and is
// not shown yet; both are up to the caller.
SavedLogWindow* SavedLogWindow::open(const QString& path, QWidget* owner) {
    SavedLogContent content;
    const QString error = LoadSavedLog(path, content);
    if (!error.isEmpty()) {
        ShowFailure(owner, error, QStringLiteral("openFailed"));
        return nullptr;
    }
    return new SavedLogWindow(path, std::move(content));
}

SavedLogWindow::SavedLogWindow(const QString& path, SavedLogContent content)
    : QWidget(nullptr, Qt::Window), ring_(std::move(content.ring)),
      statistics_(std::move(content.statistics)), model_(new TrafficModel(ring_, this)),
      table_(new QTableView(this)), note_(new QLabel(this)), trend_(std::move(content.trend)) {
    // Only the ring, the statistics and the trend were moved out of content, so log can still be
    // read here.
    const SavedLog& log = content.log;
    setObjectName(QStringLiteral("savedLog"));
    setWindowTitle(QStringLiteral("通信记录 - %1（只读）").arg(QFileInfo(path).fileName()));
    resize(980, 520);
    model_->sync();
    // The time of the log's last row stands in for the present, so the last minute is the file's
    // and the figures don't age while the window is open.
    strip_ = new StatisticsStrip(
        statistics_, [this] { return statistics_.lastRowMs(); }, {}, this);

    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 4);
    const int digit = table_->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    // Widths in digits, so the columns follow the font: with digits 7 pixels wide the first gets
    // 23 * 7 + 12 = 173. A column added without a width here would get 0 digits and be 12 pixels
    // wide.
    const int widths[TrafficColumnCount] = {23, 8, 5, 46, 56, 9, 9, 14, 13};
    for (int c = 0; c < model_->columnCount(); ++c)
        table_->setColumnWidth(c, widths[c] * digit + 12);
    table_->horizontalHeader()->setStretchLastSection(true);

    QStringList note = log.header;
    // The line with the count goes in before the two conditions below, which extend whatever line
    // is last.
    note << QStringLiteral("共%1行").arg(log.rowCount);
    if (ring_.dropped() > 0)
        note.last() += QStringLiteral("（表中是最后%1行；统计和数据曲线含全部）").arg(ring_.size());
    if (log.skipped > 0)
        note.last() +=
            QStringLiteral("，%1行不是通信记录（文件被截断或改动过），已略过").arg(log.skipped);
    note_->setObjectName(QStringLiteral("note"));
    note_->setText(note.join(QLatin1Char('\n')));
    note_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(note_);
    layout->addWidget(strip_);
#ifndef KT5830_NO_CHARTS
    double newest = 0;
    // The last point of each box is taken as its newest. If no box has any, newest stays 0, no
    // chart is made and chart_ stays null.
    for (int box = 0; box < TrendStore::Boxes; ++box) {
        if (!trend_.points(box).empty())
            newest = std::max(newest, trend_.points(box).back().x());
    }
    if (newest > 0) {
        auto* views = new QTabWidget(this);
        views->setObjectName(QStringLiteral("views"));
        views->addTab(table_, QStringLiteral("记录"));
        chart_ = new TrendChart(views);
        // As in 数据曲线: the settings the form keeps hidden start hidden.
        chart_->setLineVisible(3, false);
        chart_->setLineVisible(4, false);
        chart_->setPoints(trend_, 0, newest);
        views->addTab(chart_, QStringLiteral("数据曲线"));
        layout->addWidget(views, 1);
        // The table now sits in the tab widget; going on would put it into the layout a second
        // time and take it out of its tab.
        return;
    }
#endif
    layout->addWidget(table_, 1);
}

SavedLogWindow::~SavedLogWindow() = default;

QString SavedLogWindow::statisticsText() const {
    return strip_->text();
}

QString SavedLogWindow::noteText() const {
    return note_->text();
}

// The dialog counts in thousandths of the file's size. The size is at least 1 because the timer
// divides by it, and an empty or missing file gives 0.
SavedLogOpening::SavedLogOpening(const QString& path, QWidget* owner)
    : QObject(owner), path_(path), owner_(owner),
      progress_(new QProgressDialog(QStringLiteral("正在读取 %1…").arg(QFileInfo(path).fileName()),
                                    QStringLiteral("取消"), 0, 1000, owner)),
      poll_(new QTimer(this)), size_(std::max<qint64>(1, QFileInfo(path).size())),
      content_(std::make_unique<SavedLogContent>()) {
    progress_->setObjectName(QStringLiteral("opening"));
    progress_->setWindowTitle(QStringLiteral("打开通信记录"));
    progress_->setWindowModality(Qt::NonModal);
    // The dialog must not close or reset itself on reaching 1000, as the reading may not have
    // ended by then; finish() hides it.
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    progress_->setMinimumDuration(0);
    progress_->setValue(0);
    connect(progress_, &QProgressDialog::canceled, this, &SavedLogOpening::cancel);
    // The reading thread only stores a number, and the dialog is touched in its own thread:
    // 3000000 of 12000000 bytes show as 250. The cap serves a file that grows after its size was
    // taken.
    connect(poll_, &QTimer::timeout, this, [this] {
        progress_->setValue(static_cast<int>(std::min<qint64>(1000, read_.load() * 1000 / size_)));
    });
    poll_->start(100);
    if (!QFileInfo(path).isFile() && QFileInfo(path).exists()) {
        // A FIFO or a device would hold the reading thread in open() with no end.
        error_ = QStringLiteral("%1：不是普通文件，不是本工具保存的通信记录").arg(path);
        // Queued, because the caller can't connect to opened() before the constructor has
        // returned.
        QMetaObject::invokeMethod(this, &SavedLogOpening::finish, Qt::QueuedConnection);
        return;
    }
    // The thread alone uses content_ and error_ until finish() has waited for it. The atomics are
    // what both sides share meanwhile.
    thread_ = QThread::create([this] {
        error_ = LoadSavedLog(path_, *content_, [this](qint64 bytes) {
            read_.store(bytes);
            return !cancelled_.load();
        });
    });
    // Connected before the start, so that even a very short reading is noticed. The signal comes
    // from the reading thread and is queued, so finish() runs in this object's thread.
    connect(thread_, &QThread::finished, this, &SavedLogOpening::finish);
    thread_->start();
}

// If the opening goes before finish() has run, for instance with its owner, the thread is still
// using its members and must end first. The flag shortens the wait to the next progress report.
SavedLogOpening::~SavedLogOpening() {
    if (thread_) {
        cancelled_.store(true);
        thread_->wait();
        delete thread_;
    }
    delete progress_;
}

// Only asks: the reading stops when it next reports progress, and finish() still runs and emits
// opened() with nullptr.
void SavedLogOpening::cancel() {
    cancelled_.store(true);
    progress_->setLabelText(QStringLiteral("正在取消…"));
}

// The wait comes first, since error_ and content_ may be read only once the thread has ended.
// Clearing thread_ keeps the destructor from waiting on it again.
void SavedLogOpening::finish() {
    if (thread_) {
        thread_->wait();
        delete thread_;
        thread_ = nullptr;
    }
    poll_->stop();
    progress_->hide();
    SavedLogWindow* window = nullptr;
    if (cancelled_.load()) {
        // Cancelled: nothing to tell, even if the reading ended first.
    } else if (!error_.isEmpty()) {
        ShowFailure(owner_, error_, QStringLiteral("openFailed"));
    } else {
        window = new SavedLogWindow(path_, std::move(*content_));
    }
    content_.reset();
    // The receiver takes over the window, which has no parent.
    emit opened(window);
    // Deferred, as this object is still within its own slot and a receiver of opened() may still
    // be using it.
    deleteLater();
}

} // namespace kt5830
