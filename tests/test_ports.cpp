// The port list, the baud list and the open and close buttons, with their
// lamps and messages, against pseudo-terminals.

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
};

void TestPorts::reselectingTheOpenPortReopensIt() {
    WindowFixture f;
    QVERIFY(f.w().MSComm1.portOpen());
    f.device.write(Hex("AA BB")); // dropped by the close
    QTest::qWait(30);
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
    f.query();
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
    QCOMPARE(f.w().state.CommRate, rate.toInt());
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
    QCOMPARE(f.w().state.CommRate, 9600);
}

QTEST_MAIN(TestPorts)
#include "test_ports.moc"
