// SPDX-License-Identifier: GPL-3.0-or-later
// The parameter write ("设置") and the address commands ("读地址", "执行")
// through the real window and a pseudo-terminal: a few frames on the line and
// messages (the steps' whole tables are in test_commands), the closed port,
// and the address that the replies bring back. The buttons are hidden or
// disabled in the window, so the tests fire their handlers directly.

#include "support/WindowFixture.h"

#include <QtTest>

namespace {

// What fire() presses. The closed-port and reply tables keep these in an int column, and the tests
// cast them back before use.
enum Command { ParameterWrite, AddressRead, AddressChange };

// What the tool put onto the line: a whole frame, and anything after it.
QByteArray wire(WindowFixture& f) {
    // The wait for the rest is what catches a second request or a stray byte: read(8) alone would
    // return the expected eight bytes and the extra ones would go unnoticed.
    const QByteArray frame = f.device.read(8);
    return frame + f.device.settle();
}

// Marks what a command must set, so that a refused one can be seen to keep it.
void prime(WindowFixture& f) {
    // The values differ from what a sent command leaves behind: mode 1 against 5 or 6, length and
    // threshold 15 against 6, a yellow lamp against Connected. So one preparation serves both
    // checks, a command that forgets a field and a refusal that changes one. Call it after the
    // input boxes are filled and just before the handler.
    f.ui().txtCommand->setPlainText(QStringLiteral("previous"));
    f.ui().txtState->setPlainText(QStringLiteral("previous"));
    f.w().state.SendHex = QStringLiteral("previous");
    f.w().state.RecvMode = 1;
    f.w().state.RecvLength = 15;
    f.w().MSComm1.setRThreshold(15);
    f.w().lamp->bringToFront(Lamp::Yellow);
}

// Checks an accepted command after prime(): the frame is on the line once with nothing behind it,
// both hex copies show it, the old reply text is gone and the receive threshold is 6. RecvLength
// is left to the caller. A failed comparison returns from this helper, not from the test that
// called it.
void verifySent(WindowFixture& f, const QByteArray& frame, int mode) {
    QCOMPARE(f.messages.texts(), QStringList());
    QCOMPARE(wire(f), frame);
    QCOMPARE(f.txtCommand(), sentText(frame));
    QCOMPARE(f.w().state.SendHex, sentText(frame));
    QCOMPARE(f.txtState(), QString());
    QCOMPARE(f.w().state.RecvMode, mode);
    QCOMPARE(f.w().MSComm1.rThreshold(), 6);
    QVERIFY(f.w().lamp->front() == Lamp::Connected);
}

// Checks that a refusal left alone what prime() set. SendHex is passed in because it is the
// exception: an address change that fails its range test has already emptied it, while one that
// fails the number test has not.
void verifyRefused(WindowFixture& f, const QString& message, const QString& sendHex) {
    // This comparison must come first: it returns unless exactly one message was shown, so
    // shown[0] exists below.
    QCOMPARE(f.messages.texts(), QStringList{message});
    QVERIFY(f.messages.shown[0].caption.isEmpty()); // the application's title
    QVERIFY(!f.messages.shown[0].warning);
    QCOMPARE(f.device.settle(), QByteArray());
    QCOMPARE(f.txtCommand(), QStringLiteral("previous"));
    QCOMPARE(f.txtState(), QStringLiteral("previous"));
    QCOMPARE(f.w().state.SendHex, sendHex);
    QCOMPARE(f.w().state.RecvMode, 1);
    QCOMPARE(f.w().state.RecvLength, 15);
    QCOMPARE(f.w().MSComm1.rThreshold(), 15);
    QVERIFY(f.w().lamp->front() == Lamp::Yellow);
}

// Inputs for one command of each kind: 10 as the delay setting, a change of
// address 1 to 5.
void typeInputs(WindowFixture& f) {
    f.w().txtValue[2]->setText(QStringLiteral("10"));
    f.w().txtSetID[0]->setText(QStringLiteral("1"));
    f.w().txtSetID[1]->setText(QStringLiteral("5"));
}

// The parameter write and the address change read the input boxes, so typeInputs() has to come
// first; the address read does not depend on them.
void fire(frmMain& w, Command command) {
    switch (command) {
    case ParameterWrite:
        w.cmdSet_Click(0);
        break;
    case AddressRead:
        w.cmdReadAdd_Click();
        break;
    case AddressChange:
        w.cmdChangeID_Click();
        break;
    }
}

// Every value box holds letters except the one the button reads, so reading
// the wrong box shows up as a message.
void typeSetting(WindowFixture& f, int row, const QString& text) {
    for (QLineEdit* box : f.w().txtValue)
        box->setText(QStringLiteral("abc"));
    // The settings start at the third box, so row 0 reads txtValue[2] and row 5 reads txtValue[7].
    // This has to follow the loop, which would otherwise overwrite the text with letters.
    f.w().txtValue[row + 2]->setText(text);
    f.ui().txtStationID->setText(QStringLiteral("7")); // not used: settings go to 250
}

} // namespace

class TestSettingsCommands : public QObject {
    Q_OBJECT
private slots:
    void parameterFrames_data();
    void parameterFrames();
    void parameterMessages_data();
    void parameterMessages();
    void addressRead_data();
    void addressRead();
    void addressChange_data();
    void addressChange();
    void closedPort_data();
    void closedPort();
    void replies_data();
    void replies();
};

// In each frame FA is station 250, 06 writes one register, 0A and twice the row number name the
// register, the next two bytes are the value, high byte first, and the last two are the CRC. Row 2
// thus gives 0A 04, and 19200 gives 4B 00.
void TestSettingsCommands::parameterFrames_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("frame");
    auto row = [](const char* name, int i, const char* text, const char* frame) {
        QTest::newRow(name) << i << QString::fromUtf8(text) << Hex(frame);
    };
    row("0: 10", 0, "10", "FA 06 0A 00 03 E8 9F 27");
    // 0.125 * 100 = 12.5 lies halfway between 12 and 13 and must go out as 12, 00 0C; rounding
    // halves up would send 00 0D.
    row("0: 0.125 scales to 12.5, ties to even", 0, "0.125", "FA 06 0A 00 00 0C 9F 9C");
    row("2: 19200", 2, "19200", "FA 06 0A 04 4B 00 E8 A8");
    // A negative value travels as 16-bit two's complement, and this row is not scaled, so -1
    // becomes FF FF.
    row("5: -1", 5, "-1", "FA 06 0A 0A FF FF BE 2B");
}

void TestSettingsCommands::parameterFrames() {
    QFETCH(int, row);
    QFETCH(QString, text);
    QFETCH(QByteArray, frame);
    WindowFixture f;
    typeSetting(f, row, text);
    prime(f);
    f.w().cmdSet_Click(row);
    verifySent(f, frame, 6);
}

void TestSettingsCommands::parameterMessages_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    const QString letters = QStringLiteral("你输入的值有误，请输入0-9的数据，不能含字母！");
    const QString tenths = QStringLiteral("你输入的值有误，正确的值范围为-10到10!");
    const QString baud = QStringLiteral("你输入的值有误，正确的值范围为2400,4800,9600或19200!");
    const QString register16 = QStringLiteral("你输入的值有误，超出寄存器的取值范围!");
    auto row = [](const char* name, int i, const char* text, const QString& message) {
        QTest::newRow(name) << i << QString::fromUtf8(text) << message;
    };
    row("0: letters", 0, "abc", letters);
    row("0: 10.5", 0, "10.5", tenths);
    row("2: 1200", 2, "1200", baud);
    // One more than a 16-bit register can hold: the largest value is 65535, and 65536 would wrap
    // to 0.
    row("3: 65536", 3, "65536", register16);
}

void TestSettingsCommands::parameterMessages() {
    QFETCH(int, row);
    QFETCH(QString, text);
    QFETCH(QString, message);
    WindowFixture f;
    typeSetting(f, row, text);
    prime(f);
    f.w().cmdSet_Click(row);
    verifyRefused(f, message, QStringLiteral("previous"));
}

void TestSettingsCommands::addressRead_data() {
    QTest::addColumn<bool>("scribble");
    QTest::newRow("boxes as after start-up") << false;
    QTest::newRow("boxes holding anything") << true;
}

void TestSettingsCommands::addressRead() {
    QFETCH(bool, scribble);
    WindowFixture f;
    // The request always asks station 250 for one register at 0, so letters or an address out of
    // range in the boxes must change neither the frame nor bring up a message.
    if (scribble) {
        f.w().txtSetID[0]->setText(QStringLiteral("abc"));
        f.w().txtSetID[1]->setText(QStringLiteral("300"));
        f.ui().txtStationID->setText(QStringLiteral("x"));
    }
    prime(f);
    f.w().cmdReadAdd_Click();
    verifySent(f, Hex("FA 03 00 00 00 01 91 81"), 6);
}

void TestSettingsCommands::addressChange_data() {
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("frame"); // empty: refused with the message
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("sendHexEmptied"); // a refusal after the numeric tests
    // The last column has no effect in these rows, as the test looks at it just when the frame is
    // empty.
    auto sent = [](const char* name, const char* current, const char* target, const char* frame) {
        QTest::newRow(name) << QString::fromUtf8(current) << QString::fromUtf8(target) << Hex(frame)
                            << QString() << true;
    };
    auto refused = [](const char* name, const char* current, const char* target,
                      const char* message, bool sendHexEmptied) {
        QTest::newRow(name) << QString::fromUtf8(current) << QString::fromUtf8(target)
                            << QByteArray() << QString::fromUtf8(message) << sendHexEmptied;
    };
    sent("1 to 2", "1", "2", "01 06 0B 00 00 02 0A 2F");
    // The frame goes to the current address, FF here, and carries the new one as the value for
    // register 0B 00. 255 is accepted as a current address, while a new one may not exceed 250.
    sent("current 255 to 1", "255", "1", "FF 06 0B 00 00 01 5F F0");
    // Both boxes are wrong and the message is about the current address, so that box is tested
    // first.
    refused("letters in both", "a", "b", "你输入的原设备地址格式有误!", false);
    // 0 passes the number test of the current address, and the letters in the other box are
    // reported before its range is looked at.
    refused("current 0, new letters", "0", "b", "你输入的目标设备地址格式有误!", false);
    refused("new 251", "1", "251", "请指定正确的设备地址，正确值范围为1-250!", true);
    refused("current 256", "256", "1", "请指定正确的原设备地址，正确值范围为1-255!", true);
}

void TestSettingsCommands::addressChange() {
    QFETCH(QString, current);
    QFETCH(QString, target);
    QFETCH(QByteArray, frame);
    QFETCH(QString, message);
    QFETCH(bool, sendHexEmptied);
    WindowFixture f;
    f.w().txtSetID[0]->setText(current);
    f.w().txtSetID[1]->setText(target);
    prime(f);
    f.w().cmdChangeID_Click();
    if (frame.isEmpty()) {
        verifyRefused(f, message, sendHexEmptied ? QString() : QStringLiteral("previous"));
        return;
    }
    verifySent(f, frame, 5);
    QCOMPARE(f.w().state.RecvLength, 6);
}

void TestSettingsCommands::closedPort_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("mode");
    QTest::newRow("parameter write") << int(ParameterWrite) << Hex("FA 06 0A 00 03 E8 9F 27") << 6;
    QTest::newRow("address read") << int(AddressRead) << Hex("FA 03 00 00 00 01 91 81") << 6;
    QTest::newRow("address change") << int(AddressChange) << Hex("01 06 0B 00 00 05 4B ED") << 5;
}

// The request still shows, the reply is still awaited; only the lamp tells.
void TestSettingsCommands::closedPort() {
    QFETCH(int, command);
    QFETCH(QByteArray, frame);
    QFETCH(int, mode);
    WindowFixture f;
    f.w().Command1_Click();
    // Stops here if the click left the port open, as the later checks would then run against a
    // live line.
    QVERIFY(!f.w().MSComm1.portOpen());
    f.messages.clear();
    typeInputs(f);
    prime(f);
    fire(f.w(), static_cast<Command>(command));
    QCOMPARE(f.messages.texts(), QStringList());
    QCOMPARE(f.device.settle(), QByteArray());
    QCOMPARE(f.txtCommand(), sentText(frame));
    QCOMPARE(f.w().state.RecvMode, mode);
    QCOMPARE(f.w().MSComm1.rThreshold(), 6);
    QVERIFY(f.w().lamp->front() == Lamp::NotConnected);
}

void TestSettingsCommands::replies_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("address");
    QTest::newRow("address read, the answering station")
        << int(AddressRead) << Hex("07 03 02 00 07 71 86") << QStringLiteral("7");
    QTest::newRow("parameter write, the answering station")
        << int(ParameterWrite) << Hex("FA 06 0A 00 03 E8 9F 27") << QStringLiteral("250");
    // The reply's first byte is still the old address 1; the expected 5 comes from the value bytes
    // 00 05.
    QTest::newRow("address change, the new address echoed")
        << int(AddressChange) << Hex("01 06 0B 00 00 05 4B ED") << QStringLiteral("5");
}

void TestSettingsCommands::replies() {
    QFETCH(int, command);
    QFETCH(QByteArray, reply);
    QFETCH(QString, address);
    WindowFixture f;
    typeInputs(f);
    fire(f.w(), static_cast<Command>(command));
    // Takes the request off the line and proves that it was sent before the reply is played.
    QCOMPARE(f.device.read(8).size(), 8);
    // Hides the lamp the command may have set, so that Connected at the end can be credited to the
    // reply.
    f.w().lamp->bringToFront(Lamp::Yellow);

    f.reply(reply);
    // The box shows a space before each byte, while toHex(' ') puts one just between bytes; hence
    // the extra space in front.
    QCOMPARE(f.txtState(), u' ' + QString::fromLatin1(reply.toHex(' ').toUpper()));
    QCOMPARE(f.w().txtSetID[0]->text(), address);
    QCOMPARE(f.ui().txtStationID->text(), address);
    QCOMPARE(f.w().txtValue[2]->text(), QStringLiteral("10")); // value boxes untouched
    QVERIFY(f.w().lamp->front() == Lamp::Connected);
}

QTEST_MAIN(TestSettingsCommands)
#include "test_settings_commands.moc"
