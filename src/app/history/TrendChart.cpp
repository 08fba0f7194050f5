// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/history/TrendChart.h"

#include "history/Readings.h"
#include "history/TextFiles.h"
#include "history/Trend.h"

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace kt5830 {

namespace {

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

TrendChart::TrendChart(QWidget* parent)
    : QWidget(parent), chart_(new QChart), view_(new QChartView(chart_, this)),
      time_(new QDateTimeAxis(this)), readout_(new QLabel(this)) {
    time_->setFormat(QStringLiteral("HH:mm:ss"));
    time_->setTitleText(QStringLiteral("时间"));
    chart_->addAxis(time_, Qt::AlignBottom);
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
        // Alternately left and right.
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
            connect(marker, &QLegendMarker::clicked, this, [this, box, line] {
                setLineVisible(box, !line->isVisible());
                emit lineToggled(box, line->isVisible());
            });
        }
    }
    view_->setRenderHint(QPainter::Antialiasing);
    view_->setRubberBand(QChartView::RectangleRubberBand);
    view_->viewport()->installEventFilter(this);
    view_->setMouseTracking(true);
    view_->viewport()->setMouseTracking(true);
    readout_->setObjectName(QStringLiteral("readout"));
    readout_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    readout_->setText(QStringLiteral(" "));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_, 1);
    layout->addWidget(readout_);
}

TrendChart::~TrendChart() = default;

// The wheel zooms around the middle of the chart; the mouse reads out.
bool TrendChart::eventFilter(QObject* watched, QEvent* event) {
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
void TrendChart::readOut(const QPointF& position) {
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

QString TrendChart::readoutText() const {
    return readout_->text().trimmed();
}

void TrendChart::setPoints(const TrendStore& store, double from, double now) {
    double oldest = now;
    const bool zoomed = chart_->isZoomed();
    for (int box = 0; box < Boxes; ++box) {
        const std::deque<QPointF>& points = store.points(box);
        QLineSeries* line = series(box);
        auto begin = std::lower_bound(points.begin(), points.end(), from,
                                      [](const QPointF& p, double x) { return p.x() < x; });
        QList<QPointF>& shown = shown_[static_cast<std::size_t>(box)];
        shown = QList<QPointF>(begin, points.end());
        if (!shown.isEmpty())
            oldest = std::min(oldest, shown.front().x());
        line->replace(shown);
        const bool any = store.total(box) > 0;
        if (any != any_[static_cast<std::size_t>(box)]) {
            any_[static_cast<std::size_t>(box)] = any;
            applyVisibility(box);
        }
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
        const double start = from > 0 ? from : oldest;
        time_->setRange(
            QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(start)),
            QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::max(now, start + 1000))));
    }
}

void TrendChart::setLineVisible(int box, bool visible) {
    if (box < 0 || box >= Boxes)
        return;
    hidden_[static_cast<std::size_t>(box)] = !visible;
    applyVisibility(box);
}

bool TrendChart::lineVisible(int box) const {
    return box >= 0 && box < Boxes && !hidden_[static_cast<std::size_t>(box)];
}

bool TrendChart::isZoomed() const {
    return chart_->isZoomed();
}

void TrendChart::resetZoom() {
    chart_->zoomReset();
}

void TrendChart::applyVisibility(int box) {
    QLineSeries* line = series(box);
    const bool visible = lineVisible(box);
    const bool any = any_[static_cast<std::size_t>(box)];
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

QString TrendChart::shownCsv(FileOrigin origin) const {
    const double from = static_cast<double>(time_->min().toMSecsSinceEpoch());
    const double to = static_cast<double>(time_->max().toMSecsSinceEpoch());
    QList<int> boxes;
    // A row per time: the values of one answer share theirs.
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

} // namespace kt5830
