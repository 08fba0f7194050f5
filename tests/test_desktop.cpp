// SPDX-License-Identifier: GPL-3.0-or-later
// The window on a technician's desktop: whatever font the desktop gives Qt,
// every caption fits its box; Qt's own texts are Chinese; F5, F6, F7 and Esc
// press the query buttons; a long reply can be read whole.

#include "support/Frames.h"
#include "support/WindowFixture.h"

#include "app/Application.h"
#include "app/history/HistoryWindows.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QtTest>

using namespace kt5830;

namespace {

struct DesktopRow {
    const char* name;
    const char* family; // the desktop's font, as a platform theme or KDE's settings give it
    qreal points;
    bool classFonts; // KDE's theme also gives buttons, labels and line edits fonts of their own
};

// Run with the machine's faces, with fontconfig hiding fonts-noto-cjk
// (tests/fonts-without-noto-cjk.conf: the Chinese then comes from WenQuanYi
// Micro Hei and the Latin from DejaVu Sans Mono), and at QT_SCALE_FACTOR 1.25.
const DesktopRow Desktops[] = {
    {"bare X, Sans Serif 9", "Sans Serif", 9, false},
    {"GNOME, Cantarell 11", "Cantarell", 11, false},
    {"GTK, DejaVu Sans 10", "DejaVu Sans", 10, false},
    {"GTK, DejaVu Sans 11", "DejaVu Sans", 11, false},
    {"GTK, DejaVu Sans 12", "DejaVu Sans", 12, false},
    {"GTK, DejaVu Sans 14", "DejaVu Sans", 14, false},
    {"KDE, Noto Sans 10", "Noto Sans", 10, true},
    {"KDE, Noto Sans 11", "Noto Sans", 11, true},
    {"Xfce, DejaVu Sans 8", "DejaVu Sans", 8, false},
};

// A line edit draws its text 2 pixels in from each side of its contents and
// scrolls it unless the text, a pixel and the cursor fit in between.
constexpr int LineEditMargin = 2;

int lineEditRoom(const QLineEdit* edit) {
    const QMargins m = edit->textMargins();
    const int cursor = edit->style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, edit);
    return edit->contentsRect().width() - m.left() - m.right() - 2 * LineEditMargin - 1 - cursor;
}

QString name(const QWidget* w) {
    return w->objectName().isEmpty() ? w->parentWidget()->objectName() : w->objectName();
}

// The room each visible caption has and the width its text takes, in the
// control's own font: one line per caption that does not fit.
QStringList clippedCaptions(QWidget& window) {
    QStringList clipped;
    auto check = [&](const QWidget* w, const QString& text, int room) {
        const int needs = w->fontMetrics().horizontalAdvance(text);
        if (needs > room)
            clipped
                << QStringLiteral("%1 \"%2\": %3 px in %4").arg(name(w), text).arg(needs).arg(room);
    };
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&window) || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (!label->text().isEmpty())
                check(label, label->text(), label->contentsRect().width() - 2 * label->margin());
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            QStyleOptionButton opt;
            opt.initFrom(button);
            opt.text = button->text();
            check(button, button->text(),
                  button->style()
                      ->subElementRect(QStyle::SE_PushButtonContents, &opt, button)
                      .width());
        } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
            QStyleOptionGroupBox opt;
            opt.initFrom(box);
            opt.text = box->title();
            opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
            const QRect title = box->style()->subControlRect(QStyle::CC_GroupBox, &opt,
                                                             QStyle::SC_GroupBoxLabel, box);
            check(box, box->title(), std::min(title.width(), box->width() - title.left()));
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < combo->count(); ++i)
                check(combo->lineEdit(), combo->itemText(i), lineEditRoom(combo->lineEdit()));
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            if (!qobject_cast<QComboBox*>(edit->parentWidget()))
                check(edit, edit->text(), lineEditRoom(edit));
        }
    }
    return clipped;
}

// "将地址      修改为  ": its blanks leave the room the two address boxes sit in.
QStringList coveredWords(Ui::frmMain& ui) {
    const QLabel* label = ui.Label2_7;
    const QFontMetrics fm = label->fontMetrics();
    const int start = label->x() + label->contentsRect().left() + label->margin();
    const QString text = label->text();
    const int before = start + fm.horizontalAdvance(text.left(3));
    const int after = start + fm.horizontalAdvance(text.left(9));
    const int afterEnd = start + fm.horizontalAdvance(text.left(12));
    QStringList covered;
    if (before > ui.txtSetID_0->x())
        covered << QStringLiteral("\"将地址\" ends at %1 under the box at %2")
                       .arg(before)
                       .arg(ui.txtSetID_0->x());
    if (after <= ui.txtSetID_0->geometry().right())
        covered << QStringLiteral("\"修改为\" starts at %1 under the box ending at %2")
                       .arg(after)
                       .arg(ui.txtSetID_0->geometry().right());
    if (afterEnd > ui.txtSetID_1->x())
        covered << QStringLiteral("\"修改为\" ends at %1 under the box at %2")
                       .arg(afterEnd)
                       .arg(ui.txtSetID_1->x());
    return covered;
}

// Stands in for the desktop: the font a platform theme hands Qt at start.
void setDesktopFont(const DesktopRow& row) {
    QFont desktop(QString::fromLatin1(row.family));
    desktop.setPointSizeF(row.points);
    QApplication::setFont(desktop);
    if (row.classFonts) {
        for (const char* cls : {"QPushButton", "QLabel", "QComboLineEdit", "QGroupBox"})
            QApplication::setFont(desktop, cls);
    }
}

// What a press of one of the query buttons can change, in words.
QStringList observed(WindowFixture& f, qsizetype bytesOnLine) {
    frmMain& w = f.w();
    return {
        QStringLiteral("line: ") + QString::fromLatin1(f.device.read(bytesOnLine).toHex(' ')),
        QStringLiteral("polling: %1 every %2 ms").arg(w.Timer2.ticking()).arg(w.Timer2.interval()),
        QStringLiteral("counters: %1 %2")
            .arg(f.ui().lblCounter->text(), f.ui().lblErrCounter->text()),
        QStringLiteral("sent: ") + f.txtCommand(),
        QStringLiteral("lamp: %1").arg(static_cast<int>(w.lamp->front())),
        QStringLiteral("boxes: ") + f.messages.texts().join(u'|')};
}

} // namespace

class TestDesktop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void captionsFit_data();
    void captionsFit();
    void captionFontIgnoresDesktopSize();
    void messageBoxOkIsChinese();
    void longPathsWrapInTheBox_data();
    void longPathsWrapInTheBox();
    void contextMenuIsChinese_data();
    void contextMenuIsChinese();
    void keysPressTheButtons_data();
    void keysPressTheButtons();
    void longReplyReadable();
};

// Also run with fontconfig hiding fonts-noto-cjk, where another CJK face
// (fonts-wqy-microhei) must stand in, and with Qt scaling the window by a
// fractional factor, where text and boxes are rounded to device pixels.
void TestDesktop::initTestCase() {
    const QStringList families = QFontDatabase::families();
    const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
    if (!scale.isEmpty())
        QCOMPARE(qApp->devicePixelRatio(), scale.toDouble());
    if (qEnvironmentVariableIsSet("FONTCONFIG_FILE")) {
        QVERIFY2(!families.contains(QLatin1String("Noto Sans CJK SC")),
                 "fonts-noto-cjk not hidden");
        QVERIFY2(families.contains(QLatin1String("WenQuanYi Micro Hei")),
                 "fonts-wqy-microhei is missing: scripts/install-deps --test");
    }
    qInfo("caption face: %s",
          qPrintable(
              CaptionFont(QApplication::font(), families).families().join(QLatin1String(", "))));
}

void TestDesktop::captionsFit_data() {
    QTest::addColumn<int>("row");
    for (int i = 0; i < static_cast<int>(std::size(Desktops)); ++i)
        QTest::newRow(Desktops[i].name) << i;
}

// Through the real window after start-up, with the values a reply leaves.
void TestDesktop::captionsFit() {
    QFETCH(int, row);
    const DesktopRow& d = Desktops[row];
    setDesktopFont(d);
    PrepareApplication("test");

    WindowFixture f(false);
    f.w().txtValue[0]->setText(QStringLiteral("655.35"));
    f.w().show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.w()));
    const QStringList clipped = clippedCaptions(f.w()) + coveredWords(f.ui());
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1String("; "))));
}

// A bigger desktop font changes nothing: the window's text scales with the
// layout, by Qt's scale factor, not by the desktop's point size.
void TestDesktop::captionFontIgnoresDesktopSize() {
    const QStringList families = QFontDatabase::families();
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPointSize(8);
    QFont large = small;
    large.setPointSize(16);
    const QFont a = CaptionFont(small, families);
    const QFont b = CaptionFont(large, families);
    QCOMPARE(a.pixelSize(), b.pixelSize());
    QCOMPARE(a.families(), b.families());
    QVERIFY(a.pixelSize() > 0);
}

// The tool's own message box: OK in Qt's Chinese.
void TestDesktop::messageBoxOkIsChinese() {
    PrepareApplication("test");
    QWidget parent;
    BoxMessenger messenger(&parent);
    QString okText;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        okText = box->button(QMessageBox::Ok)->text();
        box->accept();
    });
    messenger.show(Message{QStringLiteral("起始地址不正确"), QString(), false, QString()});
    QCOMPARE(okText, QStringLiteral("确定"));
}

// A 10 KB device path (KT5830_COMn may name anything) in a box: the box
// stays on the screen and every line of its text is there to read, the
// path's beginning and end among them.
void TestDesktop::longPathsWrapInTheBox_data() {
    QTest::addColumn<QString>("where");
    QTest::newRow("the open failure's reason") << "detail";
    QTest::newRow("a message") << "text";
    QTest::newRow("a failure of the history's windows") << "history";
}

void TestDesktop::longPathsWrapInTheBox() {
    QFETCH(QString, where);
    PrepareApplication("test");
    const QString path =
        QStringLiteral("/dev/serial/by-id/") + QString(10240, u'x') + QStringLiteral("-port0");
    const QString reason =
        QStringLiteral("找不到设备 %1。请检查串口线或 USB 转换器是否已插好。").arg(path);
    QWidget parent;
    parent.setWindowTitle(QStringLiteral("通信记录"));
    QMessageBox* box = nullptr;
    QStringList problems;
    const auto look = [&] {
        const QRect screen = box->screen()->availableGeometry();
        if (!screen.contains(box->frameGeometry()))
            problems << QStringLiteral("box %1x%2 off a screen of %3x%4")
                            .arg(box->width())
                            .arg(box->height())
                            .arg(screen.width())
                            .arg(screen.height());
        QString shown;
        for (const QLabel* label : box->findChildren<QLabel*>()) {
            if (label->text().isEmpty() || !label->isVisible())
                continue;
            shown += label->text();
            // Wrapped, its longest word must fit the width and its lines the height.
            const bool wraps = label->wordWrap();
            const int width = wraps ? label->minimumSizeHint().width() : label->sizeHint().width();
            const int height =
                wraps ? label->heightForWidth(label->width()) : label->sizeHint().height();
            if (width > label->width() || height > label->height())
                problems << QStringLiteral("%1 cut: %2x%3 needs %4x%5")
                                .arg(label->objectName())
                                .arg(label->width())
                                .arg(label->height())
                                .arg(width)
                                .arg(height);
        }
        shown.remove(QChar(0x200B));
        if (!shown.contains(QStringLiteral("找不到设备 /dev/serial/by-id/xxx")) ||
            !shown.contains(QStringLiteral("xxx-port0。请检查串口线")))
            problems << QStringLiteral("the path's ends are not shown");
    };
    if (where == u"history") {
        ShowFailure(&parent, reason, QStringLiteral("failed"));
        box = parent.findChild<QMessageBox*>(QStringLiteral("failed"));
        QVERIFY(box);
        QVERIFY(QTest::qWaitForWindowExposed(box));
        look();
        box->accept();
    } else {
        BoxMessenger messenger(&parent);
        QTimer::singleShot(0, [&] {
            box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            look();
            box->accept();
        });
        messenger.show(where == u"detail" ? Message{QStringLiteral("串口已打开或被占用！"),
                                                    QStringLiteral("出错提示"), true, reason}
                                          : Message{reason, QString(), false, QString()});
        QVERIFY(box);
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
}

void TestDesktop::contextMenuIsChinese_data() {
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("chinese");
    QTest::newRow("undo") << "&Undo"
                          << "撤消(&U)";
    QTest::newRow("copy") << "&Copy"
                          << "复制(&C)";
    QTest::newRow("paste") << "&Paste"
                           << "粘贴(&P)";
    QTest::newRow("select all") << "Select All"
                                << "全选";
}

// The text boxes' context menu, as Qt builds it for each of them.
void TestDesktop::contextMenuIsChinese() {
    QFETCH(QString, english);
    QFETCH(QString, chinese);
    PrepareApplication("test");
    WindowFixture f(false);
    std::unique_ptr<QMenu> menu(f.ui().txtStartID->createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << action->text().section(QLatin1Char('\t'), 0, 0);
    QVERIFY2(texts.contains(chinese), qPrintable(texts.join(QLatin1String(", "))));
    QVERIFY(!texts.contains(english));
}

void TestDesktop::keysPressTheButtons_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("polling");
    QTest::addColumn<int>("bytesOnLine");
    QTest::newRow("F5 单次, in 功能码") << "comDoOnce"
                                        << "单次" << int(Qt::Key_F5) << "txtFunID" << false << 8;
    QTest::newRow("F5 单次, in the port list")
        << "comDoOnce"
        << "单次" << int(Qt::Key_F5) << "Combo1" << false << 8;
    QTest::newRow("F6 循环, in 定时时长")
        << "cmdOneM"
        << "循环" << int(Qt::Key_F6) << "txtTimerSet" << false << 0;
    QTest::newRow("F7 停止, polling") << "cmdStopOnce"
                                      << "停止" << int(Qt::Key_F7) << "txtStationID" << true << 0;
    QTest::newRow("Esc 停止, polling")
        << "cmdStopOnce"
        << "停止" << int(Qt::Key_Escape) << "txtStartID" << true << 0;
    QTest::newRow("Esc 停止, in the received bytes")
        << "cmdStopOnce"
        << "停止" << int(Qt::Key_Escape) << "txtState" << true << 0;
    QTest::newRow("Esc 停止, in the baud list")
        << "cmdStopOnce"
        << "停止" << int(Qt::Key_Escape) << "Combo2" << true << 0;
}

// A key does what a click on its button does, from whichever box has the
// focus, and leaves the caption as it was; the tooltip names the key.
void TestDesktop::keysPressTheButtons() {
    QFETCH(QString, button);
    QFETCH(QString, caption);
    QFETCH(int, key);
    QFETCH(QString, focus);
    QFETCH(bool, polling);
    QFETCH(int, bytesOnLine);
    PrepareApplication("test");

    QStringList before, clicked, keyed;
    for (bool byKey : {false, true}) {
        WindowFixture f;
        f.ui().txtTimerSet->setText(QStringLiteral("60000")); // no tick while the test looks
        f.w().show();
        QApplication::setActiveWindow(&f.w());
        QVERIFY(QTest::qWaitForWindowActive(&f.w()));
        if (polling)
            QTest::mouseClick(f.ui().cmdOneM, Qt::LeftButton);
        auto* pressed = f.w().findChild<QPushButton*>(button);
        auto* focused = f.w().findChild<QWidget*>(focus);
        QVERIFY(pressed && focused);
        focused->setFocus();
        QCOMPARE(QApplication::focusWidget(), focused);
        before = observed(f, 0);

        if (byKey)
            QTest::keyClick(focused, static_cast<Qt::Key>(key));
        else
            QTest::mouseClick(pressed, Qt::LeftButton);
        (byKey ? keyed : clicked) = observed(f, bytesOnLine);

        QCOMPARE(pressed->text(), caption);
        const QString keyName = QKeySequence(key).toString(QKeySequence::NativeText);
        QVERIFY2(pressed->toolTip().contains(keyName), qPrintable(pressed->toolTip()));
    }
    QVERIFY2(clicked != before, qPrintable(clicked.join(QLatin1String("; "))));
    QCOMPARE(keyed, clicked);
}

// An eight-register reply, 21 bytes, in the fixed received-bytes box: every
// byte is either seen in the box or read in its tooltip.
void TestDesktop::longReplyReadable() {
    PrepareApplication("test");
    WindowFixture f;
    f.w().show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.w()));
    f.ui().txtDataLength->setText(QStringLiteral("8"));
    QCOMPARE(f.query(), Hex("01 03 00 00 00 08 44 0C"));
    const QByteArray reply = Hex("01 03 10 09 C4 00 64 00 1E 00 00 25 80 00 01 00 02 FF FF D7 0F");
    f.device.write(reply);
    QTRY_COMPARE(f.txtState(), receivedText(reply));

    QPlainTextEdit* box = f.ui().txtState;
    const QStringList tipBytes = box->toolTip().split(u' ', Qt::SkipEmptyParts);
    QStringList unreadable;
    int seen = 0;
    for (int i = 0; i < reply.size(); ++i) {
        // " XX" per byte: the cursor before and after its two digits.
        QTextCursor start(box->document());
        start.setPosition(3 * i + 1);
        QTextCursor end(box->document());
        end.setPosition(3 * i + 3);
        const QRect inBox = box->viewport()->rect();
        const bool inView =
            inBox.contains(box->cursorRect(start)) && inBox.contains(box->cursorRect(end));
        seen += inView;
        const QString byte = QString::fromLatin1(reply.mid(i, 1).toHex().toUpper());
        if (!inView && tipBytes.value(i) != byte)
            unreadable << QStringLiteral("byte %1 (%2)").arg(i + 1).arg(byte);
    }
    qInfo("%d of %d bytes seen in the box", seen, int(reply.size()));
    QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QLatin1String(", "))));
}

QTEST_MAIN(TestDesktop)
#include "test_desktop.moc"
