// SPDX-License-Identifier: GPL-3.0-or-later
// kt5830-shots: the pictures of the history windows in docs/, taken from the
// real windows (offscreen) while they show a poll run against kt5830-sim; then
// those of 查找设备 and 参数设置 against a controller at 4800 baud.
// Usage: kt5830-shots DIR

#include "support/RecordingMessenger.h"
#include "support/Simulator.h"

#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/WindowHistory.h"
#include "app/history/TrafficLogWindow.h"
#include "app/history/TrendWindow.h"
#include "app/tools/DeviceTools.h"
#include "app/tools/FinderWindow.h"
#include "app/tools/SettingsWindow.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <cstdio>

using namespace kt5830;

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
    auto* tools = AttachTools(window, *history);
    tools->setConfirm([](QWidget*, const QString&) { return true; });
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

    // The chart as it first opens: each line shown on its own scale.
    TrendWindow& chart = history->trendWindow();
    chart.setSpanMs(60000);
    chart.show();
    chart.resize(900, 460);
    chart.refresh();
    QTest::qWait(300);
    const QString chartPath = out.filePath(QStringLiteral("trend.png"));
    if (!chart.grab().save(chartPath)) {
        std::fprintf(stderr, "kt5830-shots: cannot write %s\n", qPrintable(chartPath));
        return 1;
    }
    std::printf("%s\n", qPrintable(chartPath));
    chart.close();
    log.close();

    // A controller at 4800 baud and address 17, the window at 9600: found by
    // the finder (with the hint its garbled answer at 9600 gives), then its
    // delay and address changed in 参数设置.
    window.session.closePort();
    const QString other =
        sim.start({"--steady", "--address", "17", "--baud", "4800", "--wrong-baud", "garble"});
    qputenv("KT5830_COM1", other.toLocal8Bit());
    window.session.reopenPort();
    const auto save = [&out](QWidget& w, const char* name) {
        const QString path = out.filePath(QString::fromLatin1(name));
        if (!w.grab().save(path)) {
            std::fprintf(stderr, "kt5830-shots: cannot write %s\n", qPrintable(path));
            return false;
        }
        std::printf("%s\n", qPrintable(path));
        return true;
    };
    tools->showFinder();
    FinderWindow& finder = tools->finder();
    QSignalSpy ended(&finder, &FinderWindow::searchEnded);
    finder.startSearch();
    if (!ended.wait(60000) || !save(finder, "finder.png"))
        return 1;
    if (!finder.devices().isEmpty())
        finder.useDevice(finder.table()->rowCount() - 1);

    tools->showSettings();
    SettingsWindow& settings = tools->settings();
    QSignalSpy done(&settings, &SettingsWindow::finished);
    settings.read();
    if (!done.wait(20000))
        return 1;
    settings.row(0).next->setText(QStringLiteral("2.5"));
    settings.row(SettingsWindow::AddressRow).next->setText(QStringLiteral("18"));
    settings.write();
    if (!done.wait(20000))
        return 1;
    QTest::qWait(300);
    return save(settings, "settings.png") ? 0 : 1;
}
