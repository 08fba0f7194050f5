// SPDX-License-Identifier: GPL-3.0-or-later
// The window and the windows beside it are drawn by the compact style alone:
// no style sheet on any widget or on the application, so nothing goes through
// Qt's style-sheet style (its rule matching is paid at start-up and in every
// paint).

#include "support/Crc.h"
#include "support/Frames.h"
#include "support/WindowFixture.h"

#include "app/Application.h"
#include "app/CompactStyle.h"
#include "app/WindowHistory.h"
#include "app/history/SavedLogWindow.h"
#include "app/history/TrafficLogWindow.h"
#include "app/tools/DeviceTools.h"
#include "app/tools/FinderWindow.h"
#include "app/tools/SettingsWindow.h"
#ifndef KT5830_NO_CHARTS
#include "app/history/TrendWindow.h"
#endif

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

QString nameOf(const QWidget* w) {
    return QStringLiteral("%1 %2 in %3")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(),
             QString::fromLatin1(w->window()->metaObject()->className()));
}

} // namespace

class TestStyles : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void noWidgetGoesThroughStyleSheets();
    void controlsKeepTheDesktopColours();
};

void TestStyles::initTestCase() {
    PrepareApplication("test");
}

// Every window open, the settings window with a coloured verdict, then each
// widget of the application looked at.
void TestStyles::noWidgetGoesThroughStyleSheets() {
    WindowFixture f;
    LineHistory* history = AttachHistory(f.w());
    DeviceTools* tools = AttachTools(f.w(), *history);
    f.w().show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.w()));

    TrafficLogWindow& log = history->logWindow();
    log.show();
    f.query();
    f.reply(Framed(Hex("01 03 0A 00 01 00 02 00 03 00 04 00 05")));
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("run.csv"));
    QCOMPARE(log.saveCsv(saved), QString());
    std::unique_ptr<SavedLogWindow> again(log.openSaved(saved));
    QVERIFY(again);
    again->show();
#ifndef KT5830_NO_CHARTS
    history->trendWindow().show();
#endif
    tools->showFinder();
    tools->showSettings();
    SettingsWindow& settings = tools->settings();
    settings.row(0).next->setText(QStringLiteral("abc"));
    settings.write();
    QVERIFY(!settings.row(0).result->text().isEmpty());
    QCOMPARE(settings.row(0).result->palette().color(QPalette::WindowText), QColor(0xc0, 0, 0));

    QCOMPARE(qApp->styleSheet(), QString());
    QStyle* style = QApplication::style();
    QVERIFY2(!style->inherits("QStyleSheetStyle"), style->metaObject()->className());
    QVERIFY(dynamic_cast<CompactStyle*>(style));
    const QWidgetList all = QApplication::allWidgets();
    QVERIFY(all.size() > 200);
    for (QWidget* w : all) {
        w->ensurePolished();
        QVERIFY2(w->styleSheet().isEmpty(), qPrintable(nameOf(w)));
        QVERIFY2(!w->testAttribute(Qt::WA_StyleSheet), qPrintable(nameOf(w)));
        QVERIFY2(!w->style()->inherits("QStyleSheetStyle"), qPrintable(nameOf(w)));
        QVERIFY2(w->style() == style, qPrintable(nameOf(w)));
    }
}

// The form's grey is its ground and the counters' only; the controls on it
// have the desktop's colours, as they change.
void TestStyles::controlsKeepTheDesktopColours() {
    WindowFixture f;
    const QColor grey(224, 224, 224);
    const QPalette desktop = QApplication::palette();
    QVERIFY(desktop.color(QPalette::Button) != grey);
    QPushButton* button = f.ui().cmdCom;
    QLineEdit* box = f.ui().txtValue_0;
    QCOMPARE(button->palette().color(QPalette::Button), desktop.color(QPalette::Button));
    QCOMPARE(box->palette().color(QPalette::Window), desktop.color(QPalette::Window));

    QPalette changed = desktop;
    changed.setColor(QPalette::Button, QColor(1, 2, 3));
    changed.setColor(QPalette::Window, QColor(4, 5, 6));
    QApplication::setPalette(changed);
    QTRY_COMPARE(button->palette().color(QPalette::Button), QColor(1, 2, 3));
    QCOMPARE(box->palette().color(QPalette::Window), QColor(4, 5, 6));
    QCOMPARE(f.w().palette().color(QPalette::Window), grey);
    QCOMPARE(f.ui().lblCounter->palette().color(QPalette::Window), grey);
    QCOMPARE(f.ui().Picture2->palette().color(QPalette::Window), grey);
    QApplication::setPalette(desktop);
}

QTEST_MAIN(TestStyles)
#include "test_styles.moc"
