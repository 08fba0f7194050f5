// SPDX-License-Identifier: GPL-3.0-or-later
// 数据曲线 and its chart module: without the module (missing, not a library,
// another library) the window says which file and why, and shows no chart;
// with it the chart opens.

#include "support/Frames.h"
#include "support/WindowFixture.h"

#include "app/WindowHistory.h"
#include "app/chart/ChartModule.h"
#include "app/history/TrendWindow.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QList<TrendWindow*> TrendWindows() {
    QList<TrendWindow*> found;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* chart = qobject_cast<TrendWindow*>(w))
            found << chart;
    }
    return found;
}

} // namespace

class TestChartModule : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { ChartModule::lookIn({}); }
    void withoutTheModuleTheChartSaysWhy_data();
    void withoutTheModuleTheChartSaysWhy();
    void withTheModuleTheChartOpens();
};

void TestChartModule::withoutTheModuleTheChartSaysWhy_data() {
    QTest::addColumn<QString>("content"); // what lies where the module should; none: nothing
    QTest::addColumn<QString>("said");
    QTest::newRow("missing") << QString() << "找不到曲线模块 kt5830-chart.so";
    QTest::newRow("not a library") << "garbage"
                                   << "加载失败";
    QTest::newRow("another library") << "zlib"
                                     << "不是本程序的曲线模块（缺少 kt5830_trend_plot_version）";
}

void TestChartModule::withoutTheModuleTheChartSaysWhy() {
    QFETCH(QString, content);
    QFETCH(QString, said);
    QTemporaryDir folder;
    const QString module = folder.filePath(QStringLiteral("kt5830-chart.so"));
    if (content == "garbage") {
        QFile file(module);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a library\n");
    } else if (content == "zlib") {
        // A library Qt itself loads, with no state of its own to start twice.
        QVERIFY(QFile::copy(QLibraryInfo::path(QLibraryInfo::LibrariesPath) +
                                QStringLiteral("/libz.so.1"),
                            module));
    }
    ChartModule::lookIn({folder.path()});

    WindowFixture f;
    LineHistory* history = AttachHistory(f.w());
    history->trendAction()->trigger();
    auto* box = f.w().findChild<QMessageBox*>(QStringLiteral("chartModuleFailure"));
    QVERIFY(box);
    // As read, without the unseen places to wrap the box puts in paths.
    const QString text = QString(box->text()).remove(QChar(0x200B));
    QVERIFY2(text.contains(said), qPrintable(text));
    QVERIFY2(text.contains(folder.path()), qPrintable(text));
    QCOMPARE(box->windowTitle(), f.w().windowTitle());
    QVERIFY(TrendWindows().isEmpty());
    // The window goes on: a query still goes out.
    f.w().comDoOnce_Click();
    QCOMPARE(f.device.read(8), Hex("01 03 00 00 00 05 85 C9"));
    delete box;
}

void TestChartModule::withTheModuleTheChartOpens() {
    QTemporaryDir empty;
    ChartModule::lookIn({empty.path()});
    WindowFixture f;
    LineHistory* history = AttachHistory(f.w());
    history->trendAction()->trigger();
    QVERIFY(f.w().findChild<QMessageBox*>(QStringLiteral("chartModuleFailure")));
    qDeleteAll(f.w().findChildren<QMessageBox*>());
    // Put back where the build leaves it: the next try loads it.
    ChartModule::lookIn({});
    history->trendAction()->trigger();
    QVERIFY(!f.w().findChild<QMessageBox*>(QStringLiteral("chartModuleFailure")));
    QCOMPARE(TrendWindows().size(), 1);
    TrendWindow* chart = TrendWindows().first();
    QVERIFY(chart->isVisible());
    QVERIFY(chart->view());
    QVERIFY(chart->series(0));
}

QTEST_MAIN(TestChartModule)
#include "test_chart_module.moc"
