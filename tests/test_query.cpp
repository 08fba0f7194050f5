// SPDX-License-Identifier: GPL-3.0-or-later
// The register query ("单次") through the real window, with a pseudo-terminal
// playing the device: frames on the line byte for byte and the input tests'
// messages (the step's whole table is in test_commands), the request counter and the hold-back, the
// closed port, and the replies the device writes back landing in the value boxes.

#include "support/WindowFixture.h"

#include <QInputMethodEvent>
#include <QtTest>

namespace {

// Types text into a box the way an input method does: one committed string.
void commitText(QLineEdit* box, const QString& text) {
    // setInputs has already put the same text in the box, and a commit is inserted at the cursor,
    // so without the clear the address would stand there twice.
    box->clear();
    QInputMethodEvent commit;
    commit.setCommitString(text);
    // sendEvent delivers before it returns, so the event can live on the stack and the caller can
    // read the box at once.
    QCoreApplication::sendEvent(box, &commit);
}

// setText does not consult a validator, so letters or 1e400 reach the query step just as the row
// gives them.
void setInputs(WindowFixture& f, const QString& station, const QString& function,
               const QString& start, const QString& count) {
    f.ui().txtStationID->setText(station);
    f.ui().txtFunID->setText(function);
    f.ui().txtStartID->setText(start);
    f.ui().txtDataLength->setText(count);
}

// Texts in the order of txtValue, so element k belongs to box k and one comparison with a row's
// list covers all the boxes.
QStringList valueTexts(WindowFixture& f) {
    QStringList texts;
    for (QLineEdit* box : f.w().txtValue)
        texts << box->text();
    return texts;
}

// Works on a copy of the palette, and setColor without a group sets the active, inactive and
// disabled colours alike, so focus makes no difference to the later colour checks.
void setTextColour(QLineEdit* box, const QColor& colour) {
    QPalette palette = box->palette();
    palette.setColor(QPalette::Text, colour);
    box->setPalette(palette);
}

// Whether the box, as painted, shows any red text.
bool paintsRed(QLineEdit* box) {
    // Reads the rendered pixels, because the palette alone only tells which colour was asked for,
    // not which one was drawn.
    const QImage image = box->grab().toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Pure red (255, 0, 0) passes, while black fails on red and white fails on green. A
            // half-blended glyph edge on white, about (255, 128, 128), fails too, so at least one
            // nearly solid pixel is needed.
            if (c.red() > 180 && c.green() < 90 && c.blue() < 90)
                return true;
        }
    }
    return false;
}

// The answer of a device to a query for five registers (15 bytes): 2500, 100, 30, 5, 7.
const char* const FiveRegisters = "01 03 0A 09 C4 00 64 00 1E 00 05 00 07 4A 5B";
// The request made from the start-up texts: address 1, function 3, start 0 and count 5 as two
// bytes each with the high byte first, then the two CRC bytes.
const char* const StartupFrame = "01 03 00 00 00 05 85 C9";

// Hex yields a QByteArray, so the inner call goes to the overload that takes bytes and not back to
// this one.
QString sentText(const char* hex) {
    return sentText(Hex(hex));
}
QString receivedText(const char* hex) {
    return receivedText(Hex(hex));
}

} // namespace

// Qt Test calls each _data slot once to fill a table, then runs the slot of the same name for each
// row. Each run builds its own WindowFixture, so counters, lamp and port settings do not carry
// over from one row to the next.
class TestQuery : public QObject {
    Q_OBJECT
private slots:
    void frameOnTheLine_data();
    void frameOnTheLine();
    void failedTestSendsNothing_data();
    void failedTestSendsNothing();
    void holdBack_data();
    void holdBack();
    void closedPort();
    void staleInputDropped();
    void replyLandsInBoxes_data();
    void replyLandsInBoxes();
    void splitReply_data();
    void splitReply();
};

void TestQuery::frameOnTheLine_data() {
    QTest::addColumn<QString>("station");
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("count");
    QTest::addColumn<bool>("typedWithInputMethod"); // the device address
    QTest::addColumn<QString>("frame");
    // The length of the expected answer: 3 bytes of address, function and byte count, 2 for each
    // register and 2 of CRC. Five registers give 3 + 10 + 2 = 15, eight give 21.
    QTest::addColumn<int>("threshold");

    // Values must be streamed in the order of the columns above, so typed goes in fifth although
    // it is the last parameter. The inputs are read as UTF-8 because one row holds full-width
    // digits.
    const auto row = [](const char* name, const char* station, const char* function,
                        const char* start, const char* count, const char* frame, int threshold,
                        bool typed = false) {
        QTest::newRow(name) << QString::fromUtf8(station) << QString::fromUtf8(function)
                            << QString::fromUtf8(start) << QString::fromUtf8(count) << typed
                            << QString::fromLatin1(frame) << threshold;
    };
    row("start-up texts", "1", "3", "0", "5", StartupFrame, 15);
    row("eight registers", "1", "3", "0", "8", "01 03 00 00 00 08 44 0C", 21);
    // A count of 0 passes the input tests and is sent; the threshold is then 5 + 2 × 0 = 5.
    row("no registers", "1", "3", "0", "0", "01 03 00 00 00 00 45 CA", 5);
    // The function byte of the frame is 04: 3.5 is rounded, where cutting off the fraction would
    // give 03.
    row("function 3.5 to even 4", "1", "3.5", "0", "5", "01 04 00 00 00 05 30 09", 15);
    // The full-width digits read as 10, which is the 0A at the head of the frame.
    row("full-width address from an input method", "１０", "3", "0", "5", "0A 03 00 00 00 05 84 B2",
        15, true);
}

// Sends one query from the row's texts and checks both the bytes on the line and the state left
// for receiving the answer.
void TestQuery::frameOnTheLine() {
    QFETCH(QString, station);
    QFETCH(QString, function);
    QFETCH(QString, start);
    QFETCH(QString, count);
    QFETCH(bool, typedWithInputMethod);
    QFETCH(QString, frame);
    QFETCH(int, threshold);

    WindowFixture f;
    setInputs(f, station, function, start, count);
    if (typedWithInputMethod) {
        commitText(f.ui().txtStationID, station);
        // The box must still hold the full-width digits here, so that turning them into a number
        // is left to the query step.
        QCOMPARE(f.ui().txtStationID->text(), station);
    }
    const QByteArray bytes = Hex(frame.toLatin1().constData());

    QCOMPARE(f.query(), bytes);
    QVERIFY(f.messages.shown.isEmpty());
    QCOMPARE(f.txtCommand(), sentText(frame.toLatin1().constData()));
    // Eight bytes shown with three characters each.
    QCOMPARE(f.txtCommand().size(), 24);
    // The port holds back its receive event until this many bytes have come in, so a wrong value
    // would split a reply or leave it waiting.
    QCOMPARE(f.w().MSComm1.rThreshold(), threshold);
    QCOMPARE(f.w().state.RecvLength, threshold);
    QCOMPARE(f.w().state.RecvMode, 1);
    // Yellow while an answer is awaited; the reply turns the lamp back to Connected, as
    // failedTestSendsNothing checks.
    QCOMPARE(f.w().lamp->front(), Lamp::Yellow);
    QCOMPARE(f.ui().lblCounter->text(), QStringLiteral("1"));
    QCOMPARE(f.device.settle(), QByteArray()); // one frame, nothing more
}

// Only the first failing test reports, so the rows with several bad boxes fix the order: the
// address comes before all the others, and the count before the start.
void TestQuery::failedTestSendsNothing_data() {
    QTest::addColumn<QString>("station");
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("message");

    const auto row = [](const char* name, const char* station, const char* function,
                        const char* start, const char* count, const char* message) {
        QTest::newRow(name) << QString::fromUtf8(station) << QString::fromUtf8(function)
                            << QString::fromUtf8(start) << QString::fromUtf8(count)
                            << QString::fromUtf8(message);
    };
    row("letters in every box", "a", "b", "c", "d", "你输入的设备地址格式有误!");
    row("function letters", "1", "x", "0", "5", "你输入的功能码格式有误!");
    row("count and start letters: count first", "1", "3", "x", "y", "你输入的数据长度格式有误!");
    row("start letters", "1", "3", "x", "5", "你输入的起始地址格式有误!");
    row("nine registers", "1", "3", "0", "9", "你输入的数据长度格式有误,正确的值应该为1-8!");
    // 1e400 is beyond the range of a double, yet it must be reported as out of range and not as
    // badly formed.
    row("1e400 registers", "1", "3", "0", "1e400", "你输入的数据长度格式有误,正确的值应该为1-8!");
    // 255 is the largest value a byte holds, so 300 is refused with the same message as letters.
    row("address 300 does not fit a byte", "300", "3", "0", "5", "你输入的设备地址格式有误!");
    // The frame has two bytes for the start, but the input test still stops at 255.
    row("start 256 does not fit a byte", "1", "3", "256", "5", "你输入的起始地址格式有误!");
}

void TestQuery::failedTestSendsNothing() {
    QFETCH(QString, station);
    QFETCH(QString, function);
    QFETCH(QString, start);
    QFETCH(QString, count);
    QFETCH(QString, message);

    // One query answered, so every field shows something a failed run could disturb.
    WindowFixture f;
    // Leaves the request counter at 1, the threshold at 15 and text in both frame fields, so that
    // a change made by the rejected query would show.
    QCOMPARE(f.query(), Hex(StartupFrame));
    f.reply(Hex(FiveRegisters));
    const QString counter = f.ui().lblCounter->text();
    const QString events = f.ui().lblErrCounter->text();
    const QString received = f.txtState();
    const QString sent = f.txtCommand();
    const int threshold = f.w().MSComm1.rThreshold();
    QCOMPARE(f.w().lamp->front(), Lamp::Connected);

    setInputs(f, station, function, start, count);
    f.w().comDoOnce_Click();

    QCOMPARE(f.messages.texts(), QStringList{message});
    QVERIFY(f.messages.shown.first().caption.isEmpty()); // the application title
    QVERIFY(!f.messages.shown.first().warning);
    QCOMPARE(f.device.settle(), QByteArray());
    QVERIFY(f.w().state.SendHex.isEmpty());
    // A rejected query is not counted and does not empty the received text, unlike one that is
    // held back or meets a closed port, so the input tests must come before both steps.
    QCOMPARE(f.ui().lblCounter->text(), counter);
    QCOMPARE(f.ui().lblErrCounter->text(), events);
    QCOMPARE(f.txtState(), received);
    QCOMPARE(f.txtCommand(), sent);
    QCOMPARE(f.w().lamp->front(), Lamp::Connected);
    QCOMPARE(f.w().MSComm1.rThreshold(), threshold);
    QCOMPARE(f.w().state.RecvMode, 1);
}

// The click first adds one to the requests and then holds back only if the events exceed the new
// count. With 3 requests the count becomes 4: 5 events are held back, 4 are sent. With 4 requests
// it becomes 5, and 5 events are sent.
void TestQuery::holdBack_data() {
    QTest::addColumn<QString>("events");   // lblErrCounter before the click
    QTest::addColumn<QString>("requests"); // lblCounter before the click
    QTest::addColumn<bool>("sends");

    QTest::newRow("5 events, 3 requests: held back") << "5"
                                                     << "3" << false;
    QTest::newRow("4 events, 3 requests: sent") << "4"
                                                << "3" << true;
    QTest::newRow("5 events, 4 requests: sent, compared after counting") << "5"
                                                                         << "4" << true;
}

void TestQuery::holdBack() {
    QFETCH(QString, events);
    QFETCH(QString, requests);
    QFETCH(bool, sends);

    WindowFixture f;
    // setCounters takes the requests first, the reverse of the column order.
    f.setCounters(requests, events);
    // Both fields get known text, because they differ in what happens next: the received text is
    // emptied either way, while the sent text changes only if a frame goes out.
    f.ui().txtState->setPlainText(QStringLiteral(" 01 03"));
    f.ui().txtCommand->setPlainText(QStringLiteral("previous"));

    f.w().comDoOnce_Click();

    // The request is counted even when it is held back, so repeated clicks let the count catch up
    // with the events.
    QCOMPARE(f.ui().lblCounter->text(), QString::number(requests.toInt() + 1));
    QCOMPARE(f.ui().lblErrCounter->text(), events);
    QVERIFY(f.messages.shown.isEmpty());
    QCOMPARE(f.txtState(), QString());
    if (sends) {
        QCOMPARE(f.device.read(8), Hex(StartupFrame));
        QCOMPARE(f.txtCommand(), sentText(StartupFrame));
        QCOMPARE(f.w().lamp->front(), Lamp::Yellow);
    } else {
        QCOMPARE(f.device.settle(), QByteArray());
        QCOMPARE(f.txtCommand(), QStringLiteral("previous"));
        QCOMPARE(f.w().lamp->front(), Lamp::Connected);
        // Still the value from before any query; sending would have set it to 1, as frameOnTheLine
        // checks.
        QCOMPARE(f.w().state.RecvMode, 0);
    }
}

// A query on a closed port is refused only after it has been counted, and the lamp and PortReady
// change only after the message box. The state is therefore sampled twice, during the box and
// after the click.
void TestQuery::closedPort() {
    WindowFixture f;
    QCOMPARE(f.query(), Hex(StartupFrame));
    f.reply(Hex(FiveRegisters));
    f.w().Command1_Click();
    QVERIFY(!f.w().MSComm1.portOpen());
    // Back to green, so the red that follows is the query's own.
    f.w().lamp->bringToFront(Lamp::Connected);
    // Closing the port leaves PortReady true, so the false checked at the end comes from the
    // query.
    QVERIFY(f.w().state.PortReady);

    // The lamp and portReady start out opposite to what is expected, so the checks cannot pass on
    // values the callback never wrote.
    struct {
        bool called = false;
        Lamp lamp = Lamp::NotConnected;
        bool portReady = false;
        QString counter, received;
    } whileOpen;
    // Runs inside the click below, while the message counts as open. It captures locals by
    // reference, which is fine because they outlive that click.
    f.messages.whileOpen = [&] {
        whileOpen.called = true;
        whileOpen.lamp = f.w().lamp->front();
        whileOpen.portReady = f.w().state.PortReady;
        whileOpen.counter = f.ui().lblCounter->text();
        whileOpen.received = f.txtState();
    };

    f.w().comDoOnce_Click();

    QCOMPARE(f.messages.texts(),
             QStringList{QStringLiteral("打开串口出错，请确定串口是否已被占用")});
    QVERIFY(f.messages.shown.first().caption.isEmpty());
    QVERIFY(!f.messages.shown.first().warning);
    // Counted and emptied before the box; red and not ready only once it is closed.
    QVERIFY(whileOpen.called);
    // One for the answered query and one for this refused one.
    QCOMPARE(whileOpen.counter, QStringLiteral("2"));
    QCOMPARE(whileOpen.received, QString());
    QCOMPARE(whileOpen.lamp, Lamp::Connected);
    QVERIFY(whileOpen.portReady);

    QCOMPARE(f.w().lamp->front(), Lamp::NotConnected);
    QVERIFY(!f.w().state.PortReady);
    QCOMPARE(f.ui().lblCounter->text(), QStringLiteral("2"));
    QCOMPARE(f.txtState(), QString());
    QCOMPARE(f.txtCommand(), sentText(StartupFrame));
    QCOMPARE(f.w().MSComm1.rThreshold(), 15); // not prepared, not armed
    QCOMPARE(f.device.settle(), QByteArray());
}

// Bytes left over from an earlier exchange are dropped before the next request,
// so its reply is shown and decoded from its own first byte.
void TestQuery::staleInputDropped() {
    WindowFixture f;
    QCOMPARE(f.query(), Hex(StartupFrame));
    // Three bytes against a threshold of 15, so they stay in the input buffer unread.
    f.arrive(Hex("FF FF FF")); // below the threshold: no event
    QCOMPARE(f.w().state.RecvCount, 0);

    // If the three bytes were kept, the received text would begin with FF FF FF and the reply
    // would be decoded three bytes out of place.
    QCOMPARE(f.query(), Hex(StartupFrame));
    f.reply(Hex(FiveRegisters));
    QCOMPARE(f.txtState(), receivedText(FiveRegisters));
    // The first register is 09 C4, that is 2500, shown in hundredths.
    QCOMPARE(f.ui().txtValue_0->text(), QStringLiteral("25.00"));
}

// The rows separate two effects of a reply: which boxes get new text depends on txtStartID when
// the reply arrives, while how many turn black depends on the registers received.
void TestQuery::replyLandsInBoxes_data() {
    QTest::addColumn<QString>("count");        // registers asked for
    QTest::addColumn<QString>("startAtReply"); // txtStartID once the request has gone
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("boxes"); // txtValue(0..7) afterwards; mK: left as it was
    QTest::addColumn<int>("blackened");     // txtValue(0..blackened-1) turn black

    const auto row = [](const char* name, const char* count, const char* start, const char* reply,
                        QStringList boxes, int blackened) {
        QTest::newRow(name) << QString::fromLatin1(count) << QString::fromLatin1(start)
                            << QString::fromLatin1(reply) << boxes << blackened;
    };
    // Box 0 shows hundredths, so 2500 becomes 25.00; box 1 shows its number as it is, so 100 stays
    // 100.
    row("two registers, start 0", "2", "0", "01 03 04 09 C4 00 64 B9 B9",
        {"25.00", "100", "m2", "m3", "m4", "m5", "m6", "m7"}, 2);

    // Six registers 10 to 15; the box of register 0 follows txtStartID at reply time.
    const char* six = "01 03 0C 00 0A 00 0B 00 0C 00 0D 00 0E 00 0F 01 9E";
    // Six registers arrive but only boxes 0 to 4 take a value; box 5 turns black and keeps its
    // text.
    row("start 0 at reply", "6", "0", six, {"0.10", "11", "12", "13", "14", "m5", "m6", "m7"}, 6);
    row("start 1 at reply", "6", "1", six, {"0.10", "11", "12", "13", "14", "m5", "m6", "m7"}, 6);
    // The first value now goes to box 2 and reads 10, not 0.10, because the hundredths belong to
    // box 0 and not to the first register.
    row("start 2 at reply", "6", "2", six, {"m0", "m1", "10", "11", "12", "m5", "m6", "m7"}, 6);
    // No text changes, yet six boxes turn black: the colour does not depend on the start.
    row("start 4 at reply", "6", "4", six, {"m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7"}, 6);
    // Box 0 takes the fifth value, 14, as 0.14 and box 1 the sixth, 15.
    row("start -1 at reply", "6", "-1", six, {"0.14", "15", "m2", "m3", "m4", "m5", "m6", "m7"}, 6);
    row("start not a number at reply", "6", "x", six,
        {"0.10", "11", "12", "13", "14", "m5", "m6", "m7"}, 6);

    // Shorter than its byte count: not a whole answer, every box keeps its text and colour.
    row("byte count 8, three registers came", "2", "0", "01 03 08 09 C4 00 64 00 1E",
        {"m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7"}, 0);
    // A byte count of 8 calls for 3 + 8 + 2 = 13 bytes and only 10 came. Asking for two registers
    // sets the threshold to 9, so the event is still raised and the length check is what rejects
    // the reply.
    row("byte count 8, half a fourth register", "2", "0", "01 03 08 09 C4 00 64 00 1E 07",
        {"m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7"}, 0);
}

void TestQuery::replyLandsInBoxes() {
    QFETCH(QString, count);
    QFETCH(QString, startAtReply);
    QFETCH(QString, reply);
    QFETCH(QStringList, boxes);
    QFETCH(int, blackened);

    WindowFixture f;
    f.w().show();
    for (int k = 0; k < 8; ++k) {
        // A distinct text and a red colour in each box make an untouched box recognisable
        // afterwards.
        f.w().txtValue[k]->setText(QStringLiteral("m%1").arg(k));
        setTextColour(f.w().txtValue[k], Qt::red);
    }
    // Without this the last paint check could pass simply because red never showed.
    QVERIFY(paintsRed(f.ui().txtValue_0));
    f.ui().txtDataLength->setText(count);
    QCOMPARE(f.query().size(), 8);
    // Changed after the request has gone, so the row shows that the start is read when the reply
    // arrives and not remembered from the frame.
    f.ui().txtStartID->setText(startAtReply);
    const int before = f.w().state.RecvCount;

    f.reply(Hex(reply.toLatin1().constData()));

    // A reply counts as one event even when it is too short to be decoded.
    QCOMPARE(f.w().state.RecvCount, before + 1);
    QCOMPARE(f.ui().lblErrCounter->text(), QString::number(before + 1));
    QCOMPARE(f.txtState(), receivedText(reply.toLatin1().constData()));
    QCOMPARE(valueTexts(f), boxes);
    for (int k = 0; k < 8; ++k) {
        const QColor expected = k < blackened ? QColor(Qt::black) : QColor(Qt::red);
        QCOMPARE(f.w().txtValue[k]->palette().color(QPalette::Text), expected);
    }
    QCOMPARE(paintsRed(f.ui().txtValue_0), blackened == 0);
    QCOMPARE(f.w().lamp->front(), Lamp::Connected);
}

// How a reply arriving in pieces is handled depends on the threshold in force: at 15 the pieces
// are gathered into one event, at 1 each piece raises its own and replaces the received text.
void TestQuery::splitReply_data() {
    QTest::addColumn<bool>("queryFirst");      // five registers: threshold 15
    QTest::addColumn<bool>("reselectPort");    // then the port list again: threshold 1
    QTest::addColumn<QStringList>("pieces");   // written one after the other
    // Counted from the start of the pieces, not from the start of the fixture.
    QTest::addColumn<QList<int>>("events");    // events so far, after each piece
    QTest::addColumn<QStringList>("received"); // txtState after each piece
    QTest::addColumn<QStringList>("box0");     // txtValue(0) after each piece
    QTest::addColumn<QStringList>("box1");     // txtValue(1) after each piece

    // After 7 bytes nothing has happened yet; the next 8 bring the total to 15 and the whole
    // answer is decoded at once.
    QTest::newRow("threshold 15: 7 and 8 bytes make one event")
        << true << false << QStringList{"01 03 0A 09 C4 00 64", "00 1E 00 05 00 07 4A 5B"}
        << QList<int>{0, 1} << QStringList{"", receivedText(FiveRegisters)}
        << QStringList{"0", "25.00"} << QStringList{"0", "100"};
    QTest::newRow("threshold 1 before any command: two events, nothing decoded")
        << false << false << QStringList{"01 03 04 09", "C4 00 64 B9 B9"} << QList<int>{1, 2}
        << QStringList{" 01 03 04 09", " C4 00 64 B9 B9"} << QStringList{"0", "0"}
        << QStringList{"0", "0"};
    // Each piece is taken as a reply of its own; neither is a whole answer.
    QTest::newRow("threshold 1 after a query: cut after the function code")
        << true << true << QStringList{"01 03", "04 09 C4 00 64 B9 B9"} << QList<int>{1, 2}
        << QStringList{" 01 03", " 04 09 C4 00 64 B9 B9"} << QStringList{"0", "0"}
        << QStringList{"0", "0"};
    // The first piece has a valid head and one full register, but its byte count of 4 calls for 9
    // bytes and only 5 are there, so not even that register is shown.
    QTest::newRow("threshold 1 after a query: cut inside a register")
        << true << true << QStringList{"01 03 04 09 C4", "00 64 B9 B9"} << QList<int>{1, 2}
        << QStringList{" 01 03 04 09 C4", " 00 64 B9 B9"} << QStringList{"0", "0"}
        << QStringList{"0", "0"};
}

// Writes the pieces one at a time and checks the event count, the received text and the first two
// boxes after each.
void TestQuery::splitReply() {
    QFETCH(bool, queryFirst);
    QFETCH(bool, reselectPort);
    QFETCH(QStringList, pieces);
    QFETCH(QList<int>, events);
    QFETCH(QStringList, received);
    QFETCH(QStringList, box0);
    QFETCH(QStringList, box1);

    WindowFixture f;
    if (queryFirst)
        QCOMPARE(f.query(), Hex(StartupFrame));
    if (reselectPort) {
        // Selecting the open port again reopens it and puts the threshold back to 1, but RecvMode
        // stays 1 from the query. That gives a window that expects a reply and yet is called for
        // single bytes.
        f.w().Combo1_Click();
        QVERIFY(f.w().MSComm1.portOpen());
        QCOMPARE(f.w().MSComm1.rThreshold(), 1);
        QCOMPARE(f.w().state.RecvMode, 1);
    }
    const int base = f.w().state.RecvCount;

    for (int i = 0; i < pieces.size(); ++i) {
        f.arrive(Hex(pieces[i].toLatin1().constData()));
        QCOMPARE(f.w().state.RecvCount - base, events[i]);
        QCOMPARE(f.txtState(), received[i]);
        QCOMPARE(f.ui().txtValue_0->text(), box0[i]);
        QCOMPARE(f.ui().txtValue_1->text(), box1[i]);
    }
    // Lets anything still queued run, so that a late extra event would show in the count below.
    QVERIFY(drainQueued());
    QCOMPARE(f.w().state.RecvCount - base, events.last());
}

// The test class is defined in this .cpp, so its moc output has to be included here; without it
// the meta-object behind Q_OBJECT would be missing at link time.
QTEST_MAIN(TestQuery)
#include "test_query.moc"
