// SPDX-License-Identifier: GPL-3.0-or-later
#include "modbus/Crc16.h"
#include "modbus/HexText.h"
#include "modbus/RtuFrame.h"
#include "support/Crc.h"
#include "support/Frames.h"

#include <QTest>

#include <vector>

using namespace kt5830;

using Bytes = std::vector<std::uint8_t>;
// Pins down, with tables of worked frames, how Modbus RTU bytes are checksummed, sealed, printed
// and measured. A slot ending in _data fills a table, and Qt Test then runs the slot of the same
// name once per row, which fetches its columns by name. The checks build on each other: Crc16 is
// tested alone and then through SealFrame, and RtuCrcHolds confirms the CRC of the frames that
// RtuFrameLength has measured. No state passes between rows. Registering Bytes as a metatype lets
// a byte vector serve as a table column.
Q_DECLARE_METATYPE(Bytes)

static RequestFrame FrameOf(const Bytes& first6) {
    // The empty braces zero the whole frame, so bytes beyond the copied ones read as 0. The copy
    // has no bound of its own: first6 must not be longer than the frame.
    RequestFrame frame{};
    std::copy(first6.begin(), first6.end(), frame.begin());
    return frame;
}

// Qt Test finds these slots through the meta-object and pairs a test with its table by name alone,
// so a test and its _data slot must be renamed together or the test loses its rows.
class TestModbus : public QObject {
    Q_OBJECT
private slots:
    void crc16_data();
    void crc16();
    void crc16ReadsOnlyUpToJ();
    void crc16IgnoresIndexOutsideArray_data();
    void crc16IgnoresIndexOutsideArray();
    void sealFrame_data();
    void sealFrame();
    void formatHex_data();
    void formatHex();
    void sentText_data();
    void sentText();
    void receivedText_data();
    void receivedText();
    void frameLength_data();
    void frameLength();
    void crcHolds_data();
    void crcHolds();
};

// Here j is the index of the last byte summed, not a count: nine bytes go with j = 8. hiByte is
// the CRC byte sent first, which is the low half of the usual 16-bit value: 0x4B37 for '1'..'9'
// gives 0x37, then 0x4B.
void TestModbus::crc16_data() {
    QTest::addColumn<Bytes>("bytes");
    QTest::addColumn<int>("j");
    QTest::addColumn<int>("hiByte");
    QTest::addColumn<int>("loByte");
    QTest::newRow("check value '1'..'9'")
        << Bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9'} << 8 << 0x37 << 0x4B;
    QTest::newRow("query 1,3,0,5")
        << Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x05} << 5 << 0x85 << 0xC9;
    QTest::newRow("query 2,3,0,8")
        << Bytes{0x02, 0x03, 0x00, 0x00, 0x00, 0x08} << 5 << 0x44 << 0x3F;
    QTest::newRow("address read") << Bytes{0xFA, 0x03, 0x00, 0x00, 0x00, 0x01} << 5 << 0x91 << 0x81;
    // Same six bytes as "query 1,3,0,5" with two more behind them. The expected CRC is also the
    // same, since j = 5 stops the sum before 0xAA.
    QTest::newRow("first 6 of an 8-byte frame")
        << Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x05, 0xAA, 0x55} << 5 << 0x85 << 0xC9;
}

void TestModbus::crc16() {
    QFETCH(Bytes, bytes);
    QFETCH(int, j);
    QFETCH(int, hiByte);
    QFETCH(int, loByte);
    // The result is optional, so it has to be checked before the two bytes are read through it.
    const std::optional<CrcBytes> crc = Crc16(bytes, j);
    QVERIFY(crc);
    QCOMPARE(int(crc->HiByte), hiByte);
    QCOMPARE(int(crc->LoByte), loByte);
    // Cross-checks against the CRC as one number. The span takes j + 1 bytes because j is
    // inclusive, and the bytes are joined with LoByte on top: 0x85 and 0xC9 make 0xC985.
    QCOMPARE(Crc16Modbus(std::span(bytes).first(std::size_t(j) + 1)), loByte << 8 | hiByte);
}

// Summing a frame must not depend on what already sits in its CRC slots, or sealing the same frame
// twice would give two answers.
void TestModbus::crc16ReadsOnlyUpToJ() {
    RequestFrame frame = FrameOf({0x01, 0x03, 0x00, 0x00, 0x00, 0x05});
    for (std::uint8_t tail : {0x00, 0x01, 0x85, 0xFF}) {
        frame[6] = tail;
        // The complement makes the two tail bytes differ in each round, for example 0x85 and 0x7A.
        // The cast is needed because ~ works on int.
        frame[7] = std::uint8_t(~tail);
        // The outer parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(Crc16(frame, 5), (CrcBytes{0x85, 0xC9}));
    }
}

void TestModbus::crc16IgnoresIndexOutsideArray_data() {
    QTest::addColumn<int>("j");
    QTest::newRow("-1") << -1;
    // The frame has eight bytes, so 7 is the last valid index and 8 is the first one past the end.
    QTest::newRow("size") << 8;
    QTest::newRow("far beyond") << 32767;
}

void TestModbus::crc16IgnoresIndexOutsideArray() {
    QFETCH(int, j);
    RequestFrame frame = FrameOf({0x01, 0x03, 0x00, 0x00, 0x00, 0x05});
    // An index outside the array yields an empty optional, not a CRC over the part that does
    // exist.
    QVERIFY(!Crc16(frame, j));
}

void TestModbus::sealFrame_data() {
    QTest::addColumn<Bytes>("first6");
    QTest::addColumn<int>("byte6");
    QTest::addColumn<int>("byte7");
    QTest::newRow("start-up query") << Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x05} << 0x85 << 0xC9;
    QTest::newRow("device 10") << Bytes{0x0A, 0x03, 0x00, 0x00, 0x00, 0x05} << 0x84 << 0xB2;
    QTest::newRow("start 12") << Bytes{0x01, 0x03, 0x00, 0x0C, 0x00, 0x05} << 0x45 << 0xCA;
    QTest::newRow("address read") << Bytes{0xFA, 0x03, 0x00, 0x00, 0x00, 0x01} << 0x91 << 0x81;
    // The value written sits in bytes 4 and 5, high byte first: 1000 is 0x03E8. In the next row
    // 64536 is 0xFC18, the 16-bit two's complement form of -1000.
    QTest::newRow("write 1000") << Bytes{0xFA, 0x06, 0x0A, 0x00, 0x03, 0xE8} << 0x9F << 0x27;
    QTest::newRow("write 64536") << Bytes{0xFA, 0x06, 0x0A, 0x00, 0xFC, 0x18} << 0xDE << 0x93;
    QTest::newRow("write 19200") << Bytes{0xFA, 0x06, 0x0A, 0x04, 0x4B, 0x00} << 0xE8 << 0xA8;
}

void TestModbus::sealFrame() {
    QFETCH(Bytes, first6);
    QFETCH(int, byte6);
    QFETCH(int, byte7);
    RequestFrame frame = FrameOf(first6);
    frame[6] = 0x5A; // stale CRC bytes must be replaced, not mixed in
    frame[7] = 0xA5;
    const CrcBytes crc = SealFrame(frame);
    // Sealing may touch only bytes 6 and 7, so the six bytes before them must come back as they
    // went in.
    QVERIFY(std::equal(first6.begin(), first6.end(), frame.begin()));
    QCOMPARE(int(frame[6]), byte6);
    QCOMPARE(int(frame[7]), byte7);
    // The returned pair must match the bytes stored in the frame, so a caller can use either.
    QCOMPARE(int(crc.HiByte), byte6);
    QCOMPARE(int(crc.LoByte), byte7);
}

// The rows sit where a digit changes kind or a place is added: 9 to 10 moves from digit to letter,
// 15 to 16 moves from "0F" to "10". Values below 16 keep their leading zero.
void TestModbus::formatHex_data() {
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "00";
    QTest::newRow("9") << 9 << "09";
    QTest::newRow("10") << 10 << "0A";
    QTest::newRow("15") << 15 << "0F";
    QTest::newRow("16") << 16 << "10";
    QTest::newRow("153") << 153 << "99";
    QTest::newRow("160") << 160 << "A0";
    QTest::newRow("255") << 255 << "FF";
}

void TestModbus::formatHex() {
    QFETCH(int, byte);
    QFETCH(QString, text);
    QCOMPARE(FormatHex(std::uint8_t(byte)), text);
}

// Each byte of a sent frame is followed by a space, including the last, so the expected texts end
// in a blank.
void TestModbus::sentText_data() {
    QTest::addColumn<Bytes>("frame");
    QTest::addColumn<QString>("text");
    QTest::newRow("address read") << Bytes{0xFA, 0x03, 0x00, 0x00, 0x00, 0x01, 0x91, 0x81}
                                  << "FA 03 00 00 00 01 91 81 ";
    QTest::newRow("device 10") << Bytes{0x0A, 0x03, 0x00, 0x00, 0x00, 0x05, 0x84, 0xB2}
                               << "0A 03 00 00 00 05 84 B2 ";
    QTest::newRow("start 12") << Bytes{0x01, 0x03, 0x00, 0x0C, 0x00, 0x05, 0x45, 0xCA}
                              << "01 03 00 0C 00 05 45 CA ";
    QTest::newRow("all zero") << Bytes(8, 0x00) << "00 00 00 00 00 00 00 00 ";
}

void TestModbus::sentText() {
    QFETCH(Bytes, frame);
    QFETCH(QString, text);
    const QString sent = SentText(frame);
    QCOMPARE(sent, text);
    // Eight bytes at two digits and a space each make 24 characters.
    QCOMPARE(sent.size(), 24);
}

// Received text puts the space before each byte, the reverse of sent text, so the two expected
// forms are not interchangeable.
void TestModbus::receivedText_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << QByteArray() << "";
    // The explicit length fixes the array at one byte and does not rely on a terminator.
    QTest::newRow("one byte") << QByteArray("\x0F", 1) << " 0F";
    QTest::newRow("register reply")
        << QByteArray::fromHex("010304 09C4 0064 B9B9") << " 01 03 04 09 C4 00 64 B9 B9";
    // Bytes from 0x80 up are negative where char is signed. They must still print as two digits,
    // without sign extension.
    QTest::newRow("high bytes uppercase") << QByteArray::fromHex("abcdef80ff") << " AB CD EF 80 FF";
}

void TestModbus::receivedText() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    const QString received = ReceivedText(bytes);
    QCOMPARE(received, text);
    // Three characters per byte also holds for no bytes at all, where the text is empty.
    QCOMPARE(received.size(), 3 * bytes.size());
}

// Frames as they passed a line (mbpoll, libmodbus's master, and pymodbus's
// client asking pymodbus's serial server), and the examples of the MODBUS
// application protocol at station 0x11 with their CRC: tellAt is the bytes
// it takes to tell the length, length 0 that the length is not the model's
// to tell.
void TestModbus::frameLength_data() {
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("request");
    QTest::addColumn<int>("tellAt");
    QTest::addColumn<int>("length");
    constexpr bool Q = true, A = false; // a master's request, a server's answer
    const auto row = [](const char* name, bool request, const QByteArray& frame, int tellAt,
                        int length) {
        QTest::newRow(name) << frame << request << tellAt << length;
    };
    // The function code alone settles this length, so two bytes are enough to know that the frame
    // has eight.
    row("01 read coils", Q, Hex("01 01 00 13 00 13 8c 02"), 2, 8);
    // Byte 2 counts the data bytes, so three bytes are needed. The length is 3 + 3 + 2 = 8:
    // header, data and CRC.
    row("01 answer", A, Hex("01 01 03 64 4d 06 c8 c3"), 3, 8);
    row("01 answer, example", A, Framed(Hex("11 01 03 CD 6B 05")), 3, 8);
    row("02 read discrete inputs", Q, Hex("01 02 00 c4 00 16 b8 39"), 2, 8);
    row("02 answer", A, Hex("01 02 03 26 6b 32 37 60"), 3, 8);
    row("03 read holding registers", Q, Hex("01 03 00 00 00 05 85 c9"), 2, 8);
    row("03 answer", A, Hex("01 03 0a 09 29 03 e9 03 ea 03 eb 25 80 4d 77"), 3, 15);
    row("04 read input registers", Q, Hex("01 04 00 08 00 03 31 c9"), 2, 8);
    row("04 answer", A, Hex("01 04 06 07 d8 07 d9 07 da 12 13"), 3, 11);
    row("05 write single coil", Q, Hex("01 05 00 06 ff 00 6c 3b"), 2, 8);
    row("05 answer", A, Hex("01 05 00 06 ff 00 6c 3b"), 2, 8);
    row("06 write single register", Q, Hex("01 06 00 01 00 0a 58 0d"), 2, 8);
    row("06 answer", A, Hex("01 06 00 01 00 0a 58 0d"), 2, 8);
    row("07 read exception status", Q, Hex("01 07 41 e2"), 2, 4);
    row("07 answer", A, Hex("01 07 00 22 30"), 2, 5);
    // Code 08 needs its two-byte sub-function, hence four bytes. Sub-function 0 echoes data of any
    // length, so the rows for it expect no length even once those bytes are there.
    row("08 restart communications", Q, Hex("01 08 00 01 00 00 b1 cb"), 4, 8);
    row("08 answer", A, Hex("01 08 00 01 00 00 b1 cb"), 4, 8);
    row("08 bus message count", Q, Hex("01 08 00 0b 00 00 91 c9"), 4, 8);
    row("08 query data, any length", Q, Hex("01 08 00 00 a5 37 da 8d"), 4, 0);
    row("08 its echo", A, Hex("01 08 00 00 a5 37 da 8d"), 4, 0);
    row("0B get comm event counter", Q, Hex("01 0b 41 e7"), 2, 4);
    row("0B answer", A, Hex("01 0b 00 00 00 00 a4 0b"), 2, 8);
    row("0B answer, example", A, Framed(Hex("11 0B FF FF 01 08")), 2, 8);
    row("0C get comm event log", Q, Hex("01 0c 00 25"), 2, 4);
    row("0C answer", A, Hex("01 0c 06 00 00 00 00 00 00 61 35"), 3, 11);
    row("0C answer, example", A, Framed(Hex("11 0C 08 00 00 01 08 01 21 20 00")), 3, 13);
    // The byte count of a multiple write comes after the address and quantity, at byte 6. With two
    // data bytes the length is 7 + 2 + 2 = 11.
    row("0F write multiple coils", Q, Hex("01 0f 00 13 00 0a 02 cd 01 72 cb"), 7, 11);
    row("0F answer", A, Hex("01 0f 00 13 00 0a 24 09"), 2, 8);
    row("10 write multiple registers", Q, Hex("01 10 00 01 00 02 04 00 0a 01 02 92 30"), 7, 13);
    row("10 answer", A, Hex("01 10 00 01 00 02 10 08"), 2, 8);
    row("11 report server id", Q, Hex("01 11 c0 2c"), 2, 4);
    row("11 answer", A, Hex("01 11 09 50 79 6d 6f 64 62 75 73 ff 8d dc"), 3, 14);
    row("14 read file record", Q, Hex("01 14 0e 06 00 04 00 01 00 02 06 00 03 00 09 00 02 f4 fd"),
        3, 19);
    row("14 answer, none", A, Hex("01 14 00 2f 00"), 3, 5);
    row("14 answer, example", A, Framed(Hex("11 14 0C 05 06 0D FE 00 20 05 06 33 CD 00 40")), 3,
        17);
    row("15 write file record", Q, Hex("01 15 0d 06 00 04 00 07 00 03 06 af 04 be 10 0d d6 0b"), 3,
        18);
    row("15 answer", A, Hex("01 15 0d 06 00 04 00 07 00 03 06 af 04 be 10 0d d6 0b"), 3, 18);
    row("16 mask write register", Q, Hex("01 16 00 04 00 f2 00 25 67 ee"), 2, 10);
    row("16 broadcast", Q, Hex("00 16 00 04 00 f2 00 25 a6 22"), 2, 10);
    row("16 answer", A, Hex("01 16 00 04 00 f2 00 25 67 ee"), 2, 10);
    // The read half comes first, which puts the write's byte count at byte 10: 11 + 6 + 2 = 19.
    row("17 read/write multiple registers", Q,
        Hex("01 17 00 03 00 06 00 0e 00 03 06 00 ff 00 ff 00 ff 46 91"), 11, 19);
    row("17 answer", A, Hex("01 17 0c 03 eb 00 85 03 ed 03 ee 03 ef 03 f0 0b 2b"), 3, 17);
    row("18 read FIFO queue", Q, Hex("01 18 04 de 03 47"), 2, 6);
    // The FIFO answer has a two-byte count that includes the two bytes of the FIFO's own count.
    // Here 4 + 2 + 2 = 8, and with two registers it is 4 + 6 + 2 = 12.
    row("18 answer, empty", A, Hex("01 18 00 02 00 00 80 08"), 4, 8);
    row("18 answer, example", A, Framed(Hex("11 18 00 06 00 02 01 B8 12 84")), 4, 12);
    row("2B/0E read device identification", Q, Hex("01 2b 0e 01 00 70 77"), 3, 7);
    // The number of objects is in byte 7, so a zero there ends the search at eight bytes, and the
    // CRC brings the length to 10.
    row("2B/0E answer, no objects", A, Hex("01 2b 0e 01 83 00 00 00 0f af"), 8, 10);
    row("2B/0E answer, one object", A, Hex("01 2b 0e 04 83 00 00 01 01 02 50 4d 6d ac"), 10, 14);
    // Each object has an id, a length and its text, so the length must be found by walking them.
    // The objects start at bytes 8, 18 and 22. The last one's length is in byte 23, so 24 bytes
    // are needed, and 24 + 5 + 2 = 31.
    row("2B/0E answer, basic", A,
        Hex("01 2b 0e 01 83 00 00 03 00 08 50 79 6d 6f 64 62 75 73 01 02 50 4d 02 05 33 2e 30 2e "
            "30 36 a5"),
        24, 31);
    row("2B/0E answer, regular", A,
        Hex("01 2b 0e 02 83 00 00 05 00 08 50 79 6d 6f 64 62 75 73 01 02 50 4d 02 05 33 2e 30 2e "
            "30 03 12 68 74 74 70 3a 2f 2f 65 78 61 6d 70 6c 65 2e 6f 72 67 04 05 53 6c 61 76 65 "
            "33 ce"),
        51, 58);
    row("2B/0D CANopen", Q, Framed(Hex("11 2B 0D 00 00 00 00")), 3, 0);
    row("2B/0D answer", A, Framed(Hex("11 2B 0D 00 00 00 00")), 3, 0);
    row("exception 83 02", A, Hex("01 83 02 c0 f1"), 2, 5);
    row("exception 81 03", A, Hex("01 81 03 00 51"), 2, 5);
    row("exception of an unknown code", A, Framed(Hex("11 C1 01")), 2, 5);
    // The high bit of the function code marks an exception only in an answer. The same bytes that
    // measure 5 as an answer have no known length as a request.
    row("exception bit in a request", Q, Hex("01 83 02 c0 f1"), 2, 0);
    row("unknown code 41", Q, Framed(Hex("01 41 00 00")), 2, 0);
    row("unknown code 41 answer", A, Framed(Hex("01 41 00 00")), 2, 0);
    row("code 00", A, Framed(Hex("01 00 00 00")), 2, 0);
}

void TestModbus::frameLength() {
    QFETCH(QByteArray, frame);
    QFETCH(bool, request);
    QFETCH(int, tellAt);
    QFETCH(int, length);
    const FrameSide side = request ? FrameSide::Request : FrameSide::Response;
    const auto expectAt = [&](QByteArrayView bytes, qsizetype cut) {
        const FrameLength f = RtuFrameLength(bytes, side);
        const QByteArray at = QByteArray::number(cut);
        // This comes first, so even a frame of unknowable length must ask for more until the
        // deciding byte has arrived.
        if (cut < tellAt) {
            QVERIFY2(f.state == FrameLength::State::NeedMore, at);
        } else if (length == 0) {
            QVERIFY2(f.state == FrameLength::State::Unknown, at);
        } else {
            QVERIFY2(f.state == FrameLength::State::Known, at);
            // The length is already exact while the rest of the frame is still missing, and it
            // stays the same when more bytes follow.
            QCOMPARE(f.length, qsizetype(length));
        }
    };
    // Every cut of the frame, then the frame with the next one behind it.
    for (qsizetype cut = 0; cut <= frame.size(); ++cut)
        expectAt(QByteArrayView(frame).first(cut), cut);
    expectAt(frame + Hex("01 03 00 00 00 05 85 c9"), frame.size());
    // Checks the table as well: a mistyped byte in a row would fail here, including in rows whose
    // length cannot be told.
    QVERIFY(RtuCrcHolds(frame, frame.size()));
    if (length != 0)
        QCOMPARE(frame.size(), qsizetype(length));
}

void TestModbus::crcHolds_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("holds");
    QTest::newRow("a request") << QueryFrame << 8 << true;
    // The CRC is looked for at the end of the given length, not at the end of the buffer, so the
    // two extra bytes do not matter.
    QTest::newRow("an answer, bytes after") << QueryReply + Hex("01 03") << 15 << true;
    QTest::newRow("the CRC's bytes swapped") << Hex("01 03 00 00 00 05 C9 85") << 8 << false;
    QTest::newRow("one bit off") << Hex("01 03 00 00 00 04 85 C9") << 8 << false;
    QTest::newRow("a length past the bytes") << QueryFrame << 9 << false;
    // The CRC starts from 0xFFFF, so FF FF would match the sum of no bytes at all. Only a minimum
    // length rejects it.
    QTest::newRow("too short for a CRC") << Hex("FF FF") << 2 << false;
    QTest::newRow("nothing") << QByteArray() << 0 << false;
}

void TestModbus::crcHolds() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, length);
    QFETCH(bool, holds);
    QCOMPARE(RtuCrcHolds(bytes, length), holds);
}

QTEST_APPLESS_MAIN(TestModbus)
#include "test_modbus.moc"
