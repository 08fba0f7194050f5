#include "app/history/TrendWindow.h"

#include "app/history/HistoryWindows.h"
#include "app/history/LineHistory.h"
#include "history/FileHeader.h"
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
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

namespace {

const QString SpanKey = QStringLiteral("trend/spanMs");
const QString HiddenKey = QStringLiteral("trend/hidden");

// Settings the form keeps out of sight: their lines start hidden too.
constexpr bool SettingBox(int box) {
    return box == 3 || box == 4;
}

// A value as its box shows it.
QString ValueText(int box, double value) {
    return box == 0 ? QString::number(value, 'f', 2) : QString::number(value, 'g', 12);
}

// The point of a line (sorted by time) nearest the time x.
const QPointF* Nearest(const QList<QPointF>& points, double x) {
    if (points.isEmpty())
        return nullptr;
    auto after = std::lower_bound(points.begin(), points.end(), x,
                                  [](const QPointF& p, double t) { return p.x() < t; });
    if (after == points.end())
        return &points.back();
    if (after != points.begin() && x - std::prev(after)->x() < after->x() - x)
        return &*std::prev(after);
    return &*after;
}

} // namespace

TrendWindow::TrendWindow(LineHistory& history, QWidget* parent)
    : QWidget(parent, Qt::Window), history_(history), chart_(new QChart),
      view_(new QChartView(chart_, this)), time_(new QDateTimeAxis(this)),
      span_(new QComboBox(this)), pause_(new QPushButton(QStringLiteral("暂停"), this)),
      record_(new QPushButton(QStringLiteral("记录数据到文件…"), this)), readout_(new QLabel(this)),
      status_(new QLabel(this)), follow_(new QTimer(this)) {
    setObjectName(QStringLiteral("trend"));
    setWindowTitle(QStringLiteral("数据曲线"));
    resize(900, 520);

    time_->setFormat(QStringLiteral("HH:mm:ss"));
    time_->setTitleText(QStringLiteral("时间"));
    chart_->addAxis(time_, Qt::AlignBottom);
    chart_->legend()->setAlignment(Qt::AlignBottom);
    chart_->setMargins(QMargins(4, 4, 4, 4));
    const QStringList captions = ValueCaptions();
    // Every line is in the chart from the start (a time axis shown without a
    // line stays blank in Qt Charts 6.4); a legend entry shows once its line
    // has points.
    const QStringList hidden =
        QSettings()
            .value(HiddenKey, QStringList{QStringLiteral("3"), QStringLiteral("4")})
            .toStringList();
    for (int box = 0; box < Boxes; ++box) {
        auto* line = new QLineSeries(this);
        line->setName(captions.value(box));
        series_[static_cast<std::size_t>(box)] = line;
        hidden_[static_cast<std::size_t>(box)] = hidden.contains(QString::number(box));
        chart_->addSeries(line);
        // Each line on a scale of its own, in its colour, alternately left and right.
        auto* axis = new QValueAxis(this);
        axes_[static_cast<std::size_t>(box)] = axis;
        axis->setLabelFormat(box == 0 ? QStringLiteral("%.2f") : QStringLiteral("%g"));
        axis->setTitleText(captions.value(box));
        axis->setTitleBrush(line->color());
        axis->setLabelsColor(line->color());
        axis->setLinePenColor(line->color());
        axis->setVisible(false);
        chart_->addAxis(axis, box % 2 == 0 ? Qt::AlignLeft : Qt::AlignRight);
        line->attachAxis(time_);
        line->attachAxis(axis);
        for (QLegendMarker* marker : chart_->legend()->markers(line)) {
            marker->setVisible(false);
            connect(marker, &QLegendMarker::clicked, this,
                    [this, box, line] { setLineVisible(box, !line->isVisible()); });
        }
    }
    view_->setRenderHint(QPainter::Antialiasing);
    view_->setRubberBand(QChartView::RectangleRubberBand);
    view_->viewport()->installEventFilter(this);
    view_->setMouseTracking(true);
    view_->viewport()->setMouseTracking(true);

    span_->addItem(QStringLiteral("1分钟"), 60000);
    span_->addItem(QStringLiteral("10分钟"), 600000);
    span_->addItem(QStringLiteral("1小时"), 3600000);
    span_->addItem(QStringLiteral("全部"), 0);
    span_->setCurrentIndex(1);
    if (const int kept = span_->findData(QSettings().value(SpanKey, 600000).toLongLong());
        kept >= 0)
        span_->setCurrentIndex(kept);
    pause_->setCheckable(true);
    auto* reset = new QPushButton(QStringLiteral("复位缩放"), this);
    auto* png = new QPushButton(QStringLiteral("导出PNG…"), this);
    auto* csv = new QPushButton(QStringLiteral("导出CSV…"), this);
    span_->setObjectName(QStringLiteral("span"));
    pause_->setObjectName(QStringLiteral("pause"));
    reset->setObjectName(QStringLiteral("resetZoom"));
    png->setObjectName(QStringLiteral("exportPng"));
    csv->setObjectName(QStringLiteral("exportCsv"));
    csv->setToolTip(QStringLiteral("显示的时间段内显示的曲线的数据"));
    readout_->setObjectName(QStringLiteral("readout"));
    readout_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    readout_->setText(QStringLiteral(" "));
    record_->setObjectName(QStringLiteral("record"));
    status_->setObjectName(QStringLiteral("status"));
    // A long path in it must not widen the window; the tooltip shows it all.
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    buttons_ = new QHBoxLayout;
    buttons_->addWidget(new QLabel(QStringLiteral("显示"), this));
    for (QWidget* w : std::initializer_list<QWidget*>{span_, pause_, reset, png, csv, record_})
        buttons_->addWidget(w);
    buttons_->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons_);
    layout->addWidget(view_, 1);
    layout->addWidget(readout_);
    layout->addWidget(status_);

    connect(span_, &QComboBox::currentIndexChanged, this, [this] {
        saveSettings();
        refresh();
    });
    connect(pause_, &QPushButton::toggled, this, [this](bool on) { setPaused(on); });
    connect(reset, &QPushButton::clicked, this, [this] { resetZoom(); });
    connect(png, &QPushButton::clicked, this, [this] {
        const QString path =
            AskSavePath(this, QStringLiteral("导出曲线"), QStringLiteral("数据曲线"),
                        {QStringLiteral("PNG 图片 (*.png)")});
        if (!path.isEmpty())
            exportPng(path);
    });
    connect(csv, &QPushButton::clicked, this, [this] {
        const QString path =
            AskSavePath(this, QStringLiteral("导出曲线数据"), QStringLiteral("数据曲线"),
                        {QStringLiteral("CSV 文件 (*.csv)")});
        if (!path.isEmpty())
            exportCsv(path);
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

// The wheel zooms around the middle of the chart; the mouse reads out.
bool TrendWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_->viewport()) {
        switch (event->type()) {
        case QEvent::Wheel: {
            const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
            if (delta != 0)
                chart_->zoom(delta > 0 ? 1.25 : 0.8);
            return true;
        }
        case QEvent::MouseMove:
            readOut(static_cast<QMouseEvent*>(event)->position());
            break;
        case QEvent::Leave:
            readout_->setText(QStringLiteral(" "));
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The time under the mouse, and each line's value at its point nearest it.
void TrendWindow::readOut(const QPointF& position) {
    const QPointF at = chart_->mapFromScene(view_->mapToScene(position.toPoint()));
    if (!chart_->plotArea().contains(at)) {
        readout_->setText(QStringLiteral(" "));
        return;
    }
    const double x = chart_->mapToValue(at, series(0)).x();
    std::optional<double> when;
    QStringList values;
    for (int box = 0; box < Boxes; ++box) {
        if (!lineVisible(box))
            continue;
        const QPointF* p = Nearest(shown_[static_cast<std::size_t>(box)], when.value_or(x));
        if (!p)
            continue;
        if (!when)
            when = p->x();
        values << series(box)->name() + QLatin1Char(' ') + ValueText(box, p->y());
    }
    readout_->setText(when ? LocalTimeText(static_cast<qint64>(*when)) + QStringLiteral("　") +
                                 values.join(QStringLiteral("　"))
                           : QStringLiteral(" "));
}

QString TrendWindow::readoutText() const {
    return readout_->text().trimmed();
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

    double oldest = now;
    const bool zoomed = chart_->isZoomed();
    for (int box = 0; box < Boxes; ++box) {
        const std::deque<QPointF>& points = trend.points(box);
        QLineSeries* line = series(box);
        auto begin = std::lower_bound(points.begin(), points.end(), from,
                                      [](const QPointF& p, double x) { return p.x() < x; });
        QList<QPointF>& shown = shown_[static_cast<std::size_t>(box)];
        shown = QList<QPointF>(begin, points.end());
        const bool first = points.size() > 0 && line->count() == 0;
        if (!shown.isEmpty())
            oldest = std::min(oldest, shown.front().x());
        line->replace(shown);
        if (first)
            applyVisibility(box);
        if (zoomed || shown.isEmpty())
            continue;
        const auto [low, high] =
            std::minmax_element(shown.begin(), shown.end(),
                                [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
        // A line that stays put sits in the middle of its scale.
        const double pad = high->y() > low->y()
                               ? (high->y() - low->y()) * 0.05
                               : std::max(box == 0 ? 0.05 : 1.0, std::abs(high->y()) * 0.01);
        valueAxis(box)->setRange(low->y() - pad, high->y() + pad);
        valueAxis(box)->applyNiceNumbers();
    }
    if (!zoomed) {
        const double start = span > 0 ? from : oldest;
        time_->setRange(
            QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(start)),
            QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::max(now, start + 1000))));
    }
    updateStatus();
}

void TrendWindow::setLineVisible(int box, bool visible) {
    if (box < 0 || box >= Boxes)
        return;
    hidden_[static_cast<std::size_t>(box)] = !visible;
    applyVisibility(box);
    saveSettings();
    refresh();
}

bool TrendWindow::lineVisible(int box) const {
    return box >= 0 && box < Boxes && !hidden_[static_cast<std::size_t>(box)];
}

void TrendWindow::saveSettings() const {
    QStringList hidden;
    for (int box = 0; box < Boxes; ++box) {
        if (!lineVisible(box))
            hidden << QString::number(box);
    }
    QSettings settings;
    settings.setValue(HiddenKey, hidden);
    settings.setValue(SpanKey, spanMs());
}

void TrendWindow::applyVisibility(int box) {
    QLineSeries* line = series(box);
    const bool visible = !hidden_[static_cast<std::size_t>(box)];
    const bool any = history_.trend().total(box) > 0;
    line->setVisible(visible);
    valueAxis(box)->setVisible(visible && any);
    // One grid, of the first line shown, or the scales' grids would cross.
    bool grid = true;
    for (int b = 0; b < Boxes; ++b) {
        const bool shows = valueAxis(b)->isVisible();
        valueAxis(b)->setGridLineVisible(shows && grid);
        grid = grid && !shows;
    }
    // A hidden line keeps its legend entry, greyed, to be clicked back on;
    // a box that never had a value has none.
    for (QLegendMarker* marker : chart_->legend()->markers(line)) {
        marker->setVisible(any);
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

QString TrendWindow::shownCsv() const {
    const double from = static_cast<double>(time_->min().toMSecsSinceEpoch());
    const double to = static_cast<double>(time_->max().toMSecsSinceEpoch());
    QList<int> boxes;
    // A row per time: the readings of one answer share theirs.
    std::map<double, std::array<std::optional<double>, Boxes>> rows;
    for (int box = 0; box < Boxes; ++box) {
        if (!lineVisible(box) || shown_[static_cast<std::size_t>(box)].isEmpty())
            continue;
        boxes << box;
        for (const QPointF& p : shown_[static_cast<std::size_t>(box)]) {
            if (p.x() >= from && p.x() <= to)
                rows[p.x()][static_cast<std::size_t>(box)] = p.y();
        }
    }
    FileOrigin origin = history_.origin();
    if (!rows.empty())
        origin.startMs = static_cast<qint64>(rows.begin()->first);
    QString text;
    for (const QString& line : HeaderLines(origin, QStringLiteral("数据曲线")))
        text += CsvField(line) + QLatin1String("\r\n");
    QStringList columns{QStringLiteral("时间"), QStringLiteral("UTC偏移")};
    for (int box : boxes)
        columns << series(box)->name();
    text += CsvLine(columns) + QLatin1String("\r\n");
    for (const auto& [x, values] : rows) {
        const qint64 ms = static_cast<qint64>(x);
        QStringList fields{LocalTimeText(ms), UtcOffsetText(ms)};
        for (int box : boxes) {
            const std::optional<double>& v = values[static_cast<std::size_t>(box)];
            fields << (v ? ValueText(box, *v) : QString());
        }
        text += CsvLine(fields) + QLatin1String("\r\n");
    }
    return text;
}

QString TrendWindow::exportCsv(const QString& path) {
    auto* job = new SaveJob(path, TextFileBytes(shownCsv()), this);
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
