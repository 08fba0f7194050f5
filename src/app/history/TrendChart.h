// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "history/FileHeader.h"

#include <QList>
#include <QPointF>
#include <QWidget>

#include <array>
#include <optional>

class QChartView;
class QLabel;
class QLineSeries;
class QValueAxis;

namespace kt5830 {

class TrendPlot;
class TrendStore;

// The values of the five value boxes over time as a chart: a line a box,
// each on a value axis of its own in its colour spanning its own values (a
// temperature drifting by hundredths beside a baud of 9600), a legend whose
// entries hide and show their lines, a rubber band and the wheel to zoom,
// and under it a readout of the time and values nearest the mouse. The plot
// comes from the chart module (app/chart/ChartModule.h); where that cannot
// be loaded, the chart says why in its place.
class TrendChart : public QWidget {
    Q_OBJECT
public:
    static constexpr int Boxes = 5;

    explicit TrendChart(QWidget* parent = nullptr);
    ~TrendChart() override;

    // Shows the store's points from `from` on (ms since the epoch; 0: all),
    // up to `now`. Unless zoomed, the time axis spans from `from` (or the
    // oldest point) to now, and each value axis its line's points shown.
    void setPoints(const TrendStore& store, double from, double now);

    void setLineVisible(int box, bool visible);
    bool lineVisible(int box) const;
    bool isZoomed() const;
    void resetZoom();

    // Null where the chart module did not load.
    QLineSeries* series(int box) const;
    QValueAxis* valueAxis(int box) const;
    QChartView* view() const;
    // What a picture of the chart shows: the plot, or the reason it is missing.
    QWidget* pictured() const;
    // The time and values nearest the mouse, or empty.
    QString readoutText() const;
    // The points in view (the span, or the zoomed part of it) of the lines
    // shown as CSV after origin's header lines: a row per time, a column per
    // line, CRLF.
    QString shownCsv(FileOrigin origin) const;

signals:
    // A legend entry was clicked.
    void lineToggled(int box, bool visible);

private:
    void applyVisibility(int box);
    void readOut(std::optional<double> time);

    TrendPlot* plot_;           // a child; null where the module did not load
    QLabel* missing_ = nullptr; // in the plot's place then
    QLabel* readout_;
    QStringList captions_;
    std::array<bool, Boxes> hidden_{};
    std::array<bool, Boxes> any_{};           // the line ever had a point
    std::array<QList<QPointF>, Boxes> shown_; // each line's points now, by time
};

} // namespace kt5830
