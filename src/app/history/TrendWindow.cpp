// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/history/TrendWindow.h"

#include "app/history/HistoryWindows.h"
#include "app/history/LineHistory.h"
#include "app/history/TrendChart.h"
#include "history/TextFiles.h"

#include <QBuffer>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace kt5830 {

namespace {

// Shows the readings over time as a chart between a row of controls and a status line. LineHistory
// holds the data and runs the recording; its signals keep the window current, with new readings
// bundled by a timer into one redraw. Changes of span, pause, zoom or visible lines end in
// refresh(), which hands the trend and a time range to the chart or, while the window is hidden or
// paused, only renews the status text. The controls and the chart hold the view state themselves:
// paused(), spanMs() and lineVisible() read it from them, and saveSettings() keeps the span and
// hidden lines in QSettings.
const QString SpanKey = QStringLiteral("trend/spanMs");
const QString HiddenKey = QStringLiteral("trend/hidden");

} // namespace

// Saved choices go into the chart and the span box before the signals that save and redraw are
// connected, so restoring them writes nothing back. The history is kept by reference and must
// outlive this window.
TrendWindow::TrendWindow(LineHistory& history, QWidget* parent)
    : QWidget(parent, Qt::Window), history_(history), chart_(new TrendChart(this)),
      span_(new QComboBox(this)), pause_(new QPushButton(QStringLiteral("暂停"), this)),
      record_(new QPushButton(QStringLiteral("记录数据到文件…"), this)), status_(new QLabel(this)),
      follow_(new QTimer(this)) {
    setObjectName(QStringLiteral("trend"));
    setWindowTitle(QStringLiteral("数据曲线"));
    resize(900, 520);

    // The settings the form keeps hidden (湿度误差校准, 波特率) start hidden.
    const QStringList hidden =
        QSettings()
            .value(HiddenKey, QStringList{QStringLiteral("3"), QStringLiteral("4")})
            .toStringList();
    // The list holds box numbers as text: "3" and "4" hide boxes 3 and 4 and leave 0 to 2 shown.
    // An entry that names no box is ignored.
    for (int box = 0; box < Boxes; ++box)
        chart_->setLineVisible(box, !hidden.contains(QString::number(box)));
    connect(chart_, &TrendChart::lineToggled, this, [this] {
        saveSettings();
        refresh();
    });

    span_->addItem(QStringLiteral("1分钟"), 60000);
    span_->addItem(QStringLiteral("10分钟"), 600000);
    span_->addItem(QStringLiteral("1小时"), 3600000);
    span_->addItem(QStringLiteral("全部"), 0);
    // Ten minutes is the fallback: a saved span that no entry carries, say 5000, makes findData()
    // return -1 and leaves this choice standing.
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
    // Only the chart has a stretch factor, so it takes the height gained when the window grows.
    layout->addWidget(chart_, 1);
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
        // The same button starts and stops; stopping needs no path, so none is asked for.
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
    // The notice is kept, not just shown, because updateStatus() rebuilds the whole text at each
    // call and would otherwise drop it.
    connect(&history_, &LineHistory::recordingNotice, this, [this](const QString& notice) {
        notice_ = notice;
        updateStatus();
    });
    // A recording may already be running when the window is made, so the button's text is set from
    // the history here and not left to the next signal.
    onRecordingChanged();

    // The lines follow new readings, four times a second at most, while shown.
    follow_->setSingleShot(true);
    follow_->setInterval(250);
    connect(follow_, &QTimer::timeout, this, &TrendWindow::refresh);
    connect(&history_, &LineHistory::readingAdded, this, [this] {
        // The row count in the status line grows with each reading, even while the chart is
        // paused.
        if (history_.recording())
            updateStatus();
        // A running timer is left alone: restarting it would put the redraw off for as long as
        // readings come faster than 250 ms. Readings at 0, 100 and 200 ms thus share one redraw at
        // about 250 ms.
        if (isVisible() && !paused() && !follow_->isActive())
            follow_->start();
    });
}

TrendWindow::~TrendWindow() = default;

// Readings that came while the window was hidden were not drawn, so the chart catches up here. Qt
// marks the widget visible before this event, so refresh() does not turn back at its first test.
void TrendWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

QString TrendWindow::readoutText() const {
    return chart_->readoutText();
}

QLineSeries* TrendWindow::series(int box) const {
    return chart_->series(box);
}

QValueAxis* TrendWindow::valueAxis(int box) const {
    return chart_->valueAxis(box);
}

QChartView* TrendWindow::view() const {
    return chart_->view();
}

void TrendWindow::refresh() {
    if (!isVisible() || paused()) {
        // A redraw still due would have nothing to do; the next one comes from showEvent(), from
        // setPaused() or from a new reading.
        follow_->stop();
        updateStatus();
        return;
    }
    const TrendStore& trend = history_.trend();
    const qint64 span = spanMs();
    double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch());
    // A point can lie ahead of the clock, for instance after the clock was set back. The range
    // then ends at the latest point: with the clock at 1000000 and a last point at 1000500, a span
    // of 60000 runs from 940500 to 1000500.
    for (int box = 0; box < Boxes; ++box) {
        if (!trend.points(box).empty())
            now = std::max(now, trend.points(box).back().x());
    }
    // A span of 0 passes 0 as the start, which the chart takes as all points.
    chart_->setPoints(trend, span > 0 ? now - static_cast<double>(span) : 0, now);
    updateStatus();
}

void TrendWindow::setLineVisible(int box, bool visible) {
    if (box < 0 || box >= Boxes)
        return;
    chart_->setLineVisible(box, visible);
    saveSettings();
    refresh();
}

bool TrendWindow::lineVisible(int box) const {
    return chart_->lineVisible(box);
}

// Both keys are written together from the present state, so callers need not say what changed.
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

// Also runs when the button is clicked. Leaving the pause redraws at once through refresh();
// entering it stops the timer and adds the mark to the status line.
void TrendWindow::setPaused(bool paused) {
    ShowPaused(pause_, paused);
    refresh();
}

bool TrendWindow::paused() const {
    return pause_->isChecked();
}

// Only the spans offered in the box can be set; another value, such as 120000, changes nothing. A
// real change reaches saveSettings() and refresh() through the box's signal.
void TrendWindow::setSpanMs(qint64 ms) {
    const int i = span_->findData(ms);
    if (i >= 0)
        span_->setCurrentIndex(i);
}

qint64 TrendWindow::spanMs() const {
    return span_->currentData().toLongLong();
}

void TrendWindow::resetZoom() {
    chart_->resetZoom();
    // Brings the time range up to now, and takes the zoom mark out of the status line even while
    // paused.
    refresh();
}

// The picture is made in memory and saved as the log's files are: a FIFO or
// a full disk never holds up the window.
QString TrendWindow::exportPng(const QString& path) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // pictured() gives the label with the reason where the chart module did not load, so there is
    // a widget to grab in that case too. This failure concerns making the image; writing the file
    // comes after, in save().
    if (!chart_->pictured()->grab().save(&buffer, "PNG")) {
        const QString error = QStringLiteral("无法生成图片 %1").arg(path);
        report(error);
        return error;
    }
    return save(path, png);
}

QString TrendWindow::shownCsv() const {
    return chart_->shownCsv(history_.origin());
}

QString TrendWindow::exportCsv(const QString& path) {
    return save(path, TextFileBytes(shownCsv()));
}

// A pipe whose reader is behind takes the rest as it reads; the window goes
// on meanwhile and tells the end when it comes.
QString TrendWindow::save(const QString& path, const QByteArray& bytes) {
    bool pending = false;
    const QString error = SaveAsked(
        this, path, bytes, [this](const QString& e) { report(e); }, pending);
    if (pending) {
        // The progress text borrows the place of the last error. When the write ends, report()
        // replaces it, and an empty error clears it.
        lastError_ = QStringLiteral("正在写入 %1…").arg(path);
        updateStatus();
    }
    return error;
}

void TrendWindow::toggleRecording(const QString& path) {
    // While recording, the path is ignored and the call only stops.
    if (history_.recording()) {
        history_.stopRecording();
        return;
    }
    // Cleared before the start, so that a status update made while starting shows no message left
    // from an earlier export or recording.
    lastError_.clear();
    notice_.clear();
    if (!history_.startRecording(path))
        report(history_.recordingError());
}

// The text follows the history's state, not the click, so a recording started elsewhere, as from
// the command line, changes the button as well.
void TrendWindow::onRecordingChanged() {
    record_->setText(history_.recording() ? QStringLiteral("停止记录")
                                          : QStringLiteral("记录数据到文件…"));
    updateStatus();
}

// A failed export or recording is told in the status line and in a box that holds back
// nothing (open(), not exec()).
void TrendWindow::report(const QString& error) {
    // Stored before the test for empty, because an empty error must still wipe the earlier
    // message; only the box is left out for it.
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
    // A notice belongs to the running recording and is no longer shown once that stops.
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

} // namespace kt5830
