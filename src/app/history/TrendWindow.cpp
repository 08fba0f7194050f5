#include "app/history/TrendWindow.h"

#include "app/history/HistoryWindows.h"
#include "app/history/LineHistory.h"
#include "history/Readings.h"
#include "history/TextFiles.h"

#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

TrendWindow::TrendWindow(LineHistory& history, QWidget* parent)
    : QWidget(parent, Qt::Window), history_(history), chart_(new QChart),
      view_(new QChartView(chart_, this)), time_(new QDateTimeAxis(this)),
      values_(new QValueAxis(this)), span_(new QComboBox(this)),
      pause_(new QPushButton(QStringLiteral("暂停"), this)),
      record_(new QPushButton(QStringLiteral("记录数据到文件…"), this)), status_(new QLabel(this)),
      follow_(new QTimer(this)) {
    setObjectName(QStringLiteral("trend"));
    setWindowTitle(QStringLiteral("数据曲线"));
    resize(900, 520);

    time_->setFormat(QStringLiteral("HH:mm:ss"));
    time_->setTitleText(QStringLiteral("时间"));
    values_->setLabelFormat(QStringLiteral("%g"));
    chart_->addAxis(time_, Qt::AlignBottom);
    chart_->addAxis(values_, Qt::AlignLeft);
    chart_->legend()->setAlignment(Qt::AlignBottom);
    chart_->setMargins(QMargins(4, 4, 4, 4));
    const QStringList captions = ValueCaptions();
    // Every line is in the chart from the start (a time axis shown without a
    // line stays blank in Qt Charts 6.4); a legend entry shows once its line
    // has points.
    for (int box = 0; box < Boxes; ++box) {
        auto* line = new QLineSeries(this);
        line->setName(captions.value(box));
        series_[static_cast<std::size_t>(box)] = line;
        chart_->addSeries(line);
        line->attachAxis(time_);
        line->attachAxis(values_);
        for (QLegendMarker* marker : chart_->legend()->markers(line)) {
            marker->setVisible(false);
            connect(marker, &QLegendMarker::clicked, this,
                    [this, box, line] { setLineVisible(box, !line->isVisible()); });
        }
    }
    view_->setRenderHint(QPainter::Antialiasing);
    view_->setRubberBand(QChartView::RectangleRubberBand);
    view_->viewport()->installEventFilter(this);

    span_->addItem(QStringLiteral("1分钟"), 60000);
    span_->addItem(QStringLiteral("10分钟"), 600000);
    span_->addItem(QStringLiteral("1小时"), 3600000);
    span_->addItem(QStringLiteral("全部"), 0);
    span_->setCurrentIndex(1);
    pause_->setCheckable(true);
    auto* reset = new QPushButton(QStringLiteral("复位缩放"), this);
    auto* png = new QPushButton(QStringLiteral("导出PNG…"), this);
    span_->setObjectName(QStringLiteral("span"));
    pause_->setObjectName(QStringLiteral("pause"));
    reset->setObjectName(QStringLiteral("resetZoom"));
    png->setObjectName(QStringLiteral("exportPng"));
    record_->setObjectName(QStringLiteral("record"));
    status_->setObjectName(QStringLiteral("status"));
    // A long path in it must not widen the window; the tooltip shows it all.
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    buttons_ = new QHBoxLayout;
    buttons_->addWidget(new QLabel(QStringLiteral("显示"), this));
    for (QWidget* w : std::initializer_list<QWidget*>{span_, pause_, reset, png, record_})
        buttons_->addWidget(w);
    buttons_->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons_);
    layout->addWidget(view_, 1);
    layout->addWidget(status_);

    connect(span_, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    connect(pause_, &QPushButton::toggled, this, [this](bool on) { setPaused(on); });
    connect(reset, &QPushButton::clicked, this, [this] { resetZoom(); });
    connect(png, &QPushButton::clicked, this, [this] {
        const QString path =
            AskSavePath(this, QStringLiteral("导出曲线"), QStringLiteral("数据曲线"),
                        {QStringLiteral("PNG 图片 (*.png)")});
        if (!path.isEmpty())
            exportPng(path);
    });

    connect(record_, &QPushButton::clicked, this, [this] {
        if (history_.recording()) {
            toggleRecording(QString());
            return;
        }
        // Rows are appended, nothing is replaced.
        const QString path =
            AskSavePath(this, QStringLiteral("记录数据到文件"), QStringLiteral("数据记录"),
                        {QStringLiteral("CSV 文件 (*.csv)")}, true);
        if (!path.isEmpty())
            toggleRecording(path);
    });
    connect(&history_, &LineHistory::recordingChanged, this, &TrendWindow::onRecordingChanged);
    connect(&history_, &LineHistory::recordingFailed, this, &TrendWindow::report);
    connect(&history_, &LineHistory::recordingNotice, this, [this](const QString& notice) {
        notice_ = notice;
        updateStatus();
    });
    onRecordingChanged();

    // The lines follow new readings, four times a second at most, while shown.
    follow_->setSingleShot(true);
    follow_->setInterval(250);
    connect(follow_, &QTimer::timeout, this, &TrendWindow::refresh);
    connect(&history_, &LineHistory::readingAdded, this, [this] {
        if (history_.recording())
            updateStatus();
        if (isVisible() && !paused() && !follow_->isActive())
            follow_->start();
    });
}

TrendWindow::~TrendWindow() = default;

void TrendWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

// The wheel zooms around the middle of the chart.
bool TrendWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_->viewport() && event->type() == QEvent::Wheel) {
        const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
        if (delta != 0)
            chart_->zoom(delta > 0 ? 1.25 : 0.8);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TrendWindow::refresh() {
    if (!isVisible() || paused()) {
        follow_->stop();
        updateStatus();
        return;
    }
    const TrendStore& trend = history_.trend();
    const qint64 span = spanMs();
    double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch());
    for (int box = 0; box < Boxes; ++box) {
        if (!trend.points(box).empty())
            now = std::max(now, trend.points(box).back().x());
    }
    const double from = span > 0 ? now - static_cast<double>(span) : 0;

    double low = std::numeric_limits<double>::max();
    double high = std::numeric_limits<double>::lowest();
    double oldest = now;
    for (int box = 0; box < Boxes; ++box) {
        const std::deque<QPointF>& points = trend.points(box);
        QLineSeries* line = series(box);
        auto begin = std::lower_bound(points.begin(), points.end(), from,
                                      [](const QPointF& p, double x) { return p.x() < x; });
        QList<QPointF> shown(begin, points.end());
        if (points.size() > 0 && line->count() == 0)
            applyVisibility(box);
        if (!shown.isEmpty()) {
            oldest = std::min(oldest, shown.front().x());
            if (line->isVisible()) {
                for (const QPointF& p : shown) {
                    low = std::min(low, p.y());
                    high = std::max(high, p.y());
                }
            }
        }
        line->replace(shown);
    }
    if (!chart_->isZoomed()) {
        const double start = span > 0 ? from : oldest;
        time_->setRange(
            QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(start)),
            QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::max(now, start + 1000))));
        if (low > high) {
            low = 0;
            high = 1;
        }
        const double pad = high > low ? (high - low) * 0.05 : std::max(1.0, std::abs(high) * 0.05);
        values_->setRange(low - pad, high + pad);
        values_->applyNiceNumbers();
    }
    updateStatus();
}

void TrendWindow::setLineVisible(int box, bool visible) {
    if (box < 0 || box >= Boxes)
        return;
    hidden_[static_cast<std::size_t>(box)] = !visible;
    applyVisibility(box);
    refresh();
}

void TrendWindow::applyVisibility(int box) {
    QLineSeries* line = series(box);
    const bool visible = !hidden_[static_cast<std::size_t>(box)];
    line->setVisible(visible);
    // A hidden line keeps its legend entry, greyed, to be clicked back on;
    // a box that never had a value has none.
    for (QLegendMarker* marker : chart_->legend()->markers(line)) {
        marker->setVisible(history_.trend().total(box) > 0);
        marker->setLabelBrush(visible ? QBrush(Qt::black) : QBrush(Qt::gray));
    }
}

void TrendWindow::setPaused(bool paused) {
    ShowPaused(pause_, paused);
    refresh();
}

bool TrendWindow::paused() const {
    return pause_->isChecked();
}

void TrendWindow::setSpanMs(qint64 ms) {
    const int i = span_->findData(ms);
    if (i >= 0)
        span_->setCurrentIndex(i);
}

qint64 TrendWindow::spanMs() const {
    return span_->currentData().toLongLong();
}

void TrendWindow::resetZoom() {
    chart_->zoomReset();
    refresh();
}

// The picture is made in memory and saved as the log's files are: a FIFO or
// a full disk never holds up the window.
QString TrendWindow::exportPng(const QString& path) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!view_->grab().save(&buffer, "PNG")) {
        const QString error = QStringLiteral("无法生成图片 %1").arg(path);
        report(error);
        return error;
    }
    auto* job = new SaveJob(path, png, this);
    if (job->finished()) {
        const QString error = job->error();
        delete job;
        report(error);
        return error;
    }
    connect(job, &SaveJob::done, this, [this, job] {
        job->deleteLater();
        report(job->error());
    });
    lastError_ = QStringLiteral("正在写入 %1…").arg(path);
    updateStatus();
    return QString();
}

void TrendWindow::toggleRecording(const QString& path) {
    if (history_.recording()) {
        history_.stopRecording();
        return;
    }
    lastError_.clear();
    notice_.clear();
    if (!history_.startRecording(path))
        report(history_.recordingError());
}

void TrendWindow::onRecordingChanged() {
    record_->setText(history_.recording() ? QStringLiteral("停止记录")
                                          : QStringLiteral("记录数据到文件…"));
    updateStatus();
}

// A failed export or recording is told in the status line and in a box that holds back
// nothing (open(), not exec()).
void TrendWindow::report(const QString& error) {
    lastError_ = error;
    updateStatus();
    if (error.isEmpty())
        return;
    ShowFailure(this, error, QStringLiteral("failed"));
}

void TrendWindow::updateStatus() {
    QString text = QStringLiteral("共%1个应答").arg(history_.readingCount());
    if (paused())
        text += QStringLiteral("　已暂停");
    if (chart_->isZoomed())
        text += QStringLiteral("　已缩放");
    if (history_.recording())
        text += QStringLiteral("　正在记录到 %1（%2行）")
                    .arg(history_.recordingPath())
                    .arg(history_.recordedRows());
    if (history_.recording() && !notice_.isEmpty())
        text += QStringLiteral("　") + notice_;
    if (!lastError_.isEmpty())
        text += QStringLiteral("　") + lastError_;
    status_->setText(text);
    status_->setToolTip(text);
}

QString TrendWindow::statusText() const {
    return status_->text();
}
