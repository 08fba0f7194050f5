// SPDX-License-Identifier: GPL-3.0-or-later
// The decisions of a verified write, from bytes alone: the scaling undone,
// a reply read by its length and CRC, the echo, the register read back and
// the address answered after a change.

#include "support/Crc.h"
#include "support/Frames.h"

#include "commands/AddressCommands.h"
#include "session/VerifiedWrite.h"

#include <QTest>

#include <variant>

using namespace kt5830;

Q_DECLARE_METATYPE(WriteVerdict)

namespace {

RequestFrame Frame(const char* hex) {
    const QByteArray b = Hex(hex);
    RequestFrame f{};
    for (int i = 0; i < 8; ++i)
        f[std::size_t(i)] = std::uint8_t(b[i]);
    return f;
}

// The bytes as the rows' reasons show them.
QString Shown(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// An exchange's result as the Exchange would report these bytes: nothing, a
// whole frame, an exception, or bytes whose CRC does not hold.
ExchangeResult Reading(const QByteArray& bytes) {
    using K = ExchangeResult::Kind;
    ExchangeResult r;
    r.reply = bytes;
    if (bytes.isEmpty())
        r.kind = K::NoAnswer;
    else if (bytes.size() >= 5 && Framed(bytes.first(bytes.size() - 2)) != bytes)
        r.kind = K::BadCrc;
    else if (bytes.size() >= 2 && (std::uint8_t(bytes[1]) & 0x80)) {
        r.kind = K::Exception;
        r.exceptionCode = std::uint8_t(bytes[2]);
    } else
        r.kind = K::Answer;
    return r;
}

} // namespace

class TestVerifiedWrite : public QObject {
    Q_OBJECT

private slots:
    void scalingUndone_data();
    void scalingUndone();
    void readFrame();
    void replies_data();
    void replies();
    void echo_data();
    void echo();
    void readBack_data();
    void readBack();
    void addressCheck_data();
    void addressCheck();
};

void TestVerifiedWrite::scalingUndone_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");

    QTest::newRow("delay 10") << 0 << "10"
                              << "10.00";
    QTest::newRow("delay -10") << 0 << "-10"
                               << "-10.00";
    QTest::newRow("delay 0.01") << 0 << "0.01"
                                << "0.01";
    QTest::newRow("delay -0.5") << 0 << "-0.5"
                                << "-0.50";
    QTest::newRow("delay 9.999 rounds") << 0 << "9.999"
                                        << "10.00";
    QTest::newRow("humidity 1") << 1 << "1"
                                << "1.00";
    QTest::newRow("baud 19200") << 2 << "19200"
                                << "19200";
    QTest::newRow("DA minimum 65535") << 5 << "65535"
                                      << "65535";
    QTest::newRow("temperature -1 is FFFF") << 3 << "-1"
                                            << "65535";
}

// What the write put in the register reads back as the setting typed.
void TestVerifiedWrite::scalingUndone() {
    QFETCH(int, index);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    const CommandStep step = ParameterWriteStep(index, typed);
    QVERIFY(std::holds_alternative<Request>(step));
    QCOMPARE(SettingValueText(index, WrittenValue(std::get<Request>(step).frame)), shown);
}

void TestVerifiedWrite::readFrame() {
    QCOMPARE(FrameBytes(RegisterReadFrame(250, 0x0A00)), Framed(Hex("FA 03 0A 00 00 01")));
    QCOMPARE(FrameBytes(RegisterReadFrame(1, 0x0000)), QueryFrame.first(4) + Hex("00 01 84 0A"));
    QCOMPARE(SettingRows()[2].reg, 0x0A04);
    QCOMPARE(SettingRows()[5].caption, QStringLiteral("DA输出最小值"));
}

void TestVerifiedWrite::replies_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("problem");

    QTest::newRow("nothing") << QByteArray() << "设备无应答";
    QTest::newRow("one register") << Framed(Hex("11 03 02 03 E8")) << "";
    QTest::newRow("exception 02") << Framed(Hex("11 83 02"))
                                  << "设备拒绝：异常码02（寄存器地址无效）";
    QTest::newRow("write refused 03")
        << Framed(Hex("11 86 03")) << "设备拒绝：异常码03（数据值无效）";
    QTest::newRow("bad CRC") << Hex("11 03 02 03 E8 00 00")
                             << "应答无法校验（11 03 02 03 E8 00 00）";
}

void TestVerifiedWrite::replies() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, problem);
    QCOMPARE(ReplyProblem(Reading(bytes)), problem);
}

void TestVerifiedWrite::echo_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("failure");

    const QByteArray delay10 = Hex("FA 06 0A 00 03 E8 9F 27");
    QTest::newRow("from station 250 itself") << delay10 << delay10 << "";
    QTest::newRow("from the device's own address")
        << delay10 << Framed(Hex("11 06 0A 00 03 E8")) << "";
    QTest::newRow("another value")
        << delay10 << Framed(Hex("11 06 0A 00 03 E7"))
        << "应答与请求不一致（" + Shown(Framed(Hex("11 06 0A 00 03 E7"))) + "）";
    QTest::newRow("refused") << delay10 << Framed(Hex("11 86 03"))
                             << "写入：设备拒绝：异常码03（数据值无效）";
    QTest::newRow("silence") << delay10 << QByteArray() << "写入：设备无应答";
    QTest::newRow("address change from another station")
        << Hex("01 06 0B 00 00 02 0A 2F") << Framed(Hex("02 06 0B 00 00 02"))
        << "应答与请求不一致（" + Shown(Framed(Hex("02 06 0B 00 00 02"))) + "）";
    QTest::newRow("address change echoed")
        << Hex("01 06 0B 00 00 02 0A 2F") << Hex("01 06 0B 00 00 02 0A 2F") << "";
}

void TestVerifiedWrite::echo() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(QString, failure);
    const auto report = JudgeEcho(Frame(request.toHex(' ').constData()), Reading(reply));
    QCOMPARE(report ? report->why : QString(), failure);
    if (report)
        QCOMPARE(report->verdict, WriteVerdict::Failed);
}

void TestVerifiedWrite::readBack_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<WriteVerdict>("verdict");
    QTest::addColumn<QString>("why");

    QTest::newRow("holds it") << Framed(Hex("11 03 02 03 E8")) << WriteVerdict::Verified << "";
    QTest::newRow("holds another")
        << Framed(Hex("11 03 02 00 1E")) << WriteVerdict::Failed << "回读值为30，写入的是1000";
    QTest::newRow("refuses the read") << Framed(Hex("11 83 02")) << WriteVerdict::NotReadBack
                                      << "回读：设备拒绝：异常码02（寄存器地址无效）";
    QTest::newRow("silent") << QByteArray() << WriteVerdict::NotReadBack << "回读：设备无应答";
    QTest::newRow("bad CRC") << Hex("11 03 02 03 E8 00 00") << WriteVerdict::Failed
                             << "回读：应答无法校验（11 03 02 03 E8 00 00）";
    QTest::newRow("two registers")
        << Framed(Hex("11 03 04 03 E8 00 00")) << WriteVerdict::Failed
        << "回读：应答不是一个寄存器（" + Shown(Framed(Hex("11 03 04 03 E8 00 00"))) + "）";
}

void TestVerifiedWrite::readBack() {
    QFETCH(QByteArray, reply);
    QFETCH(WriteVerdict, verdict);
    QFETCH(QString, why);
    const WriteReport report = JudgeReadBack(1000, Reading(reply));
    QCOMPARE(report.verdict, verdict);
    QCOMPARE(report.why, why);
    QCOMPARE(VerdictText(verdict).isEmpty(), false);
}

void TestVerifiedWrite::addressCheck_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<WriteVerdict>("verdict");
    QTest::addColumn<QString>("why");

    QTest::newRow("the new address")
        << Framed(Hex("02 03 02 00 02")) << WriteVerdict::Verified << "";
    QTest::newRow("still the old one") << Framed(Hex("01 03 02 00 01")) << WriteVerdict::Failed
                                       << "读地址应答来自地址1，不是新地址2";
    QTest::newRow("silent") << QByteArray() << WriteVerdict::NotReadBack << "读地址：设备无应答";
}

void TestVerifiedWrite::addressCheck() {
    QFETCH(QByteArray, reply);
    QFETCH(WriteVerdict, verdict);
    QFETCH(QString, why);
    const WriteReport report = JudgeAddressCheck(2, Reading(reply));
    QCOMPARE(report.verdict, verdict);
    QCOMPARE(report.why, why);
}

QTEST_GUILESS_MAIN(TestVerifiedWrite)
#include "test_verified_write.moc"
