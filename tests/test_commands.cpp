// SPDX-License-Identifier: GPL-3.0-or-later
// The commands' steps without a window: the texts a command reads in, and
// either the message it refuses with or the request it sends (frame, what
// the reply answers, receive threshold, sent text). The window tests keep a
// few rows of each through the real window and a pseudo-terminal.

#include "support/Frames.h"

#include "commands/AddressCommands.h"
#include "commands/ParameterWrite.h"
#include "commands/Polling.h"
#include "commands/RegisterQuery.h"

#include <QTest>

using namespace kt5830;

namespace {

// "FA 06 ..." for a sent request, the message for a refusal.
QString outcome(const CommandStep& step) {
    // Folds both kinds of step into one string, so a single column can state either a frame or a
    // message. A refusal where a frame was expected then shows up as a readable text difference.
    if (const auto* refusal = std::get_if<Refusal>(&step))
        return refusal->message;
    // The sent text has a space after its last byte as well, as the address read test shows;
    // trimming it lets the rows end on the CRC.
    return sentText(FrameBytes(std::get<Request>(step).frame)).trimmed();
}

// Throws std::bad_variant_access if the step is a refusal, so the table-driven tests call it after
// they have compared the outcome and returned for refusals.
const Request& request(const CommandStep& step) {
    return std::get<Request>(step);
}

} // namespace

// Lets a table column hold the struct, since addColumn and QFETCH go through Qt's meta-type
// system. The macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(QueryTexts)

class TestCommands : public QObject {
    Q_OBJECT
private slots:
    // QTest pairs a test with its table by name: the slot with the _data suffix fills the rows and
    // is not run as a test itself. Renaming one of a pair without the other leaves the test
    // without its rows.
    void query_data();
    void query();
    void parameterWrite_data();
    void parameterWrite();
    void addressRead();
    void addressChange_data();
    void addressChange();
    void pollStart_data();
    void pollStart();
    void tick_data();
    void tick();
};

// The rows pin down the order of the checks as well as the results: device address first, number
// and range together, then the function code likewise, then whether the count is a number, then
// the first register's number and range, and last the upper limit of the count.
void TestCommands::query_data() {
    QTest::addColumn<QueryTexts>("texts");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("threshold");
    // Takes the start before the count, as the frame has them.
    const auto row = [](const char* name, const char* station, const char* function,
                        const char* start, const char* count, const char* outcome, int threshold) {
        // The struct is filled with the count before the start, the reverse of the row's order;
        // lining the two up by position would exchange the values.
        QTest::newRow(name) << QueryTexts{QString::fromUtf8(station), QString::fromUtf8(function),
                                          QString::fromUtf8(count), QString::fromUtf8(start)}
                            << QString::fromUtf8(outcome) << threshold;
    };
    // clang-format off
    row("start-up texts", "1", "3", "0", "5", "01 03 00 00 00 05 85 C9", 15);
    row("device address 10", "10", "3", "0", "5", "0A 03 00 00 00 05 84 B2", 15);
    row("first register 12", "1", "3", "12", "5", "01 03 00 0C 00 05 45 CA", 15);
    row("eight registers", "1", "3", "0", "8", "01 03 00 00 00 08 44 0C", 21);
    // The count is floored before its limit is tested, so 8.9 passes as 8, while 9.5 further down
    // becomes 9 and is refused.
    row("8.9 registers round down to 8", "1", "3", "0", "8.9", "01 03 00 00 00 08 44 0C", 21);
    row("no registers", "1", "3", "0", "0", "01 03 00 00 00 00 45 CA", 5);
    // A count below zero is not refused: it gives the same frame and the same threshold as a count
    // of 0.
    row("-3 registers leave byte 5 at 0", "1", "3", "0", "-3", "01 03 00 00 00 00 45 CA", 5);
    row("address 255", "255", "3", "0", "5", "FF 03 00 00 00 05 90 17", 15);
    row("address 255.9 rounds down to 255", "255.9", "3", "0", "5", "FF 03 00 00 00 05 90 17", 15);
    row("address 0 typed as such", "0", "3", "0", "5", "00 03 00 00 00 05 84 18", 15);
    // The function code goes to the nearest integer, ties to even, unlike the floored addresses.
    // So -0.5 becomes 0 and passes here, whereas the same text as a device address becomes -1 and
    // is refused.
    row("function -0.5 to even 0", "1", "-0.5", "0", "5", "01 00 00 00 00 05 C1 C9", 15);
    row("function 255.4 to 255", "1", "255.4", "0", "5", "01 FF 00 00 00 05 D5 DD", 15);
    row("start 255", "1", "3", "255", "5", "01 03 00 FF 00 05 B5 F9", 15);
    // 3.5 alone would not tell ties-to-even from rounding halves up, as both give 4. The next row
    // does: 2.5 has to give 2, not 3.
    row("function 3.5 to even 4", "1", "3.5", "0", "5", "01 04 00 00 00 05 30 09", 15);
    row("function 2.5 to even 2", "1", "2.5", "0", "5", "01 02 00 00 00 05 B8 09", 15);
    row("address 3.5 rounds down", "3.5", "3", "0", "5", "03 03 00 00 00 05 84 2B", 15);
    // Full-width Unicode digits count as digits and give the same frame as a plain 10.
    row("full-width address", "１０", "3", "0", "5", "0A 03 00 00 00 05 84 B2", 15);
    row("letters in every box", "a", "b", "c", "d", "你输入的设备地址格式有误!", 0);
    row("empty device address", "", "3", "0", "5", "你输入的设备地址格式有误!", 0);
    row("hexadecimal device address", "0x0A", "3", "0", "5", "你输入的设备地址格式有误!", 0);
    row("function letters", "1", "x", "0", "5", "你输入的功能码格式有误!", 0);
    row("count and start letters: count first", "1", "3", "x", "y", "你输入的数据长度格式有误!", 0);
    row("start letters", "1", "3", "x", "5", "你输入的起始地址格式有误!", 0);
    // Two faults at once: the count is over its limit, but that is looked at after the start text,
    // so the message is the one for the start.
    row("start letters before the count range", "1", "3", "x", "9", "你输入的起始地址格式有误!", 0);
    row("nine registers", "1", "3", "0", "9", "你输入的数据长度格式有误,正确的值应该为1-8!", 0);
    row("9.5 registers", "1", "3", "0", "9.5", "你输入的数据长度格式有误,正确的值应该为1-8!", 0);
    // Beyond double range is numeric, and then too large (or too small) like any other number.
    row("1e400 registers", "1", "3", "0", "1e400", "你输入的数据长度格式有误,正确的值应该为1-8!", 0);
    // Too small for a double still counts as a number below zero, so it ends like the -3 row
    // instead of being refused.
    row("-1e400 registers leave byte 5 at 0", "1", "3", "0", "-1e400", "01 03 00 00 00 00 45 CA", 5);
    row("address 1e400", "1e400", "3", "0", "5", "你输入的设备地址格式有误!", 0);
    row("function -1e400", "1", "-1e400", "0", "5", "你输入的功能码格式有误!", 0);
    row("start 1e400", "1", "3", "1e400", "5", "你输入的起始地址格式有误!", 0);
    row("start 1e400 before the count range", "1", "3", "1e400", "1e400", "你输入的起始地址格式有误!", 0);
    // A station, function or first register that does not fit a byte is
    // refused with that box's message: station 300 must not become broadcast 0.
    row("address 300", "300", "3", "0", "5", "你输入的设备地址格式有误!", 0);
    row("address 256", "256", "3", "0", "5", "你输入的设备地址格式有误!", 0);
    row("address -0.5 rounds down to -1", "-0.5", "3", "0", "5", "你输入的设备地址格式有误!", 0);
    row("address -1", "-1", "3", "0", "5", "你输入的设备地址格式有误!", 0);
    row("address 1e300", "1e300", "3", "0", "5", "你输入的设备地址格式有误!", 0);
    row("function 300", "1", "300", "0", "5", "你输入的功能码格式有误!", 0);
    // The byte test sees the rounded value: 255.4 became 255 and passed above, 255.5 becomes 256
    // and no longer fits.
    row("function 255.5 to even 256", "1", "255.5", "0", "5", "你输入的功能码格式有误!", 0);
    row("function -1", "1", "-1", "0", "5", "你输入的功能码格式有误!", 0);
    row("start 300", "1", "3", "300", "5", "你输入的起始地址格式有误!", 0);
    row("start 256", "1", "3", "256", "5", "你输入的起始地址格式有误!", 0);
    row("start -0.5 rounds down to -1", "1", "3", "-0.5", "5", "你输入的起始地址格式有误!", 0);
    // This row and the three after it hold two faults each, so the expected message shows which
    // check comes first.
    row("address 300 before function letters", "300", "x", "0", "5", "你输入的设备地址格式有误!", 0);
    row("function 300 before count letters", "1", "300", "0", "x", "你输入的功能码格式有误!", 0);
    row("count letters before start 300", "1", "3", "300", "x", "你输入的数据长度格式有误!", 0);
    row("start 300 before the count range", "1", "3", "300", "9", "你输入的起始地址格式有误!", 0);
    // clang-format on
}

void TestCommands::query() {
    QFETCH(QueryTexts, texts);
    QFETCH(QString, outcome);
    QFETCH(int, threshold);
    const CommandStep step = QueryStep(texts);
    // The leading :: reaches the helper function, because QFETCH has declared a local string of
    // the same name.
    QCOMPARE(::outcome(step), outcome);
    // Refused rows end here; asking their step for a request would throw.
    if (threshold == 0)
        return;
    QCOMPARE(request(step).threshold, threshold);
    QCOMPARE(request(step).recvLength, std::optional<std::int16_t>(threshold));
    QVERIFY(request(step).mode == ReplyMode::Registers);
    // The untrimmed text is compared here, so the space after the last byte is part of what is
    // tested.
    QCOMPARE(request(step).sentText, outcome + u' ');
}

// The accepted rows show how the frame is built: the low register byte is twice the row number
// (row 3 writes to 0A 06), and the value follows high byte first. Rows 0 and 1 send hundredths, so
// 10 becomes 1000 = 03 E8.
void TestCommands::parameterWrite_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("outcome");
    const auto row = [](const char* name, int i, const char* text, const char* outcome) {
        QTest::newRow(name) << i << QString::fromUtf8(text) << QString::fromUtf8(outcome);
    };
    const char* const letters = "你输入的值有误，请输入0-9的数据，不能含字母！";
    const char* const tenths = "你输入的值有误，正确的值范围为-10到10!";
    const char* const baud = "你输入的值有误，正确的值范围为2400,4800,9600或19200!";
    const char* const register16 = "你输入的值有误，超出寄存器的取值范围!";
    // clang-format off
    row("0: 10", 0, "10", "FA 06 0A 00 03 E8 9F 27");
    // Negative values have 65536 added after scaling: -1000 becomes 64536 = FC 18.
    row("0: -10", 0, "-10", "FA 06 0A 00 FC 18 DE 93");
    row("0: 9.999 scales under 999.9, rounds to 1000", 0, "9.999", "FA 06 0A 00 03 E8 9F 27");
    row("0: 0.125 scales to 12.5, ties to even", 0, "0.125", "FA 06 0A 00 00 0C 9F 9C");
    // Scaled to -0.4, which rounds to 0 and then needs no offset. Adding 65536 first would give
    // 65535.6, which rounds to a value beyond the register.
    row("0: -0.004 rounds to 0 before the offset", 0, "-0.004", "FA 06 0A 00 00 00 9F 99");
    row("1: 1", 1, "1", "FA 06 0A 02 00 64 3F B2");
    row("2: 2400", 2, "2400", "FA 06 0A 04 09 60 D8 20");
    row("2: 4800", 2, "4800", "FA 06 0A 04 12 C0 D2 A8");
    row("2: 9600", 2, "9600", "FA 06 0A 04 25 80 C5 68");
    row("2: 19200", 2, "19200", "FA 06 0A 04 4B 00 E8 A8");
    // Neighbouring floats near 2400 are about 0.00024 apart, so the extra 0.0001 is lost. The
    // 9600.5 below is exact as a float and is refused.
    row("2: 2400.0001 is 2400 in single precision", 2, "2400.0001", "FA 06 0A 04 09 60 D8 20");
    row("3: 65535", 3, "65535", "FA 06 0A 06 FF FF 7E 28");
    row("4: 65535", 4, "65535", "FA 06 0A 08 FF FF 1F EB");
    row("5: 65535", 5, "65535", "FA 06 0A 0A FF FF BE 2B");
    // The offset makes -1 and 65535 the same register content, FF FF, so both texts send one
    // frame.
    row("3: -1", 3, "-1", "FA 06 0A 06 FF FF 7E 28");
    row("4: -1", 4, "-1", "FA 06 0A 08 FF FF 1F EB");
    row("5: -1", 5, "-1", "FA 06 0A 0A FF FF BE 2B");
    row("3: 0.5 ties to even", 3, "0.5", "FA 06 0A 06 00 00 7F 98");
    // -65536 + 65536 = 0, the smallest content a register can hold; -65537 would leave -1 and is
    // refused below.
    row("4: -65536, the lowest", 4, "-65536", "FA 06 0A 08 00 00 1E 5B");
    row("0: letters", 0, "abc", letters);
    row("2: empty", 2, "", letters);
    row("3: blanks only", 3, "  ", letters);
    row("5: trailing letter", 5, "12a", letters);
    row("0: letters before the range test", 0, "10.5x", letters);
    row("0: 10.5", 0, "10.5", tenths);
    row("1: -10.5", 1, "-10.5", tenths);
    // Also too large for the register, yet the -10 to 10 message has to win. The 70000 row does
    // the same for the baud list.
    row("0: range test before the register range", 0, "1e9", tenths);
    row("2: 1200", 2, "1200", baud);
    row("2: 9600.5", 2, "9600.5", baud);
    row("2: baud test before the register range", 2, "70000", baud);
    row("3: 65536", 3, "65536", register16);
    // The tie goes to the even 65536, one more than 16 bits can hold, so the limit has to be
    // tested after rounding.
    row("4: 65535.5 rounds to 65536", 4, "65535.5", register16);
    row("5: -65537", 5, "-65537", register16);
    row("3: beyond single precision", 3, "1e39", register16);
    row("0: 1e400", 0, "1e400", tenths);
    row("1: -1e400", 1, "-1e400", tenths);
    row("2: 1e400", 2, "1e400", baud);
    row("4: 1e400", 4, "1e400", register16);
    row("5: -1e400", 5, "-1e400", register16);
    // clang-format on
}

void TestCommands::parameterWrite() {
    QFETCH(int, row);
    QFETCH(QString, text);
    QFETCH(QString, outcome);
    const CommandStep step = ParameterWriteStep(row, text);
    QCOMPARE(::outcome(step), outcome);
    if (const auto* refusal = std::get_if<Refusal>(&step)) {
        // A refused parameter leaves the sent-text display alone, for letters and for range
        // refusals alike; the address change differs here.
        QVERIFY(!refusal->clearsSendHex);
        return;
    }
    QCOMPARE(request(step).threshold, 6);
    QVERIFY(request(step).mode == ReplyMode::AnsweringStation);
    // Unlike the query and the address change, this request carries no receive length, so the
    // optional has to be empty rather than 6.
    QVERIFY(!request(step).recvLength);
}

void TestCommands::addressRead() {
    const Request r = AddressReadRequest();
    // Takes no input, so one fixed frame suffices: one register from register 0, asked of address
    // FA, with the trailing space left in.
    QCOMPARE(r.sentText, QStringLiteral("FA 03 00 00 00 01 91 81 "));
    QCOMPARE(r.threshold, 6);
    QVERIFY(r.mode == ReplyMode::AnsweringStation);
    QVERIFY(!r.recvLength);
}

// Both texts are first tested for being numbers, then floored and tested for range. That second
// stage is where a refusal also sets clearsSendHex, so the last column is true for range refusals
// and false for letters.
void TestCommands::addressChange_data() {
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<bool>("sendHexEmptied"); // a refusal after the numeric tests
    const auto row = [](const char* name, const char* current, const char* target,
                        const char* outcome, bool emptied = false) {
        QTest::newRow(name) << QString::fromUtf8(current) << QString::fromUtf8(target)
                            << QString::fromUtf8(outcome) << emptied;
    };
    // Used when either address comes to exactly 0. It differs from the next message by the closing
    // "!" alone, so a row with the wrong one of the two fails.
    const char* const range = "请指定正确的设备地址，正确值范围为1-250";
    const char* const above = "请指定正确的设备地址，正确值范围为1-250!";
    const char* const current = "请指定正确的原设备地址，正确值范围为1-255!";
    // clang-format off
    row("1 to 2", "1", "2", "01 06 0B 00 00 02 0A 2F");
    row("defaults", "1", "1", "01 06 0B 00 00 01 4A 2E");
    row("new 250", "1", "250", "01 06 0B 00 00 FA 0B AD");
    row("new 250.9 rounds down to 250", "1", "250.9", "01 06 0B 00 00 FA 0B AD");
    // 5.7 becomes station 5 in byte 0, and 7.2 becomes the new address 7 in byte 5.
    row("both round down", "5.7", "7.2", "05 06 0B 00 00 07 CB A8");
    // The current address may go up to 255 but the new one stops at 250, so 251 as target is
    // refused below.
    row("current 255 to 1", "255", "1", "FF 06 0B 00 00 01 5F F0");
    row("letters in both", "a", "b", "你输入的原设备地址格式有误!");
    row("current empty", "", "1", "你输入的原设备地址格式有误!");
    // A current address of 0 is out of range, but the target's letters are reported first, because
    // both number tests come before the range tests.
    row("current 0, new letters", "0", "b", "你输入的目标设备地址格式有误!");
    row("current 0", "0", "5", range, true);
    row("new 0", "1", "0", range, true);
    row("new 0.9 rounds down to 0", "1", "0.9", range, true);
    row("new 251", "1", "251", above, true);
    row("current -3", "-3", "1", current, true);
    row("current 256", "256", "1", current, true);
    // Floored to -1, not 0, so it gets the message for values outside the range instead of the one
    // for zero.
    row("new -0.5 rounds down to -1", "1", "-0.5", above, true);
    row("new 1e400", "1", "1e400", above, true);
    row("new -1e400", "1", "-1e400", above, true);
    row("current 1e400", "1e400", "1", current, true);
    row("current -1e400", "-1e400", "1", current, true);
    row("both 1e400: the new address first", "1e400", "1e400", above, true);
    // clang-format on
}

void TestCommands::addressChange() {
    QFETCH(QString, current);
    QFETCH(QString, target);
    QFETCH(QString, outcome);
    QFETCH(bool, sendHexEmptied);
    const CommandStep step = AddressChangeStep(current, target);
    QCOMPARE(::outcome(step), outcome);
    if (const auto* refusal = std::get_if<Refusal>(&step)) {
        QCOMPARE(refusal->clearsSendHex, sendHexEmptied);
        return;
    }
    QCOMPARE(request(step).threshold, 6);
    // Here the receive length is set and equals the threshold, unlike the address read, which
    // leaves it empty.
    QCOMPARE(request(step).recvLength, std::optional<std::int16_t>(6));
    QVERIFY(request(step).mode == ReplyMode::NewAddress);
}

void TestCommands::pollStart_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("ms"); // 0: refused with the message
    QTest::addColumn<QString>("message");
    const QString letters =
        QStringLiteral("你输入的定时时长格式有误，应该为数字，值范围为100-60000!");
    const QString range = QStringLiteral("你输入的定时时长格式有误，应该为数字，值范围为50-60000!");
    // The text under test doubles as the row name. Accepted rows leave out the message, and 0 can
    // mark a refusal because no accepted interval is that short.
    const auto row = [](const char* text, int ms, const QString& message = {}) {
        QTest::newRow(text) << QString::fromUtf8(text) << ms << message;
    };
    row("50", 50);
    row("60000", 60000);
    // Floored to 60000 it is within range, then 60000.7 rounds to 60001 for the timer, so an
    // accepted interval can exceed the limit by one.
    row("60000.7", 60001); // the range looks at the floor, the timer at the nearest
    row("50.5", 50);       // ties to even
    row("51.5", 52);
    row("1e3", 1000);
    // Floored to 49, which is below the limit, although rounding to the nearest would have given
    // 50.
    row("49.9", 0, range);
    row("60001", 0, range);
    row("-100", 0, range);
    row("1e400", 0, range);
    row("-1e400", 0, range);
    row("letters", 0, letters);
    row("", 0, letters);
}

void TestCommands::pollStart() {
    QFETCH(QString, text);
    QFETCH(int, ms);
    QFETCH(QString, message);
    const auto step = PollStartStep(text);
    // std::get throws if the step holds the other kind, so a refusal cannot pass for an interval
    // or the reverse.
    if (ms == 0)
        QCOMPARE(std::get<Refusal>(step).message, message);
    else
        QCOMPARE(std::get<PollInterval>(step).ms, ms);
}

void TestCommands::tick_data() {
    QTest::addColumn<QString>("dataLength");
    QTest::addColumn<QString>("counter");
    QTest::addColumn<bool>("resetDataLength");
    QTest::addColumn<bool>("resetCounter");
    // clang-format off
    QTest::newRow("as after start-up") << "5" << "0" << false << false;
    QTest::newRow("empty length") << "" << "1" << true << false;
    QTest::newRow("letters") << "abc" << "1" << true << false;
    // The tick mends a length that is not a number and does not judge its size. The query refuses
    // 9 with its own message.
    QTest::newRow("9 is numeric, left to the query") << "9" << "1" << false << false;
    QTest::newRow("1e400 is numeric, left to the query") << "1e400" << "1" << false << false;
    QTest::newRow("counter 65535 kept") << "5" << "65535" << false << false;
    // 65535 is the last counter value kept; the reset begins one above it.
    QTest::newRow("counter 65536 starts again") << "5" << "65536" << false << true;
    QTest::newRow("both") << " " << "70000" << true << true;
    // clang-format on
}

void TestCommands::tick() {
    QFETCH(QString, dataLength);
    QFETCH(QString, counter);
    QFETCH(bool, resetDataLength);
    QFETCH(bool, resetCounter);
    // The two flags are independent: one text can need a reset while the other stays, and the last
    // row needs both.
    const TickMends mends = TickStep(dataLength, counter);
    QCOMPARE(mends.resetDataLength, resetDataLength);
    QCOMPARE(mends.resetCounter, resetCounter);
}

// Builds a main without an application object, which is enough as no window or event loop is used.
// The moc include after it is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_APPLESS_MAIN(TestCommands)
#include "test_commands.moc"
