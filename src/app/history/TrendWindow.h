// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>
#include <array>
class QChartView;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineSeries;
class QPushButton;
class QTimer;
class QValueAxis;

namespace kt5830 {

class LineHistory;
class TrendChart;

// 数据曲线: the values of the value boxes over time, one line a box, from the
// history's trend, each on a value axis of its own spanning its own values
// (a temperature drifting by hundredths beside a baud of 9600). Shows the
// last 10 minutes by default and follows the clock; a rubber band or the
// wheel zooms (the chart then stays where it is until "复位缩放"), a legend
// entry clicked hides or shows its line, the mouse over the chart reads the
// time and values under it, and what is shown can be saved as PNG or CSV.
// The span and the hidden lines are remembered; the settings the form keeps
// hidden (湿度误差校准, 波特率) start hidden. Closing it only hides it.
class TrendWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int Boxes = 5;

    explicit TrendWindow(LineHistory& history, QWidget* parent = nullptr);
    ~TrendWindow() override;

    // Hides or shows a box's line, as its legend entry does when clicked.
    void setLineVisible(int box, bool visible);
    bool lineVisible(int box) const;
    void setPaused(bool paused);
    bool paused() const;
    // The span shown, in ms; 0 for everything the trend holds.
    void setSpanMs(qint64 ms);
    qint64 spanMs() const;
    void resetZoom();
    // The chart as PNG; returns the reason of a failure (also shown in the
    // window), or an empty string.
    QString exportPng(const QString& path);
    // The points shown (the span, or the zoomed part of it) of the lines
    // shown as CSV: a row per time, a column per line. As exportPng.
    QString exportCsv(const QString& path);
    // The CSV text exportCsv writes.
    QString shownCsv() const;
    // "记录数据到文件…": starts recording the readings into path, or, while
    // recording, stops. A file that cannot be written is reported.
    void toggleRecording(const QString& path);

    // Brings the lines up to the trend now (they otherwise follow a few
    // times a second while shown).
    void refresh();
    QLineSeries* series(int box) const;
    QValueAxis* valueAxis(int box) const;
    // What the readout under the chart says: the time and values nearest
    // the mouse, or empty.
    QString readoutText() const;
    QChartView* view() const;
    QString statusText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void saveSettings() const;
    void report(const QString& error);
    void updateStatus();
    void onRecordingChanged();

    LineHistory& history_;
    TrendChart* chart_;
    QHBoxLayout* buttons_ = nullptr;
    QComboBox* span_;
    QPushButton* pause_;
    QPushButton* record_;
    QLabel* status_;
    QTimer* follow_;
    QString lastError_;
    QString notice_; // rows of the recording dropped for a pipe's reader
};

} // namespace kt5830
