// SPDX-License-Identifier: GPL-3.0-or-later
#include "modbus/Crc16.h"
#include "modbus/HexText.h"

#include <QTest>

#include <vector>

using namespace kt5830;

using Bytes = std::vector<std::uint8_t>;
Q_DECLARE_METATYPE(Bytes)

static RequestFrame FrameOf(const Bytes& first6) {
    RequestFrame frame{};
    std::copy(first6.begin(), first6.end(), frame.begin());
    return frame;
}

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
};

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
    QTest::newRow("first 6 of an 8-byte frame")
        << Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x05, 0xAA, 0x55} << 5 << 0x85 << 0xC9;
}

void TestModbus::crc16() {
    QFETCH(Bytes, bytes);
    QFETCH(int, j);
    QFETCH(int, hiByte);
    QFETCH(int, loByte);
    const std::optional<CrcBytes> crc = Crc16(bytes, j);
    QVERIFY(crc);
    QCOMPARE(int(crc->HiByte), hiByte);
    QCOMPARE(int(crc->LoByte), loByte);
    QCOMPARE(Crc16Modbus(std::span(bytes).first(std::size_t(j) + 1)), loByte << 8 | hiByte);
}

void TestModbus::crc16ReadsOnlyUpToJ() {
    RequestFrame frame = FrameOf({0x01, 0x03, 0x00, 0x00, 0x00, 0x05});
    for (std::uint8_t tail : {0x00, 0x01, 0x85, 0xFF}) {
        frame[6] = tail;
        frame[7] = std::uint8_t(~tail);
        QCOMPARE(Crc16(frame, 5), (CrcBytes{0x85, 0xC9}));
    }
}

void TestModbus::crc16IgnoresIndexOutsideArray_data() {
    QTest::addColumn<int>("j");
    QTest::newRow("-1") << -1;
    QTest::newRow("size") << 8;
    QTest::newRow("far beyond") << 32767;
}

void TestModbus::crc16IgnoresIndexOutsideArray() {
    QFETCH(int, j);
    RequestFrame frame = FrameOf({0x01, 0x03, 0x00, 0x00, 0x00, 0x05});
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
    QVERIFY(std::equal(first6.begin(), first6.end(), frame.begin()));
    QCOMPARE(int(frame[6]), byte6);
    QCOMPARE(int(frame[7]), byte7);
    QCOMPARE(int(crc.HiByte), byte6);
    QCOMPARE(int(crc.LoByte), byte7);
}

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
    QCOMPARE(sent.size(), 24);
}

void TestModbus::receivedText_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << QByteArray() << "";
    QTest::newRow("one byte") << QByteArray("\x0F", 1) << " 0F";
    QTest::newRow("register reply")
        << QByteArray::fromHex("010304 09C4 0064 B9B9") << " 01 03 04 09 C4 00 64 B9 B9";
    QTest::newRow("high bytes uppercase") << QByteArray::fromHex("abcdef80ff") << " AB CD EF 80 FF";
}

void TestModbus::receivedText() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    const QString received = ReceivedText(bytes);
    QCOMPARE(received, text);
    QCOMPARE(received.size(), 3 * bytes.size());
}

QTEST_APPLESS_MAIN(TestModbus)
#include "test_modbus.moc"
