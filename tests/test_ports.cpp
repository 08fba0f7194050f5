// SPDX-License-Identifier: GPL-3.0-or-later
// The port list, the baud list and the open and close buttons, with their
// lamps and messages, against pseudo-terminals.

#include "support/FakePorts.h"
#include "support/WindowFixture.h"

#include <QComboBox>
#include <QtTest>

namespace {

void selectPort(WindowFixture& f, int index) {
    f.ui().Combo1->setCurrentIndex(index);
    f.w().Combo1_Click();
}

void selectBaud(WindowFixture& f, const QString& rate) {
    f.ui().Combo2->setCurrentIndex(f.ui().Combo2->findText(rate));
    f.w().Combo2_Click();
}

speed_t speedOf(const Pty& device) {
    const termios t = device.lineSettings();
    return cfgetospeed(&t);
}

} // namespace

class TestPorts : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { qunsetenv("KT5830_COM2"); }
    void reselectingTheOpenPortReopensIt();
    void selectingAMissingPortClosesSilently();
    void selectingASecondDevice();
    void noSelection();
    void baudRate_data();
    void baudRate();
    void openButton();
    void openButtonFailure();
    void closeButton();
    void typingSelectsNothing();
    void adapterPluggedInWhileRunning();
    void portsAreLookedAtWhenNeeded();
};

void TestPorts::reselectingTheOpenPortReopensIt() {
    WindowFixture f;
    QVERIFY(f.w().MSComm1.portOpen());
    f.arrive(Hex("AA BB")); // dropped by the close
    f.w().state.PortReady = false;
    selectPort(f, 0);
    QVERIFY(f.w().MSComm1.portOpen());
    QCOMPARE(f.w().state.CommNum, 1);
    QVERIFY(f.w().state.PortReady);
    QCOMPARE(f.w().MSComm1.rThreshold(), 1);
    QCOMPARE(f.w().lamp->front(), Lamp::Connected);
    QVERIFY(f.messages.shown.isEmpty());
}

void TestPorts::selectingAMissingPortClosesSilently() {
    WindowFixture f;
    qputenv("KT5830_COM2", "/dev/kt5830-none");
    f.w().lamp->bringToFront(Lamp::Yellow);
    f.w().state.PortReady = false;
    selectPort(f, 1);
    QVERIFY(!f.w().MSComm1.portOpen());
    QCOMPARE(f.w().state.CommNum, 2);
    QVERIFY(f.w().state.PortReady);
    QCOMPARE(f.w().lamp->front(), Lamp::Yellow);
    QVERIFY(f.messages.shown.isEmpty());
}

void TestPorts::selectingASecondDevice() {
    WindowFixture f;
    Pty second;
    qputenv("KT5830_COM2", second.path().toLocal8Bit());
    selectPort(f, 1);
    QCOMPARE(f.w().state.CommNum, 2);
    QVERIFY(f.w().MSComm1.portOpen());
    f.w().comDoOnce_Click();
    QCOMPARE(second.read(8), Hex("01 03 00 00 00 05 85 C9"));
    QVERIFY(f.device.readNow().isEmpty());
}

void TestPorts::noSelection() {
    WindowFixture f;
    f.ui().Combo1->setCurrentIndex(-1);
    f.w().Combo1_Click();
    QCOMPARE(f.messages.texts(), QStringList{"请选择端口"});
    QCOMPARE(f.messages.shown[0].caption, QString());
    QVERIFY(!f.messages.shown[0].warning);
    QVERIFY(!f.w().MSComm1.portOpen());
}

void TestPorts::baudRate_data() {
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<uint>("speed");
    QTest::newRow("open, 19200") << true << "19200" << uint(B19200);
    QTest::newRow("open, 2400") << true << "2400" << uint(B2400);
    QTest::newRow("closed, 4800") << false << "4800" << uint(B4800);
}

void TestPorts::baudRate() {
    QFETCH(bool, open);
    QFETCH(QString, rate);
    QFETCH(uint, speed);
    WindowFixture f;
    if (!open)
        f.w().Command1_Click();
    f.w().lamp->bringToFront(Lamp::Yellow);
    selectBaud(f, rate);
    QCOMPARE(f.w().session.baud(), rate.toInt());
    QCOMPARE(SettingsText(f.w().MSComm1.settings()), rate + ",N,8,1");
    QCOMPARE(f.w().MSComm1.portOpen(), open);
    QCOMPARE(f.w().lamp->front(), Lamp::Yellow);
    if (!open)
        f.w().cmdCom_Click(); // the new rate takes effect at the next opening
    QCOMPARE(uint(speedOf(f.device)), speed);
}

void TestPorts::openButton() {
    WindowFixture f;
    f.w().lamp->bringToFront(Lamp::NotConnected);
    f.w().state.PortReady = false;
    f.w().cmdCom_Click(); // open: closes and reopens
    QVERIFY(f.w().MSComm1.portOpen());
    QCOMPARE(f.w().lamp->front(), Lamp::Connected);
    QVERIFY(!f.w().state.PortReady);
    f.w().Command1_Click();
    f.w().cmdCom_Click(); // closed: opens
    QVERIFY(f.w().MSComm1.portOpen());
    QCOMPARE(f.w().lamp->front(), Lamp::Connected);
    QVERIFY(f.messages.shown.isEmpty());
    // The receive settings made earlier stay in force.
    QCOMPARE(f.w().MSComm1.rThreshold(), 1);
}

void TestPorts::openButtonFailure() {
    WindowFixture f;
    qputenv("KT5830_COM2", "/dev/kt5830-none");
    selectPort(f, 1);
    QCOMPARE(f.w().lamp->front(), Lamp::Connected);
    Lamp lampWhileOpen = Lamp::Connected;
    f.messages.whileOpen = [&] { lampWhileOpen = f.w().lamp->front(); };
    f.w().cmdCom_Click();
    QCOMPARE(f.messages.shown.size(), 1);
    const Message& m = f.messages.shown[0];
    QCOMPARE(m.text, QStringLiteral("串口已打开或被占用！"));
    QCOMPARE(m.caption, QStringLiteral("出错提示"));
    QVERIFY(m.warning);
    QVERIFY2(m.detail.contains("/dev/kt5830-none"), qPrintable(m.detail));
    QCOMPARE(lampWhileOpen, Lamp::NotConnected);
    QCOMPARE(f.w().lamp->front(), Lamp::NotConnected);
    QVERIFY(f.w().state.PortReady);
}

void TestPorts::closeButton() {
    WindowFixture f;
    f.w().Command1_Click();
    QVERIFY(!f.w().MSComm1.portOpen());
    QCOMPARE(f.w().lamp->front(), Lamp::NotConnected);
    QVERIFY(f.w().state.PortReady);
    f.w().lamp->bringToFront(Lamp::Connected);
    f.w().Command1_Click(); // already closed: only the lamp
    QCOMPARE(f.w().lamp->front(), Lamp::NotConnected);
    QVERIFY(f.messages.shown.isEmpty());
}

// Typing into a list's text field and pressing Enter selects nothing.
void TestPorts::typingSelectsNothing() {
    WindowFixture f;
    qputenv("KT5830_COM2", "/dev/kt5830-none");
    f.w().show();
    QComboBox* combo = f.ui().Combo1;
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo->lineEdit(), "COM2");
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    QCOMPARE(combo->count(), 25);
    QCOMPARE(f.w().state.CommNum, 1);
    QVERIFY(f.w().MSComm1.portOpen());
    QTest::keyClicks(f.ui().Combo2->lineEdit(), "1");
    QTest::keyClick(f.ui().Combo2->lineEdit(), Qt::Key_Return);
    QCOMPARE(f.ui().Combo2->count(), 4);
    QCOMPARE(f.w().session.baud(), 9600);
}

// An adapter plugged in while the tool runs: the list, when opened, names it
// in its tooltip under the next free number and it can be selected; the
// port already open keeps its number, and so does the adapter when it is
// unplugged and plugged in again.
void TestPorts::adapterPluggedInWhileRunning() {
    FakePorts ports;
    Pty builtIn, first, plugged;
    const QString firstId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0";
    const QString pluggedId =
        "/dev/serial/by-id/usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_0001-if00-port0";
    ports.add(SystemPort{.name = "ttyS0", .path = builtIn.path()});
    ports.add(SystemPort{.name = "ttyUSB1",
                         .path = first.path(),
                         .product = "FT232R USB UART",
                         .manufacturer = "FTDI",
                         .serialNumber = "A10K1234",
                         .byId = firstId,
                         .usb = true});
    WindowFixture f;
    f.w().show();
    selectPort(f, 1);
    QVERIFY(f.w().MSComm1.portOpen());

    // It sorts before the open one, but takes the next number.
    const SystemPort adapter{.name = "ttyUSB0",
                             .path = plugged.path(),
                             .product = "CP2102 USB to UART Bridge Controller",
                             .manufacturer = "Silicon Labs",
                             .serialNumber = "0001",
                             .byId = pluggedId,
                             .usb = true};
    ports.add(adapter);
    QComboBox* list = f.ui().Combo1;
    const auto tip = [list](int index) {
        return list->itemData(index, Qt::ToolTipRole).toString();
    };
    list->showPopup();
    list->hidePopup();
    QCOMPARE(tip(1), "COM2：" + first.path() +
                         " — USB 转串口，制造商 FTDI，型号 FT232R USB UART，序列号 A10K1234，" +
                         firstId);
    QCOMPARE(tip(2), "COM3：" + plugged.path() +
                         " — USB 转串口，制造商 Silicon Labs，型号 CP2102 USB to UART Bridge "
                         "Controller，序列号 0001，" +
                         pluggedId);
    QCOMPARE(tip(3), QStringLiteral("COM4：没有对应的串口设备"));
    QCOMPARE(f.w().MSComm1.commPort(), 2);
    f.w().comDoOnce_Click();
    QCOMPARE(first.read(8), Hex("01 03 00 00 00 05 85 C9"));

    selectPort(f, 2);
    QVERIFY2(f.w().MSComm1.portOpen(), qPrintable(f.w().MSComm1.lastError()));
    f.w().comDoOnce_Click();
    QCOMPARE(plugged.read(8), Hex("01 03 00 00 00 05 85 C9"));

    // Unplugged, then back under the same by-id name: the same number.
    f.w().Command1_Click();
    ports.remove(plugged.path());
    list->showPopup();
    list->hidePopup();
    QCOMPARE(tip(2), QStringLiteral("COM3：没有对应的串口设备"));
    plugged.reopen();
    SystemPort back = adapter;
    back.path = plugged.path();
    ports.add(back);
    list->showPopup();
    list->hidePopup();
    QVERIFY2(tip(2).startsWith("COM3：" + plugged.path() + " — "), qPrintable(tip(2)));
    QVERIFY(tip(1).startsWith("COM2：" + first.path() + " — "));
}

// Start-up with COM1 named by its variable looks at none of the system's
// ports: the tooltips look when first read (all of them from one look) and
// at each opening of the list, a selection marks them to be read again, and
// a port the system numbers is found for its open.
void TestPorts::portsAreLookedAtWhenNeeded() {
    Pty second;
    int looks = 0;
    SetPortSource([&] {
        ++looks;
        // The first is COM1's number, which the variable names instead.
        return QList<SystemPort>{SystemPort{.name = "ttyS0", .path = "/dev/kt5830-none"},
                                 SystemPort{.name = "ttyS1", .path = second.path()}};
    });
    {
        WindowFixture f;
        f.w().show();
        QVERIFY(f.w().MSComm1.portOpen());
        QCOMPARE(looks, 0);
        QComboBox* list = f.ui().Combo1;
        const auto tip = [list](int index) {
            return list->itemData(index, Qt::ToolTipRole).toString();
        };
        QCOMPARE(tip(1), "COM2：" + second.path());
        QCOMPARE(tip(2), QStringLiteral("COM3：没有对应的串口设备"));
        QCOMPARE(looks, 1);
        list->showPopup();
        list->hidePopup();
        QCOMPARE(looks, 2);
        QVERIFY(tip(0).contains(f.device.path()));
        QCOMPARE(looks, 2);

        selectPort(f, 0); // COM1 again, named by its variable
        QVERIFY(f.w().MSComm1.portOpen());
        QCOMPARE(looks, 2);
        QCOMPARE(tip(1), "COM2：" + second.path());
        QCOMPARE(looks, 3);

        selectPort(f, 1); // COM2: the system's first port
        QVERIFY2(f.w().MSComm1.portOpen(), qPrintable(f.w().MSComm1.lastError()));
        QCOMPARE(looks, 4);
        f.w().comDoOnce_Click();
        QCOMPARE(second.read(8), Hex("01 03 00 00 00 05 85 C9"));
    }
    SetPortSource({});
}

QTEST_MAIN(TestPorts)
#include "test_ports.moc"
