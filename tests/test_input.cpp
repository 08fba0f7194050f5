// SPDX-License-Identifier: GPL-3.0-or-later
// What the window takes from the mouse, the keyboard and assistive
// technology: the address frame looks as each of its controls' own state
// says but takes nothing, and a list takes the wheel only while focused.

#include "support/WindowFixture.h"

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <QtTest>

namespace {

// The darkest and the lightest colour a control is painted with: its text
// and its face.
struct Painted {
    QColor darkest, lightest;
};

Painted paintedColours(QWidget* control) {
    const QImage image = control->grab().toImage();
    Painted p{Qt::white, Qt::black};
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.lightness() < p.darkest.lightness())
                p.darkest = c;
            if (c.lightness() > p.lightest.lightness())
                p.lightest = c;
        }
    }
    return p;
}

// The window shown and active, so focus and painting are as on a desktop.
void showActive(frmMain& w) {
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
}

// Rolls the wheel one notch down over the middle of widget, delivered to the
// control under that point as the mouse would.
void wheelDown(frmMain& w, QWidget* widget) {
    const QPoint inWindow = widget->mapTo(&w, widget->rect().center());
    QWidget* under = w.childAt(inWindow);
    QVERIFY(under);

    const QPointF pos = under->mapFrom(&w, inWindow);
    QWheelEvent event(pos, under->mapToGlobal(pos), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // As from the window system (as QTest sends keys): Qt hands a wheel the
    // receiver ignores on to its parent only then.
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(under, &event);
}

} // namespace

class TestInput : public QObject {
    Q_OBJECT
private slots:
    void addressFrameLook_data();
    void addressFrameLook();
    void addressFrameTakesNothing();
    void wheel_data();
    void wheel();
};

void TestInput::addressFrameLook_data() {
    QTest::addColumn<QString>("control");   // inside Frame12
    QTest::addColumn<QString>("reference"); // an enabled control of its kind elsewhere
    QTest::addColumn<bool>("greyed");
    QTest::newRow("读地址") << "cmdReadAdd"
                            << "comDoOnce" << false;
    QTest::newRow("current address box") << "txtSetID_0"
                                         << "txtStationID" << false;
    QTest::newRow("new address box") << "txtSetID_1"
                                     << "txtFunID" << false;
    QTest::newRow("将地址 … 修改为") << "Label2_7"
                                     << "Label8_0" << false;
    QTest::newRow("执行") << "cmdChangeID"
                          << "comDoOnce" << true;
    QTest::newRow("Label2(13)") << "Label2_13"
                                << "Label8_0" << true;
}

void TestInput::addressFrameLook() {
    QFETCH(QString, control);
    QFETCH(QString, reference);
    QFETCH(bool, greyed);
    WindowFixture f;
    showActive(f.w());
    auto* inFrame = f.w().findChild<QWidget*>(control);
    auto* elsewhere = f.w().findChild<QWidget*>(reference);
    QVERIFY(inFrame && elsewhere);
    QVERIFY(f.ui().Frame12->isAncestorOf(inFrame));
    QVERIFY(!inFrame->isEnabled());
    QVERIFY(elsewhere->isEnabled());

    const Painted mine = paintedColours(inFrame);
    const Painted theirs = paintedColours(elsewhere);
    // Different texts antialias a little differently; grey is far off.
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                   std::abs(a.blue() - b.blue()) <=
               12;
    };
    const QString seen = mine.darkest.name() + u' ' + mine.lightest.name() + QLatin1String(" vs ") +
                         theirs.darkest.name() + u' ' + theirs.lightest.name();
    if (greyed) {
        QVERIFY2(mine.darkest.lightness() > theirs.darkest.lightness() + 40, qPrintable(seen));
    } else {
        QVERIFY2(near(mine.darkest, theirs.darkest), qPrintable(seen));
        QVERIFY2(near(mine.lightest, theirs.lightest), qPrintable(seen));
    }
}

// Nothing in the frame takes a click, a key, the focus or an action of
// assistive technology, and so nothing goes onto the line.
void TestInput::addressFrameTakesNothing() {
    WindowFixture f;
    showActive(f.w());
    auto& ui = f.ui();
    const QList<QWidget*> controls = ui.Frame12->findChildren<QWidget*>();
    QCOMPARE(controls.size(), 6);

    for (QWidget* control : controls) {
        control->setFocus();
        QVERIFY2(!control->hasFocus(), qPrintable(control->objectName()));
        QTest::mouseClick(control, Qt::LeftButton);
        QVERIFY2(!control->hasFocus(), qPrintable(control->objectName()));
        QTest::keyClicks(control, QStringLiteral("7 "));
        QTest::keyClick(control, Qt::Key_Return);

        QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(control);
        QVERIFY(a11y);
        QVERIFY(a11y->state().disabled);
        if (QAccessibleActionInterface* actions = a11y->actionInterface()) {
            QVERIFY2(actions->actionNames().isEmpty(), qPrintable(control->objectName()));
            for (const QString& action : {QAccessibleActionInterface::pressAction(),
                                          QAccessibleActionInterface::setFocusAction()})
                actions->doAction(action);
        }
        a11y->setText(QAccessible::Value, QStringLiteral("9"));
        if (QAccessibleEditableTextInterface* editing = a11y->editableTextInterface()) {
            editing->insertText(0, QStringLiteral("5"));
            editing->replaceText(0, 1, QStringLiteral("6"));
        }
        QVERIFY2(!control->hasFocus(), qPrintable(control->objectName()));
    }
    // Tab goes round the whole window without entering the frame.
    ui.txtFunID->setFocus();
    for (int i = 0; i < 30; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget());
        QVERIFY2(!ui.Frame12->isAncestorOf(QApplication::focusWidget()),
                 qPrintable(QApplication::focusWidget()->objectName()));
    }

    QVERIFY(drainQueued()); // whatever the keys and the clicks queued
    QCOMPARE(ui.txtSetID_0->text(), QStringLiteral("1"));
    QCOMPARE(ui.txtSetID_1->text(), QStringLiteral("1"));
    QCOMPARE(f.txtCommand(), QString());
    QCOMPARE(f.device.readNow(), QByteArray());
    QCOMPARE(f.w().state.RecvMode, 0);
    QVERIFY(f.messages.shown.isEmpty());
    // Assistive technology still reads the boxes.
    QCOMPARE(QAccessible::queryAccessibleInterface(ui.txtSetID_0)->text(QAccessible::Value),
             QStringLiteral("1"));
}

// Start-up selects COM1 and 9600; one notch down is COM2 or 19200.
void TestInput::wheel_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<int>("entry"); // afterwards
    QTest::addColumn<int>("commNum");
    QTest::addColumn<int>("commRate");
    QTest::newRow("port list, not focused") << "Combo1" << false << 0 << 1 << 9600;
    QTest::newRow("port list, focused") << "Combo1" << true << 1 << 2 << 9600;
    QTest::newRow("baud list, not focused") << "Combo2" << false << 2 << 1 << 9600;
    QTest::newRow("baud list, focused") << "Combo2" << true << 3 << 1 << 19200;
}

void TestInput::wheel() {
    QFETCH(QString, list);
    QFETCH(bool, focused);
    QFETCH(int, entry);
    QFETCH(int, commNum);
    QFETCH(int, commRate);
    WindowFixture f;
    showActive(f.w());
    auto* combo = f.w().findChild<QComboBox*>(list);
    QVERIFY(combo);
    QVERIFY(f.w().MSComm1.portOpen());
    if (focused) {
        combo->setFocus();
        QVERIFY(combo->hasFocus());
    } else {
        QCOMPARE(QApplication::focusWidget(), f.ui().txtFunID);
    }

    wheelDown(f.w(), combo);

    QCOMPARE(combo->currentIndex(), entry);
    QCOMPARE(f.w().state.CommNum, commNum);
    QCOMPARE(f.w().session.baud(), commRate);
    QCOMPARE(combo->hasFocus(), focused); // the wheel gives no focus
    // Scrolling past leaves COM1 open as it was.
    if (!focused)
        QVERIFY(f.w().MSComm1.portOpen());
}

QTEST_MAIN(TestInput)
#include "test_input.moc"
