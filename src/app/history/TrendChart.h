// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "history/FileHeader.h"

#include <QList>
#include <QPointF>
#include <QWidget>

#include <array>

class QChart;
class QChartView;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QValueAxis;

namespace kt5830 {

class TrendStore;

// The values of the five value boxes over time as a chart: a line a box,
// each on a value axis of its own in its colour spanning its own values (a
// temperature drifting by hundredths beside a baud of 9600), a legend whose
// entries hide and show their lines, a rubber band and the wheel to zoom,
// and under it a readout of the time and values nearest the mouse.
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

    QLineSeries* series(int box) const { return series_[static_cast<std::size_t>(box)]; }
    QValueAxis* valueAxis(int box) const { return axes_[static_cast<std::size_t>(box)]; }
    QChartView* view() const { return view_; }
    // The time and values nearest the mouse, or empty.
    QString readoutText() const;
    // The points in view (the span, or the zoomed part of it) of the lines
    // shown as CSV after origin's header lines: a row per time, a column per
    // line, CRLF.
    QString shownCsv(FileOrigin origin) const;

signals:
    // A legend entry was clicked.
    void lineToggled(int box, bool visible);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyVisibility(int box);
    void readOut(const QPointF& position);

    QChart* chart_;
    QChartView* view_;
    QDateTimeAxis* time_;
    QLabel* readout_;
    std::array<QValueAxis*, Boxes> axes_{};
    std::array<QLineSeries*, Boxes> series_{};
    std::array<bool, Boxes> hidden_{};
    std::array<bool, Boxes> any_{};           // the line ever had a point
    std::array<QList<QPointF>, Boxes> shown_; // each line's points now, by time
};

} // namespace kt5830
