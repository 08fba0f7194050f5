// SPDX-License-Identifier: GPL-3.0-or-later
// The chart module: the trend plot on Qt Charts.
#include "app/chart/TrendPlot.h"

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWheelEvent>

#include <array>

namespace kt5830 {

namespace {

// Draws one line per box over a shared time axis, each line with a value scale of its own, and
// reports mouse activity through the hovered and legendClicked callbacks. The constructor builds
// all lines, scales and legend entries up front; later calls only replace points, set ranges and
// switch visibility. Legend clicks are merely reported, so whoever set the callback has to call
// showLine() for anything to change. Wheel and pointer events reach the plot through an event
// filter on the view's viewport.
class ChartsTrendPlot : public QWidget, public TrendPlot {
public:
    ChartsTrendPlot(QWidget* parent, const QStringList& captions);

    QWidget* widget() override { return this; }
    QWidget* viewWidget() const override { return view_; }
    void setLine(int box, const QList<QPointF>& points) override { line(box)->replace(points); }
    void setValueRange(int box, double low, double high) override;
    void setTimeRange(double from, double to) override;
    std::pair<double, double> timeRange() const override;
    void showLine(int box, bool visible, bool any) override;
    bool isZoomed() const override { return chart_->isZoomed(); }
    void resetZoom() override { chart_->zoomReset(); }
    QLineSeries* series(int box) const override { return line(box); }
    QValueAxis* valueAxis(int box) const override { return axis(box); }
    QChartView* view() const override { return view_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The index is not checked: box must lie between 0 and Boxes - 1, here and in axis().
    QLineSeries* line(int box) const { return series_[static_cast<std::size_t>(box)]; }
    QValueAxis* axis(int box) const { return axes_[static_cast<std::size_t>(box)]; }

    // Declared before view_, whose initializer already uses it; the view takes ownership of the
    // chart.
    QChart* chart_;
    QChartView* view_;
    QDateTimeAxis* time_;
    std::array<QValueAxis*, Boxes> axes_{};
    std::array<QLineSeries*, Boxes> series_{};
};

ChartsTrendPlot::ChartsTrendPlot(QWidget* parent, const QStringList& captions)
    : QWidget(parent), chart_(new QChart), view_(new QChartView(chart_, this)),
      time_(new QDateTimeAxis(this)) {
    time_->setFormat(QStringLiteral("HH:mm:ss"));
    time_->setTitleText(QStringLiteral("时间"));
    chart_->addAxis(time_, Qt::AlignBottom);
    chart_->legend()->setAlignment(Qt::AlignBottom);
    chart_->setMargins(QMargins(4, 4, 4, 4));
    // Every line is in the chart from the start (a time axis shown without a
    // line stays blank in Qt Charts 6.4); a legend entry shows once its line
    // has points.
    for (int box = 0; box < Boxes; ++box) {
        auto* line = new QLineSeries(this);
        // value() gives an empty caption when the list is shorter than Boxes, where at() would
        // assert.
        line->setName(captions.value(box));
        series_[static_cast<std::size_t>(box)] = line;
        // Added before the colour is read below, because the chart's theme gives the line its
        // colour at this point.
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
        // Attaching works only once both the line and the axis belong to the chart, so this
        // follows addSeries() and addAxis().
        line->attachAxis(time_);
        line->attachAxis(axis);
        for (QLegendMarker* marker : chart_->legend()->markers(line)) {
            marker->setVisible(false);
            // The callback is tested at the click, not here, so it can be set after construction.
            connect(marker, &QLegendMarker::clicked, this, [this, box] {
                if (legendClicked)
                    legendClicked(box);
            });
        }
    }
    view_->setRenderHint(QPainter::Antialiasing);
    view_->setRubberBand(QChartView::RectangleRubberBand);
    // A scroll area's mouse and wheel events arrive at its viewport, not at the view itself.
    // Tracking is switched on below so that moves count without a button held.
    view_->viewport()->installEventFilter(this);
    view_->setMouseTracking(true);
    view_->viewport()->setMouseTracking(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
}

// The range is set first because applyNiceNumbers() rounds the current one outwards to even ticks:
// 0.3 to 9.7 becomes 0 to 10, so the scale may show more than was asked for.
void ChartsTrendPlot::setValueRange(int box, double low, double high) {
    axis(box)->setRange(low, high);
    axis(box)->applyNiceNumbers();
}

// Both ends are milliseconds since the epoch; the cast drops fractions, so 1500.9 becomes 1500.
void ChartsTrendPlot::setTimeRange(double from, double to) {
    time_->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(from)),
                    QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(to)));
}

// Read back from the axis, so after a zoom this is the range on screen, not the one last set.
std::pair<double, double> ChartsTrendPlot::timeRange() const {
    return {static_cast<double>(time_->min().toMSecsSinceEpoch()),
            static_cast<double>(time_->max().toMSecsSinceEpoch())};
}

// The scale needs both flags: a line switched on but without values shows no empty axis. Its
// visibility is set before the grid loop, which reads it for all boxes.
void ChartsTrendPlot::showLine(int box, bool visible, bool any) {
    QLineSeries* shown = line(box);
    shown->setVisible(visible);
    axis(box)->setVisible(visible && any);
    // One grid, of the first line shown, or the scales' grids would cross.
    bool grid = true;
    for (int b = 0; b < Boxes; ++b) {
        const bool shows = axis(b)->isVisible();
        axis(b)->setGridLineVisible(shows && grid);
        // Stays true until the first visible scale has passed. With box 0 hidden and boxes 1 and 2
        // shown, box 1 gets the grid and box 2 does not.
        grid = grid && !shows;
    }
    // A hidden line keeps its legend entry, greyed, to be clicked back on;
    // a box that never had a value has none.
    for (QLegendMarker* marker : chart_->legend()->markers(shown)) {
        marker->setVisible(any);
        marker->setLabelBrush(visible ? QBrush(Qt::black) : QBrush(Qt::gray));
    }
}

// The wheel zooms around the middle of the chart; the mouse reads out.
bool ChartsTrendPlot::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_->viewport()) {
        switch (event->type()) {
        case QEvent::Wheel: {
            // The two factors undo each other (1.25 * 0.8 = 1), so a step in and a step out
            // restore the scale. A purely sideways wheel has delta 0 and zooms nothing, but is
            // consumed too, so the view never scrolls.
            const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
            if (delta != 0)
                chart_->zoom(delta > 0 ? 1.25 : 0.8);
            return true;
        }
        case QEvent::MouseMove:
            if (hovered) {
                const QPoint position = static_cast<QMouseEvent*>(event)->position().toPoint();
                const QPointF at = chart_->mapFromScene(view_->mapToScene(position));
                hovered(chart_->plotArea().contains(at)
                            ? std::optional<double>(chart_->mapToValue(at, line(0)).x())
                            : std::nullopt);
            }
            // Not consumed: the view still needs the moves to draw its zoom rectangle.
            break;
        case QEvent::Leave:
            if (hovered)
                hovered(std::nullopt);
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace

} // namespace kt5830

// C linkage keeps the exported name unmangled, so it can be looked up by a plain string. The value
// is compiled into the module, which lets the loader compare it with its own.
extern "C" Q_DECL_EXPORT int kt5830_trend_plot_version() {
    return kt5830::TrendPlotVersion;
}

// The parent owns the plot through the QWidget base. With two base classes the returned pointer
// may differ from the widget's address, so use widget() rather than a cast.
extern "C" Q_DECL_EXPORT kt5830::TrendPlot* kt5830_make_trend_plot(QWidget* parent,
                                                                   const QStringList& captions) {
    return new kt5830::ChartsTrendPlot(parent, captions);
}
