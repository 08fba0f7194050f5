// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <functional>
class QLineEdit;
class QPushButton;
class QTimer;

namespace kt5830 {

class BusStatistics;

// 统计: the bus's health in two lines (the whole run, the last minute) and a
// small histogram of the response times, kept up to date while shown. 清零
// is offered when reset is given.
class StatisticsStrip : public QWidget {
    Q_OBJECT
public:
    // now: the end of "the last minute" (the clock, or a saved log's last row).
    StatisticsStrip(const BusStatistics& statistics, std::function<qint64()> now,
                    std::function<void()> reset = {}, QWidget* parent = nullptr);

    void refresh();
    QString text() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    const BusStatistics& statistics_;
    std::function<qint64()> now_;
    QLineEdit* total_;
    QLineEdit* minute_;
    QWidget* histogram_;
    QTimer* tick_;
};

} // namespace kt5830
