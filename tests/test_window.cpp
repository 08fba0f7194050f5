// SPDX-License-Identifier: GPL-3.0-or-later
// The window as built and start-up: every control where the form puts it,
// the default texts and lists, the lamps, the focus order, and COM1 opened
// at 9600 8N1 (or silently not, when there is no COM1).

#include "support/WindowFixture.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QPushButton>
#include <QtTest>

namespace {

// One expected control. layout_data() makes one test row from each entry, and layout() looks the
// widget up by name and compares the other fields with it.
struct ControlRow {
    const char* name;
    const char* kind;
    int x, y, w, h;   // twips, relative to the container
    const char* text; // caption or initial text before start-up; nullptr: not checked
    bool hidden;
    // The control's own flag only. A control inside a disabled container stays false here, and
    // layout() works out the inherited state itself.
    bool disabled;
};

// Transcribed from the window's layout tables.
const ControlRow Controls[] = {
    {"Frame5", "QGroupBox", 120, 120, 2415, 6615, "串口设置", false, false},
    {"Label3", "QLabel", 360, 240, 1092, 252, "串口号", false, false},
    {"Combo1", "QComboBox", 1080, 240, 855, 300, nullptr, false, false},
    {"Label5_2", "QLabel", 360, 600, 612, 252, "波特率", false, false},
    {"Combo2", "QComboBox", 1080, 600, 855, 300, nullptr, false, false},
    {"Label5_0", "QLabel", 360, 960, 612, 252, "校验位", false, false},
    {"Combo3", "QComboBox", 1080, 960, 855, 300, nullptr, false, false},
    {"Label5_1", "QLabel", 360, 1320, 612, 252, "数据位", false, false},
    {"Combo4", "QComboBox", 1080, 1320, 855, 300, nullptr, false, false},
    {"Label5_3", "QLabel", 360, 1680, 612, 252, "停止位", false, false},
    {"Combo5", "QComboBox", 1080, 1680, 855, 300, nullptr, false, false},
    {"imgNotConnected", "QLabel", 360, 0, 225, 240, nullptr, false, false},
    {"ImgYellow", "QLabel", 360, 0, 240, 240, nullptr, false, false},
    {"imgConnected", "QLabel", 360, 0, 240, 240, nullptr, false, false},
    {"cmdCom", "QPushButton", 120, 2520, 975, 375, "打开串口", false, false},
    {"Command1", "QPushButton", 1320, 2520, 975, 375, "关闭串口", false, false},
    {"Label7", "QLabel", 120, 3000, 1335, 255, "串口发送数据", false, false},
    {"txtCommand", "QPlainTextEdit", 120, 3360, 2175, 435, "", false, false},
    {"Label1_0", "QLabel", 120, 3840, 1335, 255, "串口接收数据", false, false},
    {"txtState", "QPlainTextEdit", 120, 4080, 2175, 495, "", false, false},
    {"Label1_1", "QLabel", 120, 4680, 1935, 255, "成功接收/循环 计数", false, false},
    {"lblErrCounter", "QLabel", 120, 5040, 975, 255, "0", false, false},
    {"lblCounter", "QLabel", 1320, 5040, 975, 255, "0", false, false},
    {"Label1_2", "QLabel", 120, 5400, 1935, 255, "适用产品型号", false, false},
    {"Label1_3", "QLabel", 120, 5640, 2055, 255, "KT5830", false, false},
    {"Label1_4", "QLabel", 120, 5880, 1575, 255, "KT7940", false, false},
    {"Frame10", "QGroupBox", 2640, 120, 6375, 735, "MODBUS设置", false, false},
    {"Label8_0", "QLabel", 120, 360, 855, 255, "设备地址", false, false},
    {"txtStationID", "QLineEdit", 840, 360, 495, 270, "2", false, false},
    {"Label8_3", "QLabel", 1560, 360, 855, 255, "功 能 码", false, false},
    {"txtFunID", "QLineEdit", 2280, 360, 495, 270, "3", false, false},
    {"Label8_1", "QLabel", 2880, 360, 855, 255, "超始地址", false, false},
    {"txtStartID", "QLineEdit", 3600, 360, 495, 270, "0", false, false},
    {"Label8_2", "QLabel", 4320, 360, 735, 255, "数据长度", false, false},
    {"txtDataLength", "QLineEdit", 5040, 360, 495, 270, "8", false, false},
    {"Frame12", "QGroupBox", 2640, 960, 6375, 1215, "设备地址修改操作", false, true},
    {"Label2_7", "QLabel", 240, 390, 1815, 255, "将地址      修改为  ", false, false},
    {"txtSetID_0", "QLineEdit", 840, 360, 435, 270, "1", false, false},
    {"txtSetID_1", "QLineEdit", 1920, 360, 555, 270, "1", false, false},
    {"cmdChangeID", "QPushButton", 2760, 240, 1215, 375, "执行", false, true},
    {"cmdReadAdd", "QPushButton", 4560, 240, 1215, 375, "读地址", false, false},
    {"Label2_13", "QLabel", 240, 840, 5895, 255,
     "RV52及RV67系列通过产品内部拔码开关修改地址，软件修改仅限RV41系列", false, true},
    {"Frame3", "QGroupBox", 2640, 2280, 6375, 4455, "数据及参数查询", false, false},
    {"lblDanWei_2", "QLabel", 240, 360, 1395, 300, "温度值", false, false},
    {"txtValue_0", "QLineEdit", 1680, 360, 1000, 270, "0", false, false},
    {"lblDanWei_0", "QLabel", 2760, 360, 855, 255, "lx", false, false},
    {"lblDanWei_1", "QLabel", 240, 720, 1395, 300, "阀值", false, false},
    {"txtValue_1", "QLineEdit", 1680, 720, 1000, 270, "0", false, false},
    {"lblDanWei_3", "QLabel", 2760, 720, 615, 255, "lx", false, false},
    {"Label2_5", "QLabel", 4080, 720, 2175, 255, "值范围为：0到1024", false, false},
    {"lblDanWei_6", "QLabel", 240, 1080, 1395, 300, "延时值", false, false},
    {"txtValue_2", "QLineEdit", 1680, 1080, 1000, 270, "0", false, false},
    {"cmdSet_0", "QPushButton", 3120, 1080, 855, 275, "设置", true, false},
    {"Label2_4", "QLabel", 4080, 1080, 2175, 255, "值范围为：0到1024", false, false},
    {"lblDanWei_5", "QLabel", 240, 1440, 1395, 300, "湿度误差校准", true, false},
    {"txtValue_3", "QLineEdit", 1680, 1440, 1000, 270, "0", true, false},
    {"cmdSet_1", "QPushButton", 3120, 1440, 855, 275, "设置", true, false},
    {"Label2_1", "QLabel", 4080, 1440, 2175, 255, "值范围为：-10.00到10.00", true, false},
    {"lblDanWei_7", "QLabel", 240, 1800, 1395, 300, "波特率", true, false},
    {"txtValue_4", "QLineEdit", 1680, 1800, 1000, 270, "0", true, false},
    {"cmdSet_2", "QPushButton", 3120, 1800, 855, 275, "设置", true, false},
    {"Label2_3", "QLabel", 4080, 1800, 2175, 255, "值:2400,4800,9600,19200", true, false},
    {"lblDanWei_12", "QLabel", 240, 2160, 1395, 300, "温度误差校准", true, false},
    {"txtValue_5", "QLineEdit", 1680, 2160, 1000, 270, "0", true, false},
    {"cmdSet_3", "QPushButton", 3120, 2160, 855, 275, "设置", true, false},
    {"Label2_2", "QLabel", 4080, 2160, 2055, 255, "值范围为：1，2，4，8", true, false},
    {"lblDanWei_9", "QLabel", 240, 2520, 1395, 300, "湿度误差校准", true, false},
    {"txtValue_6", "QLineEdit", 1680, 2520, 1000, 270, "0", true, false},
    {"cmdSet_4", "QPushButton", 3120, 2520, 855, 275, "设置", true, false},
    {"Label2_6", "QLabel", 4080, 2520, 2175, 255, "值范围为：4000-4095", true, false},
    {"lblDanWei_11", "QLabel", 240, 2880, 1395, 300, "DA输出最小值", true, false},
    {"txtValue_7", "QLineEdit", 1680, 2880, 1000, 270, "0", true, false},
    {"cmdSet_5", "QPushButton", 3120, 2880, 855, 275, "设置", true, false},
    {"Label2_0", "QLabel", 4080, 2880, 2055, 255, "值范围为：750-9000", true, false},
    {"Label8_4", "QLabel", 240, 3840, 1215, 255, "定时时长(ms)", false, false},
    {"txtTimerSet", "QLineEdit", 1560, 3840, 615, 270, "1000", false, false},
    {"comDoOnce", "QPushButton", 2880, 3720, 975, 375, "单次", false, false},
    {"cmdOneM", "QPushButton", 4020, 3720, 975, 375, "循环", false, false},
    {"cmdStopOnce", "QPushButton", 5160, 3720, 855, 375, "停止", false, false},
    {"Line1_0", "SlantLine", 1080, 5040, 120, 240, nullptr, false, false},
};

// Rules, from one end to the other on the same row: one pixel thick.
struct RuleRow {
    // The object name that rules() searches for, also used as the label of the test row.
    const char* name;
    int x1, y, x2; // twips, relative to the container
};

// Line2 runs from 120 to 6120 twips at height 3480, so rules() expects it at x 8, y 232, 400
// pixels wide and 1 high.
const RuleRow Rules[] = {
    {"Line2", 120, 3480, 6120},
};

// Fifteen twips make one pixel. Dividing by 15.0 and rounding matters for sizes that are no
// multiple of 15: 252 twips give 16.8 and so 17 pixels, where integer division would give 16.
int px(int twips) {
    return static_cast<int>(std::lround(twips / 15.0));
}

// Reads the visible text of whichever control kind it is given, so that one comparison in layout()
// serves the whole table. The casts are tried in turn and the first that fits answers.
QString textOf(QWidget* w) {
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* b = qobject_cast<QPushButton*>(w))
        return b->text();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title();
    if (auto* p = qobject_cast<QPlainTextEdit*>(w))
        return p->toPlainText();
    // Other kinds, such as combo boxes and SlantLine, end here with an empty string. Their table
    // rows carry nullptr as text, so layout() does not ask for it. A new kind of control with a
    // caption needs its own branch above.
    return {};
}

// Collects the entries in list order, so comparing the result with a QStringList checks number,
// order and wording at once.
QStringList items(const QComboBox* combo) {
    QStringList all;
    for (int i = 0; i < combo->count(); ++i)
        all << combo->itemText(i);
    return all;
}

} // namespace

// The cases fall into two groups. layout, rules and windowFrame build a bare frmMain and see what
// the form stores; the others go through WindowFixture and see the window after start-up. Each
// case, and each table row, builds its own window, so no state passes from one to the next and
// their order does not matter.
class TestWindow : public QObject {
    Q_OBJECT
private slots:
    void layout_data();
    void layout();
    void rules_data();
    void rules();
    void windowFrame();
    void listsAndTexts();
    void lampsAndColours();
    void focusOrder();
    void startupOpensCom1();
    void startupWithoutCom1();
};

// Passes the index rather than the entry itself: an int needs no metatype declaration to travel
// through QFETCH, and the control's name as row label shows which one failed.
void TestWindow::layout_data() {
    QTest::addColumn<int>("row");
    for (int i = 0; i < static_cast<int>(std::size(Controls)); ++i)
        QTest::newRow(Controls[i].name) << i;
}

// Built without start-up, so every text is the one the form stores.
void TestWindow::layout() {
    QFETCH(int, row);
    const ControlRow& c = Controls[row];
    // Declared before the window, which is given its address, so that it is destroyed after the
    // window.
    RecordingMessenger messages;
    frmMain window(nullptr, &messages);
    // Needed for the isHidden() check below: a child widget counts as hidden until its parent is
    // first shown, unless it was shown on its own.
    window.show();

    auto* w = window.findChild<QWidget*>(QString::fromLatin1(c.name));
    // The checks below use the pointer, so a name that is not found has to end the case here.
    QVERIFY2(w, c.name);
    // Goes by class name through the meta-object, so the table can name the kind as a string. A
    // subclass of the named kind passes too.
    QVERIFY2(w->inherits(c.kind), w->metaObject()->className());
    // geometry() is relative to the parent widget, which is why the table's positions are relative
    // to the container. Frame5, for example, must be at 8, 8 and measure 161 by 441 pixels.
    QCOMPARE(w->geometry(), QRect(px(c.x), px(c.y), px(c.w), px(c.h)));
    if (c.text)
        QCOMPARE(textOf(w), QString::fromUtf8(c.text));
    // isHidden() tells whether this widget itself is hidden, whatever its parents are, which is
    // what the table records.
    QCOMPARE(w->isHidden(), c.hidden);
    // isEnabled() is also false inside a disabled parent. cmdReadAdd has disabled as false, yet it
    // sits in Frame12, so false is expected. Frame12 is not its own ancestor and is judged by its
    // own flag.
    QCOMPARE(w->isEnabled(), !c.disabled && !window.ui.Frame12->isAncestorOf(w));
}

void TestWindow::rules_data() {
    QTest::addColumn<int>("row");
    for (int i = 0; i < static_cast<int>(std::size(Rules)); ++i)
        QTest::newRow(Rules[i].name) << i;
}

void TestWindow::rules() {
    QFETCH(int, row);
    const RuleRow& r = Rules[row];
    RecordingMessenger messages;
    frmMain window(nullptr, &messages);
    window.show();

    auto* line = window.findChild<QFrame*>(QString::fromLatin1(r.name));
    QVERIFY2(line, r.name);
    QCOMPARE(line->frameShape(), QFrame::HLine);
    // The width is converted from the difference of the ends, not taken as the difference of two
    // rounded positions. The height is in pixels already and does not go through px().
    QCOMPARE(line->geometry(), QRect(px(r.x1), px(r.y), px(r.x2 - r.x1), 1));
    QVERIFY(!line->isHidden());
}

void TestWindow::windowFrame() {
    RecordingMessenger messages;
    frmMain window(nullptr, &messages);
    QCOMPARE(window.windowTitle(), QStringLiteral("KT5830灯路控制器工具软件"));
    // 9105 by 6810 twips come to 607 by 454 pixels.
    QCOMPARE(window.size(), QSize(px(9105), px(6810)));
    const Qt::WindowFlags flags = window.windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QCOMPARE(window.palette().color(QPalette::Window), QColor(224, 224, 224));
    const QList<QSize> iconSizes = window.windowIcon().availableSizes();
    // The icon must offer each of these exact sizes; the last one is not square. A failure prints
    // the width that is missing.
    for (QSize size : {QSize(16, 16), QSize(24, 24), QSize(32, 32), QSize(48, 48), QSize(240, 229)})
        QVERIFY2(iconSizes.contains(size), qPrintable(QString::number(size.width())));
    // Resizing leaves the controls where they are.
    window.show();
    // Taken after show(), so that anything the first showing moves is already in place. The new
    // size is larger than the built one in both directions.
    const QRect before = window.ui.cmdStopOnce->geometry();
    window.resize(900, 700);
    QCOMPARE(window.ui.cmdStopOnce->geometry(), before);
}

// Here start-up has run, so some texts differ from the layout table: txtStationID goes from 2 to 1
// and txtDataLength from 8 to 5, while txtFunID, txtStartID and txtTimerSet keep their stored
// values.
void TestWindow::listsAndTexts() {
    WindowFixture f;
    auto& ui = f.ui();
    QStringList ports;
    for (int i = 1; i <= 25; ++i)
        ports << QStringLiteral("COM%1").arg(i);
    QCOMPARE(items(ui.Combo1), ports);
    QCOMPARE(items(ui.Combo2), QStringList({"2400", "4800", "9600", "19200"}));
    QCOMPARE(items(ui.Combo3), QStringList({"无校验"}));
    QCOMPARE(items(ui.Combo4), QStringList({"8"}));
    QCOMPARE(items(ui.Combo5), QStringList({"1"}));
    QCOMPARE(ui.Combo1->currentText(), QStringLiteral("COM1"));
    // Index 2 is the third entry, 9600, the same baud that startupOpensCom1() finds on the line.
    QCOMPARE(ui.Combo2->currentIndex(), 2);
    QCOMPARE(ui.txtStationID->text(), QStringLiteral("1"));
    QCOMPARE(ui.txtDataLength->text(), QStringLiteral("5"));
    QCOMPARE(ui.txtStartID->text(), QStringLiteral("0"));
    QCOMPARE(ui.txtFunID->text(), QStringLiteral("3"));
    QCOMPARE(ui.txtTimerSet->text(), QStringLiteral("1000"));
    QCOMPARE(ui.lblCounter->text(), QStringLiteral("0"));
    QCOMPARE(ui.lblErrCounter->text(), QStringLiteral("0"));
    for (QLineEdit* box : f.w().txtValue)
        QCOMPARE(box->text(), QStringLiteral("0"));
    // Start-up must not put up any message.
    QVERIFY(f.messages.shown.isEmpty());
    // Each port entry says which device it is.
    QVERIFY(ui.Combo1->itemData(0, Qt::ToolTipRole).toString().contains(f.device.path()));
    // Index 24 is COM25, the last entry: it must have a tooltip as well, whatever that says.
    QVERIFY(!ui.Combo1->itemData(24, Qt::ToolTipRole).toString().isEmpty());
    // The control arrays index the form's widgets.
    QCOMPARE(f.w().txtValue[7], ui.txtValue_7);
    QCOMPARE(f.w().cmdSet[5], ui.cmdSet_5);
    QCOMPARE(f.w().txtSetID[1], ui.txtSetID_1);
}

void TestWindow::lampsAndColours() {
    WindowFixture f;
    auto& ui = f.ui();
    // The lamp shows Connected straight after start-up; startupWithoutCom1() expects the same with
    // no port open.
    QCOMPARE(f.w().lamp->front(), Lamp::Connected);
    // Green is the last child of the picture box: drawn on top.
    QCOMPARE(ui.Picture2->children().last(), ui.imgConnected);
    for (QLabel* img : {ui.imgConnected, ui.ImgYellow, ui.imgNotConnected}) {
        QCOMPARE(img->toolTip(), QStringLiteral("数据采集通讯状态指示"));
        QVERIFY(img->hasScaledContents());
    }
    // The pictures are checked by single pixels: one inside the lamp for its colour and the corner
    // for its background.
    const QImage green = ui.imgConnected->pixmap().toImage();
    const QImage yellow = ui.ImgYellow->pixmap().toImage();
    const QImage red = ui.imgNotConnected->pixmap().toImage();
    QCOMPARE(green.size(), QSize(16, 16));
    QCOMPARE(green.pixelColor(8, 8), QColor(40, 250, 2));
    QCOMPARE(yellow.pixelColor(8, 8), QColor(250, 238, 2));
    QCOMPARE(red.pixelColor(10, 10), QColor(255, 0, 0));
    // The green picture has an opaque corner in the same grey that windowFrame() expects of the
    // window, while the red one has a transparent corner.
    QCOMPARE(green.pixelColor(0, 0), QColor(224, 224, 224));
    QCOMPARE(red.pixelColor(0, 0).alpha(), 0);

    // Bringing a lamp to the front must reorder the children of Picture2, since the last child is
    // painted over its siblings. All three pictures stay in place throughout.
    f.w().lamp->bringToFront(Lamp::NotConnected);
    QCOMPARE(ui.Picture2->children().last(), ui.imgNotConnected);
    f.w().lamp->bringToFront(Lamp::Yellow);
    QCOMPARE(ui.Picture2->children().last(), ui.ImgYellow);

    for (QLabel* l : {ui.Label1_2, ui.lblDanWei_0, ui.lblDanWei_3, ui.Label2_5, ui.Label2_4}) {
        // A style sheet's colours reach the palette only when the widget is polished, which
        // otherwise may wait until it is first shown. Without this call the palette could still
        // hold the default colour.
        l->ensurePolished();
        QCOMPARE(l->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    }
    QCOMPARE(ui.lblDanWei_0->font().family(), QStringLiteral("PMingLiU-ExtB"));
    QCOMPARE(ui.lblDanWei_0->font().pointSizeF(), 10.5);
    QCOMPARE(ui.lblErrCounter->alignment(), Qt::AlignCenter);
    QCOMPARE(ui.txtStationID->alignment(), Qt::AlignCenter);
    QCOMPARE(ui.txtValue_0->alignment(), Qt::AlignCenter);
}

void TestWindow::focusOrder() {
    WindowFixture f;
    f.w().show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.w()));
    // The focus chain is a ring, so the list may begin anywhere, but it has to begin with the
    // widget the walk starts from. The controls in the disabled Frame12 and the hidden rows are
    // absent because Tab skips them.
    const QStringList expected = {
        "txtFunID", "txtDataLength", "txtStartID", "txtStationID", "Combo5",      "Combo4",
        "Combo3",   "txtState",      "txtCommand", "Picture2",     "Combo2",      "cmdCom",
        "Combo1",   "txtValue_2",    "txtValue_1", "txtValue_0",   "txtTimerSet", "comDoOnce",
        "cmdOneM",  "cmdStopOnce",   "Command1"};
    // Walk the chain the way Tab does: only visible, enabled widgets that take Tab.
    QStringList order;
    // The starting widget is recorded without being tested. The inner loop then moves on at least
    // one step and stops at the next widget Tab would reach, or back at the start. Widgets with a
    // focus proxy and Qt's internal children, named qt_, are passed over. The limit of 60 names
    // ends the walk should it never return to the start.
    QWidget* w = f.ui().txtFunID;
    do {
        order << w->objectName();
        do {
            w = w->nextInFocusChain();
        } while (w != f.ui().txtFunID &&
                 !(w->isVisibleTo(&f.w()) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
                   !w->focusProxy() && !w->objectName().startsWith(QLatin1String("qt_"))));
    } while (w != f.ui().txtFunID && order.size() < 60);
    QCOMPARE(order, expected);
}

// Checks the opened port from three sides: the session's state, the comm control's own settings,
// and the terminal attributes read back from the device.
void TestWindow::startupOpensCom1() {
    WindowFixture f;
    const SessionState& s = f.w().state;
    QCOMPARE(s.CommNum, 1);
    QCOMPARE(f.w().session.baud(), 9600);
    QVERIFY(s.PortReady);
    QCOMPARE(s.RecvMode, 0);
    QVERIFY(f.w().MSComm1.portOpen());
    QCOMPARE(SettingsText(f.w().MSComm1.settings()), QStringLiteral("9600,N,8,1"));
    QCOMPARE(f.w().MSComm1.rThreshold(), 1);
    QVERIFY(!f.w().Timer2.ticking());

    const termios t = f.device.lineSettings();
    QCOMPARE(cfgetospeed(&t), speed_t(B9600));
    QCOMPARE(cfgetispeed(&t), speed_t(B9600));
    // CSIZE is a mask of several bits, so the masked value is compared with CS8. PARENB and CSTOPB
    // are single bits: zero means no parity and one stop bit. The casts give both sides of
    // QCOMPARE the same type.
    QCOMPARE(t.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(t.c_cflag & PARENB, tcflag_t(0));
    QCOMPARE(t.c_cflag & CSTOPB, tcflag_t(0));

    // A reply before any command: counted and shown, not decoded.
    f.reply(Hex("01 03 04 09 C4 00 64 B9 B9"));
    // Each byte is shown as a space and two hex digits, hence the leading space.
    QCOMPARE(f.txtState(), QStringLiteral(" 01 03 04 09 C4 00 64 B9 B9"));
    // The reply carries the registers 09 C4 and 00 64, which are 2500 and 100, but the value box
    // must stay at 0. Only lblErrCounter moves, from 0 to 1: despite its name it counts a received
    // reply here.
    QCOMPARE(f.ui().txtValue_0->text(), QStringLiteral("0"));
    QCOMPARE(f.ui().lblErrCounter->text(), QStringLiteral("1"));
}

void TestWindow::startupWithoutCom1() {
    // The false argument sets the fixture up without a COM1 device.
    WindowFixture f(false);
    const SessionState& s = f.w().state;
    QVERIFY(f.messages.shown.isEmpty());
    // PortReady is true although portOpen() below is false, so PortReady alone does not tell
    // whether the port is open. The port number, baud and lamp are also the same as after a
    // successful opening.
    QVERIFY(s.PortReady);
    QCOMPARE(s.CommNum, 1);
    QCOMPARE(f.w().session.baud(), 9600);
    QCOMPARE(f.ui().Combo1->currentText(), QStringLiteral("COM1"));
    QCOMPARE(f.w().lamp->front(), Lamp::Connected);
    QVERIFY(!f.w().MSComm1.portOpen());
}

// Creates the QApplication that widgets need and runs the private slots. The moc file is included
// after it because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestWindow)
#include "test_window.moc"
