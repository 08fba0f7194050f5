// kt5830-shots: the pictures of the history windows in docs/, taken from the
// real windows (offscreen) while they show a poll run against kt5830-sim.
// Usage: kt5830-shots DIR

#include "support/RecordingMessenger.h"
#include "support/Simulator.h"

#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/WindowHistory.h"
#include "app/history/TrafficLogWindow.h"
#include "app/history/TrendWindow.h"

#include <QApplication>
#include <QDir>
#include <QTableView>
#include <QTest>
#include <cstdio>

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PrepareApplication("shots");
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs"));

    // Noise and split replies now and then, so the log shows more than answers.
    Simulator sim;
    const QString device = sim.start({"--seed", "7", "--noise", "8", "--bad-crc", "5"});
    if (device.isEmpty()) {
        std::fprintf(stderr, "kt5830-shots: the simulator did not start\n");
        return 1;
    }
    qputenv("KT5830_COM1", device.toLocal8Bit());
    RecordingMessenger messages;
    frmMain window(nullptr, &messages);
    auto* history = AttachHistory(window);
    window.Form_Load();
    ShowCentred(window);

    window.ui.txtTimerSet->setText(QStringLiteral("100"));
    window.cmdOneM_Click();
    QTest::qWait(20000);
    window.cmdStopOnce_Click();

    TrafficLogWindow& log = history->logWindow();
    log.resize(1100, 440);
    log.show();
    log.refresh();
    log.table()->scrollToBottom();
    QTest::qWait(300);
    const QString logPath = out.filePath(QStringLiteral("traffic-log.png"));
    if (!log.grab().save(logPath)) {
        std::fprintf(stderr, "kt5830-shots: cannot write %s\n", qPrintable(logPath));
        return 1;
    }
    std::printf("%s\n", qPrintable(logPath));

    // The chart with the measured value alone: the others lie far above it.
    TrendWindow& chart = history->trendWindow();
    chart.resize(900, 460);
    chart.setSpanMs(60000);
    chart.show();
    for (int box = 1; box < TrendWindow::Boxes; ++box)
        chart.setLineVisible(box, false);
    chart.refresh();
    QTest::qWait(300);
    const QString chartPath = out.filePath(QStringLiteral("trend.png"));
    if (!chart.grab().save(chartPath)) {
        std::fprintf(stderr, "kt5830-shots: cannot write %s\n", qPrintable(chartPath));
        return 1;
    }
    std::printf("%s\n", qPrintable(chartPath));
    return 0;
}
