// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/Crc.h"

#include "modbus/HexText.h"
#include "reply/ReplyDecoder.h"

#include <QStringList>
#include <QTest>

using namespace kt5830;

// A well-formed function-3 reply from station 1 carrying these registers.
static QByteArray RegisterReply(const QList<int>& registers) {
    // The byte count is one byte, so at most 127 registers fit. Each goes high byte first: 2500
    // becomes 09 C4. The CRC is added last, as it covers the bytes before it.
    QByteArray reply;
    reply.append(char(0x01)).append(char(0x03)).append(char(registers.size() * 2));
    for (int r : registers)
        reply.append(char(r >> 8)).append(char(r & 0xFF));
    return Framed(reply);
}

// fromHex skips characters that are not hex digits, so the spaces in the rows merely group the
// bytes.
static QByteArray Hex(const char* hex) {
    return QByteArray::fromHex(hex);
}

// Without this overload a string literal would convert to a QByteArray of its characters, and the
// CRC would be taken over the text instead of the bytes it spells.
static QByteArray Framed(const char* hex) {
    return Framed(Hex(hex));
}

// The value texts as "box:text" in decoding order, e.g. "0:25.00 1:100".
static QString ValuesText(const ReplyEffects& effects) {
    // The parts are not sorted, so comparing the result also checks the order in which boxes were
    // filled. No values give an empty string.
    QStringList parts;
    for (const BoxText& v : effects.values)
        parts << QStringLiteral("%1:%2").arg(v.box).arg(v.text);
    return parts.join(QLatin1Char(' '));
}

// Copied into a QList so that QCOMPARE can set it against the expected column type.
static QList<int> Blackened(const ReplyEffects& effects) {
    return QList<int>(effects.blackened.begin(), effects.blackened.end());
}

static const QList<int> kAllEight{0, 1, 2, 3, 4, 5, 6, 7};

class TestDecode : public QObject {
    Q_OBJECT
private slots:
    void boxRules_data();
    void boxRules();
    void boxOffset_data();
    void boxOffset();
    void hugeStartText_data();
    void hugeStartText();
    void decode_data();
    void decode();
};

// The rows sit on both sides of each rule's limit. Box 0 shows hundredths and turns negative above
// 20000: 20001 - 65536 = -45535, shown as -455.35. Boxes 1 to 3 turn negative above 32768, and box
// 4 stays unsigned.
void TestDecode::boxRules_data() {
    QTest::addColumn<int>("box");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("box 0: 0") << 0 << 0 << "0.00";
    QTest::newRow("box 0: 1") << 0 << 1 << "0.01";
    QTest::newRow("box 0: 7") << 0 << 7 << "0.07";
    QTest::newRow("box 0: 100") << 0 << 100 << "1.00";
    QTest::newRow("box 0: 2500") << 0 << 2500 << "25.00";
    QTest::newRow("box 0: 20000") << 0 << 20000 << "200.00";
    QTest::newRow("box 0: 20001") << 0 << 20001 << "-455.35";
    QTest::newRow("box 0: 45536") << 0 << 45536 << "-200.00";
    QTest::newRow("box 0: 64536") << 0 << 64536 << "-10.00";
    QTest::newRow("box 0: 65436") << 0 << 65436 << "-1.00";
    QTest::newRow("box 0: 65500") << 0 << 65500 << "-0.36";
    QTest::newRow("box 0: 65534") << 0 << 65534 << "-0.02";
    // 65535 is shown as zero in all five boxes, where the plain rule would give -0.01, -1 or
    // 65535. 65534 follows the normal rule again.
    QTest::newRow("box 0: 65535") << 0 << 65535 << "0.00";
    for (int box = 1; box <= 3; ++box) {
        const QByteArray b = QByteArray::number(box);
        // 32768 itself stays positive, unlike in a 16-bit signed integer, where it would be
        // -32768.
        QTest::newRow("box " + b + ": 32768") << box << 32768 << "32768";
        QTest::newRow("box " + b + ": 32769") << box << 32769 << "-32767";
        QTest::newRow("box " + b + ": 65534") << box << 65534 << "-2";
        QTest::newRow("box " + b + ": 65535") << box << 65535 << "0";
    }
    QTest::newRow("box 4: 32768") << 4 << 32768 << "32768";
    QTest::newRow("box 4: 32769") << 4 << 32769 << "32769";
    QTest::newRow("box 4: 65534") << 4 << 65534 << "65534";
    QTest::newRow("box 4: 65535") << 4 << 65535 << "0";
}

void TestDecode::boxRules() {
    QFETCH(int, box);
    QFETCH(int, value);
    QFETCH(QString, text);
    // Parentheses matter: they make box + 1 zeros, while braces would make a list of two numbers.
    // The value goes in the last register, which start text "0" places in the box under test.
    QList<int> registers(box + 1, 0);
    registers[box] = value;
    const ReplyEffects effects =
        DecodeReply(RegisterReply(registers), ReplyMode::Registers, QStringLiteral("0"));
    QCOMPARE(int(effects.values.size()), box + 1);
    QCOMPARE(effects.values.back().box, box);
    QCOMPARE(effects.values.back().text, text);
}

// The offset is what gets added to a register's position to find its box. The start is floored,
// then the offset is 2 * (start - 1), so 3 gives 4 and -1 gives -4. Start 0 is an exception with
// offset 0 instead of -2, and text that is not a number counts the same.
void TestDecode::boxOffset_data() {
    QTest::addColumn<QString>("startId");
    QTest::addColumn<qlonglong>("offset");
    QTest::newRow("0") << "0" << 0LL;
    QTest::newRow("1") << "1" << 0LL;
    QTest::newRow("2") << "2" << 2LL;
    QTest::newRow("3") << "3" << 4LL;
    QTest::newRow("4") << "4" << 6LL;
    QTest::newRow("-1") << "-1" << -4LL;
    QTest::newRow("2.9 rounds down") << "2.9" << 2LL;
    QTest::newRow("0.5 rounds down to 0") << "0.5" << 0LL;
    // Floors to -1 and so gives 2 * (-1 - 1) = -4, where cutting off the fraction would give 0.
    QTest::newRow("-0.5 rounds down to -1") << "-0.5" << -4LL;
    QTest::newRow("255") << "255" << 508LL;
    QTest::newRow("full-width 3") << QString::fromUtf8("３") << 4LL;
    QTest::newRow("letters") << "abc" << 0LL;
    QTest::newRow("empty") << "" << 0LL;
}

void TestDecode::boxOffset() {
    QFETCH(QString, startId);
    QFETCH(qlonglong, offset);
    QCOMPARE(BoxOffset(startId), offset);
}

// Start texts far outside any box: no register lands in a box, the colours
// still follow the register positions, and nothing overflows on the way.
void TestDecode::hugeStartText_data() {
    QTest::addColumn<QString>("startId");
    QTest::addColumn<int>("sign");
    QTest::newRow("1e300") << "1e300" << 1;
    QTest::newRow("1.7e308") << "1.7e308" << 1;
    // One more than the largest long long, so converting the number directly would be undefined
    // behaviour.
    QTest::newRow("2^63") << "9223372036854775808" << 1;
    QTest::newRow("-1e300") << "-1e300" << -1;
    // This one still fits a long long, but 2 * (start - 1) does not, so the limit has to apply
    // before the arithmetic.
    QTest::newRow("-2^63") << "-9223372036854775808" << -1;
}

void TestDecode::hugeStartText() {
    QFETCH(QString, startId);
    QFETCH(int, sign);
    const long long offset = BoxOffset(startId);
    // The exact offset for such texts is left open; it has to keep its sign and lie far beyond the
    // boxes.
    QVERIFY(sign > 0 ? offset > 1000 : offset < -1000);
    const ReplyEffects effects =
        DecodeReply(RegisterReply({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), ReplyMode::Registers, startId);
    QCOMPARE(ValuesText(effects), QString());
    // Ten registers arrive, but colours stop at eight, and the offset does not shift them.
    QCOMPARE(Blackened(effects), kAllEight);
}

// Modes are plain ints here so that values which decode nothing can be tried too. In these rows 1
// decodes registers, 5 and 6 pick out an address.
void TestDecode::decode_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("startId");
    QTest::addColumn<QString>("values");
    QTest::addColumn<QList<int>>("blackened");
    QTest::addColumn<QString>("address"); // "" for none

    // Register decoding.
    QTest::newRow("two registers") << Hex("010304 09C4 0064 B9B9") << 1 << "0"
                                   << "0:25.00 1:100" << QList<int>{0, 1} << "";
    QTest::newRow("start text not numeric") << Hex("010304 09C4 0064 B9B9") << 1 << "abc"
                                            << "0:25.00 1:100" << QList<int>{0, 1} << "";
    // Values stop at box 4 while colours run on to position 7, so registers 5 to 7 are coloured
    // without any text.
    QTest::newRow("eight registers") << RegisterReply({100, 1, 2, 3, 4, 5, 6, 7}) << 1 << "0"
                                     << "0:1.00 1:1 2:2 3:3 4:4" << kAllEight << "";
    QTest::newRow("ten registers colour eight")
        << RegisterReply({100, 1, 2, 3, 4, 5, 6, 7, 8, 9}) << 1 << "0"
        << "0:1.00 1:1 2:2 3:3 4:4" << kAllEight << "";
    // Offset 2 moves the registers to boxes 2, 3 and 4, and each takes its new box's rule: FFFF
    // becomes 0, 8001 is 32769 and becomes -32767, FFFE stays 65534. Colours keep the register
    // positions.
    QTest::newRow("start 2: boxes 2 to 4, colours 0 to 2")
        << RegisterReply({0xFFFF, 0x8001, 0xFFFE}) << 1 << "2"
        << "2:0 3:-32767 4:65534" << QList<int>{0, 1, 2} << "";
    QTest::newRow("start 4: no box") << RegisterReply({1, 2, 3}) << 1 << "4"
                                     << "" << QList<int>{0, 1, 2} << "";
    // Offset -4 puts the first four registers below box 0, where they are dropped; position 4
    // lands in box 0 and position 5 in box 1.
    QTest::newRow("start -1: registers 4 and 5 to boxes 0 and 1")
        << RegisterReply({1, 2, 3, 4, 2500, 100}) << 1 << "-1"
        << "0:25.00 1:100" << QList<int>{0, 1, 2, 3, 4, 5} << "";
    // 5 / 2 gives two whole registers; the spare byte is covered by the CRC but not decoded.
    QTest::newRow("odd byte count") << Framed("010305 0001 0002 00") << 1 << "0"
                                    << "0:0.01 1:2" << QList<int>{0, 1} << "";
    QTest::newRow("byte count 0") << Framed("010300") << 1 << "0"
                                  << "" << QList<int>{} << "";
    QTest::newRow("byte count 1") << Framed("010301 05") << 1 << "0"
                                  << "" << QList<int>{} << "";
    // The byte count has to be read as unsigned, since FF as a signed char is -1. Two bytes of 7
    // make 0707 = 1799, and the frame is 3 + 255 + 2 = 260 bytes long.
    QTest::newRow("byte count 255") << Framed(Hex("0103FF") + QByteArray(255, 7)) << 1 << "0"
                                    << "0:17.99 1:1799 2:1799 3:1799 4:1799" << kAllEight << "";
    // Address and function code are not checked; bytes after the frame do not matter.
    QTest::newRow("from station 7") << Framed("070304 09C4 0064") << 1 << "0"
                                    << "0:25.00 1:100" << QList<int>{0, 1} << "";
    QTest::newRow("function 4") << Framed("010404 09C4 0064") << 1 << "0"
                                << "0:25.00 1:100" << QList<int>{0, 1} << "";
    const QByteArray answer = Hex("010304 09C4 0064 B9B9");
    // The byte count fixes the frame's length, 3 + 4 + 2 = 9 bytes, so the second reply is left
    // unread and the CRC is checked at the right place.
    QTest::newRow("two replies in one read") << answer + Framed("010304 0001 0002") << 1 << "0"
                                             << "0:25.00 1:100" << QList<int>{0, 1} << "";
    QTest::newRow("noise after the frame") << answer + Hex("FF") << 1 << "0"
                                           << "0:25.00 1:100" << QList<int>{0, 1} << "";
    // Not a whole answer: nothing decoded, no colour.
    QTest::newRow("exception reply") << Hex("01 83 02 C0 F1") << 1 << "0"
                                     << "" << QList<int>{} << "";
    // Length and CRC are in order here, so it is the high bit of the function code, 83, that has
    // to stop the decoding.
    QTest::newRow("exception bit, whole frame") << Framed("018304 09C4 0064") << 1 << "0"
                                                << "" << QList<int>{} << "";
    QTest::newRow("bad CRC") << Hex("010304 09C4 0064 B9B8") << 1 << "0"
                             << "" << QList<int>{} << "";
    // The CRC comes low byte first; the right sum in the wrong order has to fail like a wrong one.
    QTest::newRow("CRC high byte first") << Hex("010302 0064 AFB9") << 1 << "0"
                                         << "" << QList<int>{} << "";
    // The decoder does not search for a frame's start: one stray byte in front shifts all fields
    // and nothing is decoded.
    QTest::newRow("noise before the frame") << Hex("00 010304 09C4 0064 B9B9") << 1 << "0"
                                            << "" << QList<int>{} << "";
    QTest::newRow("cut inside the CRC") << Hex("010304 09C4 0064 B9") << 1 << "0"
                                        << "" << QList<int>{} << "";
    QTest::newRow("cut inside register 2") << Hex("010306 0001 0002 00") << 1 << "0"
                                           << "" << QList<int>{} << "";
    // The count promises 260 bytes but seven are there, so the length has to be tested before the
    // CRC is looked for.
    QTest::newRow("byte count 255, two registers") << Hex("0103FF 0001 0002") << 1 << "0"
                                                   << "" << QList<int>{} << "";
    QTest::newRow("byte count only") << Hex("010310") << 1 << "0"
                                     << "" << QList<int>{} << "";
    // Too short to hold a byte count at all, so byte 2 must not be read.
    QTest::newRow("two bytes") << Hex("0103") << 1 << "0"
                               << "" << QList<int>{} << "";
    QTest::newRow("nothing") << QByteArray() << 1 << "0"
                             << "" << QList<int>{} << "";

    // Address replies.
    QTest::newRow("mode 6: station of reply") << Hex("07 03 02 00 07 71 86") << 6 << "0"
                                              << "" << QList<int>{} << "7";
    // Mode 6 takes byte 0 as the address, unsigned, so FA gives 250. One byte is enough and no CRC
    // is asked for.
    QTest::newRow("mode 6: one byte") << Hex("FA") << 6 << "0"
                                      << "" << QList<int>{} << "250";
    QTest::newRow("mode 6: nothing") << QByteArray() << 6 << "0"
                                     << "" << QList<int>{} << "";
    QTest::newRow("mode 5: new address echoed") << Hex("01 06 0B 00 00 05 4B ED") << 5 << "0"
                                                << "" << QList<int>{} << "5";
    // Bytes 3 and 5 differ, 7 against 12, to show which one is taken.
    QTest::newRow("mode 5: byte 5, not byte 3") << Hex("01 06 0B 07 00 0C 00 00") << 5 << "0"
                                                << "" << QList<int>{} << "12";
    // Six bytes just reach byte 5, so the missing CRC does not matter; with five, as in the next
    // row, there is no address.
    QTest::newRow("mode 5: six bytes") << Hex("01 06 0B 00 00 FF") << 5 << "0"
                                       << "" << QList<int>{} << "255";
    QTest::newRow("mode 5: five bytes") << Hex("01 06 0B 00 00") << 5 << "0"
                                        << "" << QList<int>{} << "";

    // No decoding.
    QTest::newRow("mode 0") << Hex("010304 09C4 0064 B9B9") << 0 << "0"
                            << "" << QList<int>{} << "";
    QTest::newRow("mode 3") << Hex("010304 09C4 0064 B9B9") << 3 << "0"
                            << "" << QList<int>{} << "";
    // Not a mode that decodes anything; the cast in the test passes it on, and it has to be
    // ignored like 0 and 3.
    QTest::newRow("mode -1") << Hex("010304 09C4 0064 B9B9") << -1 << "0"
                             << "" << QList<int>{} << "";
}

void TestDecode::decode() {
    QFETCH(QByteArray, reply);
    QFETCH(int, mode);
    QFETCH(QString, startId);
    QFETCH(QString, values);
    QFETCH(QList<int>, blackened);
    QFETCH(QString, address);
    const ReplyEffects effects = DecodeReply(reply, static_cast<ReplyMode>(mode), startId);
    // Checked for all rows, so even a reply that is refused or empty still has its received bytes
    // shown as text.
    QCOMPARE(effects.stateText, ReceivedText(reply));
    QCOMPARE(ValuesText(effects), values);
    QCOMPARE(Blackened(effects), blackened);
    // An empty column stands for no address. Presence is compared first, so a missing address
    // fails here instead of being skipped by the guarded comparison below.
    QCOMPARE(effects.address.has_value(), !address.isEmpty());
    if (effects.address)
        QCOMPARE(*effects.address, address);
}

// This file is a test program of its own, with its own main and no application object.
QTEST_APPLESS_MAIN(TestDecode)
#include "test_decode.moc"
