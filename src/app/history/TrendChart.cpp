// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/history/TrendChart.h"

#include "app/chart/ChartModule.h"
#include "app/chart/TrendPlot.h"
#include "history/Readings.h"
#include "history/TextFiles.h"
#include "history/Trend.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>

namespace kt5830 {

namespace {

// A value as its box shows it.
QString ValueText(int box, double value) {
    // Box 0 has two fixed decimals, so 3.14159 reads 3.14; the others show up to 12 significant
    // digits without trailing zeros.
    return box == 0 ? QString::number(value, 'f', 2) : QString::number(value, 'g', 12);
}

// The point of a line (sorted by time) nearest the time x.
const QPointF* Nearest(const QList<QPointF>& points, double x) {
    // The result points into the list, so it holds only until the list changes.
    if (points.isEmpty())
        return nullptr;
    auto after = std::lower_bound(points.begin(), points.end(), x,
                                  [](const QPointF& p, double t) { return p.x() < t; });
    if (after == points.end())
        return &points.back();
    // Between points at 10 and 20, x = 14 takes the earlier one (4 < 6); a tie at 15 takes the
    // later.
    if (after != points.begin() && x - std::prev(after)->x() < after->x() - x)
        return &*std::prev(after);
    return &*after;
}

} // namespace

TrendChart::TrendChart(QWidget* parent)
    : QWidget(parent), plot_(ChartModule::makePlot(this, ValueCaptions())),
      readout_(new QLabel(this)), captions_(ValueCaptions()) {
    readout_->setObjectName(QStringLiteral("readout"));
    readout_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // A space, not an empty text, keeps the label one line high, so the chart does not move when a
    // readout appears. readoutText() trims it off.
    readout_->setText(QStringLiteral(" "));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // makePlot() can give no plot; a label with the module's error then takes its place, and the
    // methods below check plot_ before they use it.
    if (plot_) {
        // Only a click on the legend emits lineToggled; setLineVisible() called from code does
        // not.
        plot_->legendClicked = [this](int box) {
            setLineVisible(box, !lineVisible(box));
            emit lineToggled(box, lineVisible(box));
        };
        plot_->hovered = [this](std::optional<double> time) { readOut(time); };
        layout->addWidget(plot_->widget(), 1);
    } else {
        missing_ = new QLabel(ChartModule::error(), this);
        missing_->setObjectName(QStringLiteral("missingChart"));
        missing_->setAlignment(Qt::AlignCenter);
        missing_->setWordWrap(true);
        missing_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(missing_, 1);
    }
    layout->addWidget(readout_);
}

TrendChart::~TrendChart() = default;

// The time under the mouse, and each line's value at its point nearest it.
void TrendChart::readOut(std::optional<double> time) {
    std::optional<double> when;
    QStringList values;
    for (int box = 0; time && box < Boxes; ++box) {
        if (!lineVisible(box))
            continue;
        // The first visible line with points fixes the time, and the later lines are searched
        // around that point instead of the mouse. With the mouse at 1400 and the first line's
        // nearest point at 1000, the others give their values nearest 1000, which is also the time
        // shown.
        const QPointF* p = Nearest(shown_[static_cast<std::size_t>(box)], when.value_or(*time));
        if (!p)
            continue;
        if (!when)
            when = p->x();
        values << captions_.value(box) + QLatin1Char(' ') + ValueText(box, p->y());
    }
    readout_->setText(when ? LocalTimeText(static_cast<qint64>(*when)) + QStringLiteral("　") +
                                 values.join(QStringLiteral("　"))
                           : QStringLiteral(" "));
}

QString TrendChart::readoutText() const {
    return readout_->text().trimmed();
}

QLineSeries* TrendChart::series(int box) const {
    return plot_ && box >= 0 && box < Boxes ? plot_->series(box) : nullptr;
}

QValueAxis* TrendChart::valueAxis(int box) const {
    return plot_ && box >= 0 && box < Boxes ? plot_->valueAxis(box) : nullptr;
}

QChartView* TrendChart::view() const {
    return plot_ ? plot_->view() : nullptr;
}

QWidget* TrendChart::pictured() const {
    return plot_ ? plot_->viewWidget() : missing_;
}

// Keeps the points from the time from onwards in shown_, where readOut() and shownCsv() find them
// later, with or without a plot. While the chart is zoomed, the lines still get their new points
// but both the value and the time ranges stay as the user left them.
void TrendChart::setPoints(const TrendStore& store, double from, double now) {
    double oldest = now;
    const bool zoomed = isZoomed();
    for (int box = 0; box < Boxes; ++box) {
        const std::deque<QPointF>& points = store.points(box);
        auto begin = std::lower_bound(points.begin(), points.end(), from,
                                      [](const QPointF& p, double x) { return p.x() < x; });
        QList<QPointF>& shown = shown_[static_cast<std::size_t>(box)];
        shown = QList<QPointF>(begin, points.end());
        if (!shown.isEmpty())
            oldest = std::min(oldest, shown.front().x());
        if (plot_)
            plot_->setLine(box, shown);
        // Asks for the box's total, not for points in the span shown, and passes it on to the plot
        // only when the answer changes.
        const bool any = store.total(box) > 0;
        if (any != any_[static_cast<std::size_t>(box)]) {
            any_[static_cast<std::size_t>(box)] = any;
            applyVisibility(box);
        }
        if (zoomed || shown.isEmpty() || !plot_)
            continue;
        const auto [low, high] =
            std::minmax_element(shown.begin(), shown.end(),
                                [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
        // A line that stays put sits in the middle of its scale.
        const double pad = high->y() > low->y()
                               ? (high->y() - low->y()) * 0.05
                               : std::max(box == 0 ? 0.05 : 1.0, std::abs(high->y()) * 0.01);
        // Values from 10 to 30 get a pad of 1 and a scale from 9 to 31. A line flat at 200 gets
        // 198 to 202, and one flat at 0 gets -1 to 1 (0.05 each way for box 0), so the scale never
        // has zero height.
        plot_->setValueRange(box, low->y() - pad, high->y() + pad);
    }
    if (!zoomed && plot_) {
        // A from of 0 or less stands for no lower limit: the axis then starts at the oldest point
        // shown, or at now if there is none. It spans at least 1000 ms, so a single fresh point
        // still has an axis to sit on.
        const double start = from > 0 ? from : oldest;
        plot_->setTimeRange(start, std::max(now, start + 1000));
    }
}

void TrendChart::setLineVisible(int box, bool visible) {
    if (box < 0 || box >= Boxes)
        return;
    // Kept here and not only in the plot, as the readout and the CSV leave out hidden lines too.
    hidden_[static_cast<std::size_t>(box)] = !visible;
    applyVisibility(box);
}

bool TrendChart::lineVisible(int box) const {
    return box >= 0 && box < Boxes && !hidden_[static_cast<std::size_t>(box)];
}

bool TrendChart::isZoomed() const {
    return plot_ && plot_->isZoomed();
}

void TrendChart::resetZoom() {
    if (plot_)
        plot_->resetZoom();
}

void TrendChart::applyVisibility(int box) {
    if (plot_)
        plot_->showLine(box, lineVisible(box), any_[static_cast<std::size_t>(box)]);
}

QString TrendChart::shownCsv(FileOrigin origin) const {
    // Only what lies within the visible time range is exported, so zooming narrows the file.
    // Without a plot the range is 0 to 0, which shuts out points at any other time.
    const auto [from, to] = plot_ ? plot_->timeRange() : std::pair<double, double>(0, 0);
    QList<int> boxes;
    // A row per time: the values of one answer share theirs.
    std::map<double, std::array<std::optional<double>, Boxes>> rows;
    for (int box = 0; box < Boxes; ++box) {
        if (!lineVisible(box) || shown_[static_cast<std::size_t>(box)].isEmpty())
            continue;
        // A visible line with points gets its column even if none of them falls within the range.
        boxes << box;
        for (const QPointF& p : shown_[static_cast<std::size_t>(box)]) {
            // The map sorts the rows by time. Two points of one box at the same time share a cell,
            // and the later one stays.
            if (p.x() >= from && p.x() <= to)
                rows[p.x()][static_cast<std::size_t>(box)] = p.y();
        }
    }
    // The origin is the function's own copy; its start becomes the first exported row, or stays as
    // given when there are no rows.
    if (!rows.empty())
        origin.startMs = static_cast<qint64>(rows.begin()->first);
    QString text;
    for (const QString& line : HeaderLines(origin, QStringLiteral("数据曲线")))
        text += CsvField(line) + QLatin1String("\r\n");
    QStringList columns{QStringLiteral("时间"), QStringLiteral("UTC偏移")};
    for (int box : boxes)
        columns << captions_.value(box);
    text += CsvLine(columns) + QLatin1String("\r\n");
    for (const auto& [x, values] : rows) {
        const qint64 ms = static_cast<qint64>(x);
        QStringList fields{LocalTimeText(ms), UtcOffsetText(ms)};
        for (int box : boxes) {
            const std::optional<double>& v = values[static_cast<std::size_t>(box)];
            // A box without a value at this time gets an empty field, which keeps the columns
            // aligned.
            fields << (v ? ValueText(box, *v) : QString());
        }
        text += CsvLine(fields) + QLatin1String("\r\n");
    }
    return text;
}

} // namespace kt5830
