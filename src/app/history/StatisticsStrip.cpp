// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/history/StatisticsStrip.h"

#include "history/BusStatistics.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace kt5830 {

namespace {

// The response times' histogram as bars, its counts in the tooltip.
class Histogram : public QWidget {
public:
    explicit Histogram(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("histogram"));
        setFixedSize(8 * 9 + 2, 2 * fontMetrics().height());
    }
    void setFigures(const ResponseFigures& figures) {
        figures_ = figures;
        const QList<int> bounds = ResponseBuckets();
        QStringList lines{QStringLiteral("响应时间分布")};
        for (qsizetype i = 0; i < figures.histogram.size(); ++i)
            lines << (i < bounds.size() ? QStringLiteral("<%1 ms：%2").arg(bounds[i])
                                        : QStringLiteral("≥%1 ms：%2").arg(bounds.last()))
                         .arg(figures.histogram[i]);
        setToolTip(lines.join(QLatin1Char('\n')));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().base());
        p.setPen(palette().mid().color());
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        const qint64 top =
            figures_.histogram.isEmpty()
                ? 0
                : *std::max_element(figures_.histogram.begin(), figures_.histogram.end());
        if (top <= 0)
            return;
        const int h = height() - 2;
        for (qsizetype i = 0; i < figures_.histogram.size(); ++i) {
            const int bar = static_cast<int>(h * figures_.histogram[i] / top);
            p.fillRect(QRect(1 + static_cast<int>(i) * 9 + 1, height() - 1 - bar, 7, bar),
                       palette().highlight());
        }
    }

private:
    ResponseFigures figures_;
};

} // namespace

StatisticsStrip::StatisticsStrip(const BusStatistics& statistics, std::function<qint64()> now,
                                 std::function<void()> reset, QWidget* parent)
    : QWidget(parent), statistics_(statistics), now_(std::move(now)), total_(new QLineEdit(this)),
      minute_(new QLineEdit(this)), histogram_(new Histogram(this)), tick_(new QTimer(this)) {
    setObjectName(QStringLiteral("statistics"));
    total_->setObjectName(QStringLiteral("total"));
    minute_->setObjectName(QStringLiteral("minute"));
    // Lines that read like labels and can be selected and copied: a new text
    // neither lays out a document nor asks the window for a new layout, as a
    // selectable label's does every second.
    for (QLineEdit* l : {total_, minute_}) {
        l->setReadOnly(true);
        l->setFrame(false);
        l->setFocusPolicy(Qt::ClickFocus);
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        QPalette palette = l->palette();
        palette.setBrush(QPalette::Base, Qt::NoBrush);
        palette.setBrush(QPalette::Text, palette.windowText());
        l->setPalette(palette);
    }
    auto* lines = new QVBoxLayout;
    lines->setSpacing(0);
    lines->addWidget(total_);
    lines->addWidget(minute_);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel(QStringLiteral("统计"), this);
    layout->addWidget(caption);
    layout->addLayout(lines, 1);
    layout->addWidget(histogram_);
    if (reset) {
        auto* clear = new QPushButton(QStringLiteral("清零"), this);
        clear->setObjectName(QStringLiteral("resetStatistics"));
        layout->addWidget(clear);
        connect(clear, &QPushButton::clicked, this, [this, reset] {
            reset();
            refresh();
        });
    }
    // The last minute moves on with the clock, rows or none.
    tick_->setInterval(1000);
    connect(tick_, &QTimer::timeout, this, [this] {
        if (isVisible())
            refresh();
    });
    tick_->start();
    refresh();
}

void StatisticsStrip::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void StatisticsStrip::refresh() {
    total_->setText(QStringLiteral("全程：") + StatisticsLine(statistics_.total()));
    const QString last = statistics_.lastFault();
    minute_->setText(QStringLiteral("最近 1 分钟：") +
                     StatisticsLine(statistics_.lastMinute(now_())) +
                     (last.isEmpty() ? QString() : QStringLiteral("　上一故障：") + last));
    // From the start, where a line too long for the strip would show its end.
    for (QLineEdit* l : {total_, minute_}) {
        if (!l->hasSelectedText())
            l->setCursorPosition(0);
    }
    static_cast<Histogram*>(histogram_)->setFigures(FiguresOf(statistics_.total()));
}

QString StatisticsStrip::text() const {
    return total_->text() + QLatin1Char('\n') + minute_->text();
}

} // namespace kt5830
