// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the chart module (kt5830-chart, the one part of the tool that links
// Qt Charts) gives the trend chart. Nothing here needs Qt Charts' headers, so
// the window and its programs build and start without them.

#include <QList>
#include <QPointF>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

class QChartView;
class QLineSeries;
class QValueAxis;
class QWidget;

namespace kt5830 {

// A plot of the value boxes' lines over time: a line a box, each on a value
// axis of its own in its colour, a time axis, a legend, a rubber band and the
// wheel to zoom. It keeps no points but those it was given.
class TrendPlot {
public:
    static constexpr int Boxes = 5;

    virtual ~TrendPlot() = default;

    // The plot itself; a child of the parent it was made with, deleted with it.
    virtual QWidget* widget() = 0;
    // What a picture of the chart shows (the plot without its legend's
    // surroundings).
    virtual QWidget* viewWidget() const = 0;

    virtual void setLine(int box, const QList<QPointF>& points) = 0;
    virtual void setValueRange(int box, double low, double high) = 0;
    // In ms since the epoch.
    virtual void setTimeRange(double from, double to) = 0;
    virtual std::pair<double, double> timeRange() const = 0;
    // A line hidden or shown; `any` whether it ever had a point (a line
    // without one has no legend entry and no scale).
    virtual void showLine(int box, bool visible, bool any) = 0;
    virtual bool isZoomed() const = 0;
    virtual void resetZoom() = 0;

    virtual QLineSeries* series(int box) const = 0;
    virtual QValueAxis* valueAxis(int box) const = 0;
    virtual QChartView* view() const = 0;

    // A legend entry was clicked.
    std::function<void(int box)> legendClicked;
    // The time under the mouse in ms, or none when it is outside the plot.
    std::function<void(std::optional<double> time)> hovered;
};

// The module's entry points, looked up by these names: its version of this
// interface, and the maker of a plot with the lines' captions.
inline constexpr int TrendPlotVersion = 1;
inline constexpr char TrendPlotVersionSymbol[] = "kt5830_trend_plot_version";
inline constexpr char MakeTrendPlotSymbol[] = "kt5830_make_trend_plot";
using TrendPlotVersionFunction = int (*)();
using MakeTrendPlotFunction = TrendPlot* (*)(QWidget* parent, const QStringList& captions);

} // namespace kt5830
