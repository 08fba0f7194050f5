// SPDX-License-Identifier: GPL-3.0-or-later
// The decisions of a verified write, from bytes alone: the scaling undone,
// every kind of result in words, and each of them on the echo, the register
// read back and the address answered after a change, to the verdict; and the
// values the tools send, each within what its register or the device holds.

#include "support/Crc.h"
#include "support/Frames.h"

#include "commands/AddressCommands.h"
#include "commands/DeviceLimits.h"
#include "session/VerifiedWrite.h"

#include <QTest>

#include <variant>

using namespace kt5830;

// Qt needs these declarations, outside any namespace, before the types can be columns of a test
// table and be fetched from it.
Q_DECLARE_METATYPE(WriteVerdict)
Q_DECLARE_METATYPE(ExchangeResult)
Q_DECLARE_METATYPE(ExchangeResult::Kind)

namespace {

using K = ExchangeResult::Kind;

// Copies the first eight bytes, so the argument must hold at least that many; both constants
// passed here are exactly eight long.
RequestFrame Frame(const QByteArray& b) {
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
    ExchangeResult r;
    r.reply = bytes;
    // The order of the tests matters. Empty input goes first because the later ones index into the
    // bytes, and the CRC goes before the exception bit, so a damaged exception counts as a bad
    // CRC. The CRC test drops the last two bytes, frames the rest again and compares: 11 03 02 03
    // E8 00 00 fails because framing 11 03 02 03 E8 doesn't end in 00 00. Five bytes is the length
    // of an exception frame.
    if (bytes.isEmpty())
        r.kind = K::NoAnswer;
    else if (bytes.size() >= 5 && Framed(bytes.first(bytes.size() - 2)) != bytes)
        r.kind = K::BadCrc;
    else if (bytes.size() >= 2 && (std::uint8_t(bytes[1]) & 0x80)) {
        // Modbus marks a refusal by setting the top bit of the function: 86 is a refused 06, and
        // the byte after it is the code.
        r.kind = K::Exception;
        r.exceptionCode = std::uint8_t(bytes[2]);
    } else
        r.kind = K::Answer;
    return r;
}

// A result the bytes alone do not tell: a cut reply, one not sent, another station's.
ExchangeResult Result(K kind, const QByteArray& request, const QByteArray& reply = {},
                      int otherStation = -1) {
    ExchangeResult r;
    r.kind = kind;
    // The request matters when another station answers, since the message also names the station
    // that was asked.
    r.request = request;
    r.reply = reply;
    r.otherStation = otherStation;
    return r;
}

const QByteArray Delay10 = Hex("FA 06 0A 00 03 E8 9F 27");
// Sent to station 1, not to 250: writes 2 into the address register 0B00.
const QByteArray Change1To2 = Hex("01 06 0B 00 00 02 0A 2F");
// Reads one register back from 0A00, the register that the delay write fills.
const QByteArray ReadBack = Framed(Hex("FA 03 0A 00 00 01"));
// Reads one register from 0000 at station 250, which is the read-address request.
const QByteArray ReadAddress = Hex("FA 03 00 00 00 01 91 81");
const QString NotSentWords = QStringLiteral("请求未能发出（端口未打开或发送缓冲已满）");

// A step's frame, or empty when it refused; its refusal's message, or empty.
std::pair<QByteArray, QString> Outcome(const CommandStep& step) {
    // Exactly one side is filled for a refusal with a message or a request with a frame, so a row
    // can check both and catch a refusal that still carries bytes.
    if (const auto* refusal = std::get_if<Refusal>(&step))
        return {QByteArray(), refusal->message};
    return {FrameBytes(std::get<Request>(step).frame), QString()};
}

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in _data adds;
// readFrame has no table and runs once. The pairs must keep matching names, and the columns must
// keep the names and types that QFETCH asks for.
class TestVerifiedWrite : public QObject {
    Q_OBJECT

private slots:
    void scalingUndone_data();
    void scalingUndone();
    void readFrame();
    void replies_data();
    void replies();
    void verdicts_data();
    void verdicts();
    void busCheck_data();
    void busCheck();
    void addressFree_data();
    void addressFree();
    void afterLostEcho_data();
    void afterLostEcho();
    void settingLimits_data();
    void settingLimits();
    void addressLimits_data();
    void addressLimits();
    void stationLimits_data();
    void stationLimits();
};

// Index selects the setting. Settings 0 and 1 are shown with two decimals, the others as whole
// numbers.
void TestVerifiedWrite::scalingUndone_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    const auto row = [](const char* name, int index, const char* typed, const char* shown) {
        QTest::newRow(name) << index << QString::fromUtf8(typed) << QString::fromUtf8(shown);
    };
    // clang-format off
    row("delay 10", 0, "10", "10.00");
    // -10 is stored as -1000, in 16 bits FC18. Read as unsigned it would be 64536, so this row
    // proves the sign is kept.
    row("delay -10", 0, "-10", "-10.00");
    // The smallest step the register can hold: 0.01 is stored as 1.
    row("delay 0.01", 0, "0.01", "0.01");
    row("delay -0.5", 0, "-0.5", "-0.50");
    // 9.999 becomes 999.9 and rounds to 1000. Cutting the fraction off would give 9.99.
    row("delay 9.999 rounds", 0, "9.999", "10.00");
    row("humidity 1", 1, "1", "1.00");
    row("baud 19200", 2, "19200", "19200");
    // -1 is sent as FFFF, the same bits as 65535 for setting 5 below; only the setting tells which
    // reading is right.
    row("temperature -1 is signed", 3, "-1", "-1");
    row("temperature -32768", 3, "-32768", "-32768");
    row("temperature 32767", 3, "32767", "32767");
    row("humidity 2 -5", 4, "-5", "-5");
    row("DA minimum 65535 is unsigned", 5, "65535", "65535");
    row("DA minimum 0", 5, "0", "0");
    // clang-format on
}

// What the write put in the register reads back as the setting typed.
void TestVerifiedWrite::scalingUndone() {
    QFETCH(int, index);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    const CommandStep step = SettingWriteStep(index, typed);
    // Checked first because std::get throws when the step is a refusal.
    QVERIFY(std::holds_alternative<Request>(step));
    // The value is taken from the frame itself, not from the typed text, so an error in scaling,
    // rounding or sign shows up here.
    QCOMPARE(SettingValueText(index, WrittenValue(std::get<Request>(step).frame)), shown);
}

void TestVerifiedWrite::readFrame() {
    QCOMPARE(FrameBytes(RegisterReadFrame(250, 0x0A00)), ReadBack);
    // The first four bytes are those of the full query (station, function, start register); only
    // the count, now 1, and so the CRC differ.
    QCOMPARE(FrameBytes(RegisterReadFrame(1, 0x0000)), QueryFrame.first(4) + Hex("00 01 84 0A"));
    // The tables in this file pick settings by index, so these checks hold the order of the rows
    // in place: a moved row would make other tests write to a different register.
    QCOMPARE(SettingRows()[2].reg, 0x0A04);
    QCOMPARE(SettingRows()[5].caption, QStringLiteral("DA输出最小值"));
    // The same limits appear in the refusal messages of settingLimits_data; change both together.
    QCOMPARE(SettingRows()[3].limits, QStringLiteral("-32768到32767"));
    QCOMPARE(SettingRows()[5].limits, QStringLiteral("0到65535"));
}

void TestVerifiedWrite::replies_data() {
    QTest::addColumn<ExchangeResult>("result");
    QTest::addColumn<QString>("name");    // KindName: the command line's JSON
    QTest::addColumn<QString>("words");   // ProblemWords: the command line's message
    QTest::addColumn<QString>("problem"); // ReplyProblem: the reports' reason
    const auto row = [](const char* name, const ExchangeResult& r, const char* kind,
                        const char* words, const QString& problem) {
        QTest::newRow(name) << r << QString::fromLatin1(kind) << QString::fromUtf8(words)
                            << problem;
    };
    const QByteArray bad = Hex("11 03 02 03 E8 00 00");
    // A valid frame from station 2, set against a query that went to station 1.
    const QByteArray other = Framed(Hex("02 03 02 00 05"));
    // clang-format off
    row("one register", Reading(Framed(Hex("11 03 02 03 E8"))), "answer", "", "");
    // With no bytes received, the short words and the full reason are the same. When bytes did
    // arrive but can't be used, the reason adds them in brackets.
    row("nothing", Reading({}), "no_answer", "设备无应答", "设备无应答");
    row("exception 02", Reading(Framed(Hex("11 83 02"))), "exception", "设备拒绝：异常码02（寄存器地址无效）", "设备拒绝：异常码02（寄存器地址无效）");
    // The wording depends on the exception code and not on the function refused: 86 reads like 83.
    row("write refused 03", Reading(Framed(Hex("11 86 03"))), "exception", "设备拒绝：异常码03（数据值无效）", "设备拒绝：异常码03（数据值无效）");
    row("bad CRC", Reading(bad), "bad_crc", "应答无法校验", "应答无法校验（11 03 02 03 E8 00 00）");
    row("cut short", Result(K::CutShort, ReadBack, Hex("11 03 02")), "cut_short", "应答不完整", "应答不完整（11 03 02）");
    // The temporary UTF-8 array lives until the end of this statement, and the row has made its
    // own string by then.
    row("not sent", Result(K::NotSent, ReadBack), "not_sent", NotSentWords.toUtf8().constData(), NotSentWords);
    // The two stations come from different places: 2 from the result, 1 from the request.
    row("another station", Result(K::OtherStation, QueryFrame, other, 2), "other_station", "应答来自站2，不是请求的站1", "应答来自站2，不是请求的站1（" + Shown(other) + "）");
    // clang-format on
}

// Each kind of result has one name and one way of saying it, wherever it is said.
void TestVerifiedWrite::replies() {
    // All three texts are checked for the same result, so that the JSON name, the message and the
    // report can't drift apart.
    QFETCH(ExchangeResult, result);
    QFETCH(QString, name);
    QFETCH(QString, words);
    QFETCH(QString, problem);
    QCOMPARE(KindName(result.kind), name);
    QCOMPARE(ProblemWords(result), words);
    QCOMPARE(ReplyProblem(result), problem);
}

void TestVerifiedWrite::verdicts_data() {
    // The text here picks the judging function in verdicts(): "write" and "change" judge an echo,
    // "read-back" a register, "address" the address request.
    QTest::addColumn<QString>("check"); // write, address change, read-back, address check
    QTest::addColumn<ExchangeResult>("result");
    QTest::addColumn<WriteVerdict>("verdict"); // the echo: Verified when it is the echo
    QTest::addColumn<QString>("why");
    const auto row = [](const char* name, const char* check, const ExchangeResult& r,
                        WriteVerdict verdict, const QString& why) {
        QTest::newRow(name) << QString::fromLatin1(check) << r << verdict << why;
    };
    using V = WriteVerdict;
    // Register and value are those of the change from 1 to 2; only the station differs.
    const QByteArray otherEcho = Framed(Hex("02 06 0B 00 00 02"));
    // 03E7 is 999, one less than the 1000 that was written.
    const QByteArray otherValue = Framed(Hex("11 06 0A 00 03 E7"));
    const QByteArray bad = Hex("11 03 02 03 E8 00 00");
    // A byte count of 04 means two registers; the first one holds the expected 1000, so only the
    // count can give it away.
    const QByteArray twoRegisters = Framed(Hex("11 03 04 03 E8 00 00"));
    // Its station and its value are both 2, the new address.
    const QByteArray fromTwo = Framed(Hex("02 03 02 00 02"));
    // clang-format off
    // The write's echo: anything but the echo fails the write.
    row("echo from station 250 itself", "write", Reading(Delay10), V::Verified, "");
    // The request went to 250, but the device may answer as itself, here 11, which is 17. The rest
    // of the echo must still match.
    row("echo from the device's own address", "write", Reading(Framed(Hex("11 06 0A 00 03 E8"))), V::Verified, "");
    // This is an intact answer that contradicts the request, so the reason has no stage prefix;
    // trouble with the reply itself is introduced by the stage it happened in.
    row("echo of another value", "write", Reading(otherValue), V::Failed, "应答与请求不一致（" + Shown(otherValue) + "）");
    row("echo refused 03", "write", Reading(Framed(Hex("11 86 03"))), V::Failed, "写入：设备拒绝：异常码03（数据值无效）");
    row("echo silent", "write", Reading({}), V::Failed, "写入：设备无应答");
    row("echo bad CRC", "write", Reading(bad), V::Failed, "写入：应答无法校验（" + Shown(bad) + "）");
    row("echo cut short", "write", Result(K::CutShort, Delay10, Hex("11 06 0A")), V::Failed, "写入：应答不完整（11 06 0A）");
    row("echo not sent", "write", Result(K::NotSent, Delay10), V::Failed, "写入：" + NotSentWords);
    row("address change echoed", "change", Reading(Change1To2), V::Verified, "");
    // The freedom to answer from another station belongs to 250 alone. This request went to
    // station 1, so an otherwise equal echo from 2 fails.
    row("address change echoed by another station", "change", Reading(otherEcho), V::Failed, "应答与请求不一致（" + Shown(otherEcho) + "）");
    row("address change: only another station", "change", Result(K::OtherStation, Change1To2, otherEcho, 2), V::Failed, "写入：应答来自站2，不是请求的站1（" + Shown(otherEcho) + "）");
    // The register read back after the write of 1000.
    row("read-back holds it", "read-back", Reading(Framed(Hex("11 03 02 03 E8"))), V::Verified, "");
    // 001E is 30. A readable register with another value is proof against the write, so it fails
    // instead of staying unchecked.
    row("read-back holds another", "read-back", Reading(Framed(Hex("11 03 02 00 1E"))), V::Failed, "回读值为30，写入的是1000");
    // The frame is intact but answers something other than what was asked, so this too is a
    // failure.
    row("read-back of two registers", "read-back", Reading(twoRegisters), V::Failed, "回读：应答不是一个寄存器（" + Shown(twoRegisters) + "）");
    // Codes 01 and 02 say that the device doesn't offer this read, so asking again wouldn't help;
    // that gets a verdict of its own.
    row("read-back refused 01", "read-back", Reading(Framed(Hex("11 83 01"))), V::NotReadBack, "回读：设备拒绝：异常码01（功能码不支持）");
    row("read-back refused 02", "read-back", Reading(Framed(Hex("11 83 02"))), V::NotReadBack, "回读：设备拒绝：异常码02（寄存器地址无效）");
    // Codes 03, 04 and 06 say nothing lasting about whether the register can be read, so the write
    // stays unchecked.
    row("read-back exception 03", "read-back", Reading(Framed(Hex("11 83 03"))), V::Unchecked, "回读：设备拒绝：异常码03（数据值无效）");
    row("read-back exception 04", "read-back", Reading(Framed(Hex("11 83 04"))), V::Unchecked, "回读：设备拒绝：异常码04（设备故障）");
    row("read-back exception 06", "read-back", Reading(Framed(Hex("11 83 06"))), V::Unchecked, "回读：设备拒绝：异常码06（未知异常）");
    row("read-back silent", "read-back", Reading({}), V::Unchecked, "回读：设备无应答");
    row("read-back bad CRC", "read-back", Reading(bad), V::Unchecked, "回读：应答无法校验（" + Shown(bad) + "）");
    row("read-back cut short", "read-back", Result(K::CutShort, ReadBack, Hex("11 03")), V::Unchecked, "回读：应答不完整（11 03）");
    row("read-back not sent", "read-back", Result(K::NotSent, ReadBack), V::Unchecked, "回读：" + NotSentWords);
    // The asked station, 11, is shown as 17. The value 2 from station 2 isn't held against the
    // write, because it isn't this device's register.
    row("read-back from another station", "read-back", Result(K::OtherStation, Framed(Hex("11 03 0A 00 00 01")), fromTwo, 2), V::Unchecked, "回读：应答来自站2，不是请求的站17（" + Shown(fromTwo) + "）");
    // The read-address request after the change to address 2.
    row("address: the new one", "address", Reading(fromTwo), V::Verified, "");
    // Station and value are both still 1: the device answers, and plainly hasn't moved.
    row("address: still the old one", "address", Reading(Framed(Hex("01 03 02 00 01"))), V::Failed, "读地址应答来自地址1，不是新地址2");
    // The split is the same as for the read-back: 01 and 02 mean it can't be read, other codes
    // leave it unchecked.
    row("address: refused 01", "address", Reading(Framed(Hex("02 83 01"))), V::NotReadBack, "读地址：设备拒绝：异常码01（功能码不支持）");
    row("address: refused 02", "address", Reading(Framed(Hex("02 83 02"))), V::NotReadBack, "读地址：设备拒绝：异常码02（寄存器地址无效）");
    row("address: exception 04", "address", Reading(Framed(Hex("02 83 04"))), V::Unchecked, "读地址：设备拒绝：异常码04（设备故障）");
    row("address: silent", "address", Reading({}), V::Unchecked, "读地址：设备无应答");
    row("address: bad CRC", "address", Reading(bad), V::Unchecked, "读地址：应答无法校验（" + Shown(bad) + "）");
    row("address: cut short", "address", Result(K::CutShort, ReadAddress, Hex("02 03 02")), V::Unchecked, "读地址：应答不完整（02 03 02）");
    row("address: not sent", "address", Result(K::NotSent, ReadAddress), V::Unchecked, "读地址：" + NotSentWords);
    // This request goes to station 2, the new address, rather than to 250. Station 3 answering
    // doesn't tell where the changed device is, so nothing is proved either way.
    row("address: only another station", "address", Result(K::OtherStation, Hex("02 03 00 00 00 01 84 39"), Framed(Hex("03 03 02 00 03")), 3), V::Unchecked, "读地址：应答来自站3，不是请求的站2（" + Shown(Framed(Hex("03 03 02 00 03"))) + "）");
    // clang-format on
}

// The read-address request watched whole before a write through 250: one
// device answering lets it go, and tells its address; anything else refuses.
void TestVerifiedWrite::busCheck_data() {
    QTest::addColumn<ExchangeResult>("result");
    QTest::addColumn<int>("own"); // -1: refused
    QTest::addColumn<QString>("why");
    // The result is taken by value because the row adds the stations and the collision mark, which
    // Reading leaves unset.
    const auto row = [](const char* name, ExchangeResult r, QList<int> stations, bool collided,
                        int own, const QString& why) {
        r.stations = stations;
        r.collided = collided;
        QTest::newRow(name) << r << own << why;
    };
    const QByteArray seven = Framed(Hex("07 03 02 00 07"));
    // clang-format off
    row("one device", Reading(seven), {7}, false, 7, "");
    // An exception still shows one device and its address, which is what the check is after; the
    // refused read doesn't stop the write.
    row("one device, refusing the read", Reading(Framed(Hex("07 83 02"))), {7}, false, 7, "");
    // The message names the stations in the order they were heard, 7 before 1, and doesn't sort
    // them.
    row("two frames", Reading(seven), {7, 1}, false, -1, "至少两台设备应答站号250：7、1；未写入，请改用设备自己的地址");
    // One station in the list isn't enough: the collision mark alone proves a second device.
    row("an answer, then a collision", Reading(seven), {7}, true, -1, "至少两台设备应答站号250（应答相互冲突）；未写入");
    // No frame and no collision mark, so the refusal comes from the unreadable reply: the last two
    // bytes, 03 02, aren't the CRC of 07 01 03.
    row("bytes that collided", Reading(Hex("07 01 03 03 02")), {}, false, -1, "读地址：应答无法校验（07 01 03 03 02）；未写入");
    // Silence refuses here, while in addressFree_data it is the good outcome: this check needs a
    // device, that one needs none.
    row("silence", Reading({}), {}, false, -1, "读地址：设备无应答；未写入");
    row("not sent", Result(K::NotSent, ReadAddress), {}, false, -1, "读地址：" + NotSentWords + "；未写入");
    // clang-format on
}

void TestVerifiedWrite::busCheck() {
    QFETCH(ExchangeResult, result);
    QFETCH(int, own);
    QFETCH(QString, why);
    // Starts at a value no device can have, so a check that passes without setting the address
    // fails the comparison.
    int found = -1;
    const auto refused = JudgeBusCheck(result, &found);
    // A report means refused and no value means go ahead; the two must agree with the sign of the
    // expected address.
    QCOMPARE(refused.has_value(), own < 0);
    if (refused) {
        QCOMPARE(refused->verdict, WriteVerdict::Failed);
        QCOMPARE(refused->why, why);
    } else {
        QCOMPARE(found, own);
    }
}

// Anything that answers at the new address holds it; silence, or only
// another station, leaves it free.
void TestVerifiedWrite::addressFree_data() {
    QTest::addColumn<ExchangeResult>("result");
    QTest::addColumn<QString>("why"); // empty: free
    // The address request as sent to station 7, the address that is wanted.
    const QByteArray at7 = Hex("07 03 00 00 00 01 84 6C");
    // clang-format off
    QTest::newRow("an answer") << Reading(Framed(Hex("07 03 02 09 C4"))) << "地址7已有设备应答；未更改";
    QTest::newRow("an exception") << Reading(Framed(Hex("07 83 02"))) << "地址7已有设备应答；未更改";
    // Damaged or cut bytes still mean that something spoke at this address, so they block the
    // change as a whole answer does.
    QTest::newRow("a bad CRC") << Reading(Hex("07 03 02 09 C4 00 00")) << "地址7已有设备应答；未更改";
    QTest::newRow("cut short") << Result(K::CutShort, at7, Hex("07 03")) << "地址7已有设备应答；未更改";
    QTest::newRow("silence") << Reading({}) << "";
    // Station 2 speaking doesn't occupy 7.
    QTest::newRow("another station only") << Result(K::OtherStation, at7, Framed(Hex("02 03 02 00 02")), 2) << "";
    // No device was heard, but none was asked either, so this can't count as silence and refuses.
    QTest::newRow("not sent") << Result(K::NotSent, at7) << NotSentWords + "；未更改";
    // clang-format on
}

void TestVerifiedWrite::addressFree() {
    QFETCH(ExchangeResult, result);
    QFETCH(QString, why);
    // The address given here must be the 7 that the expected messages name.
    const auto refused = JudgeAddressFree(7, result);
    QCOMPARE(refused.has_value(), !why.isEmpty());
    if (refused)
        QCOMPARE(refused->why, why);
}

// Only the check's answer verifies; only the device's refusal of the read
// says it cannot be read back; everything else between leaves it unchecked.
void TestVerifiedWrite::verdicts() {
    QFETCH(QString, check);
    QFETCH(ExchangeResult, result);
    QFETCH(WriteVerdict, verdict);
    QFETCH(QString, why);
    WriteReport report;
    if (check == QLatin1String("write") || check == QLatin1String("change")) {
        const auto failed =
            JudgeEcho(Frame(check == QLatin1String("write") ? Delay10 : Change1To2), result);
        // JudgeEcho returns a report only on failure; no value becomes Verified with an empty
        // reason, so that all checks can be compared the same way below.
        report = failed.value_or(WriteReport{WriteVerdict::Verified, QString()});
    } else if (check == QLatin1String("read-back")) {
        // 1000 is the value that Delay10 writes.
        report = JudgeReadBack(1000, result);
    } else {
        // 2 is the address that Change1To2 writes.
        report = JudgeAddressCheck(2, result);
    }
    QCOMPARE(report.verdict, verdict);
    QCOMPARE(report.why, why);
}

// A write whose echo went missing may have been taken: its check decides,
// and only a check that proves the value verifies it. An echo that came and
// says otherwise (a refusal, another value) fails it without a check.
void TestVerifiedWrite::afterLostEcho_data() {
    QTest::addColumn<ExchangeResult>("echo");
    // True when the write may have been taken without its echo being heard, so that a check is
    // worth making.
    QTest::addColumn<bool>("lost");
    QTest::addColumn<WriteVerdict>("check");
    QTest::addColumn<WriteVerdict>("verdict");
    using V = WriteVerdict;
    const auto row = [](const char* name, const ExchangeResult& echo, bool lost, V check,
                        V verdict) { QTest::newRow(name) << echo << lost << check << verdict; };
    const ExchangeResult silent = Reading({});
    // clang-format off
    row("silent, read back as written", silent, true, V::Verified, V::Verified);
    row("silent, read back otherwise", silent, true, V::Failed, V::Failed);
    // After a good echo a refused read keeps its own verdict. Here the echo is missing too, so
    // nothing shows that the write arrived, and it drops to unchecked.
    row("silent, read-back refused", silent, true, V::NotReadBack, V::Unchecked);
    row("silent, read-back silent too", silent, true, V::Unchecked, V::Unchecked);
    row("bad CRC, read back as written", Reading(Hex("11 06 0A 00 03 E8 00 00")), true, V::Verified, V::Verified);
    row("cut short, read-back refused", Result(K::CutShort, Delay10, Hex("11 06")), true, V::NotReadBack, V::Unchecked);
    // The reply is left empty on purpose of the row: the kind of result alone makes the echo lost.
    row("another station's, read back as written", Result(K::OtherStation, Delay10, {}, 2), true, V::Verified, V::Verified);
    // For rows that aren't lost the last two columns are only fillers, since the test returns
    // before using them.
    row("refused: no check", Reading(Framed(Hex("11 86 03"))), false, V::Verified, V::Verified);
    // A request that never left can't have been taken, so there is nothing to check.
    row("not sent: no check", Result(K::NotSent, Delay10), false, V::Verified, V::Verified);
    // clang-format on
}

void TestVerifiedWrite::afterLostEcho() {
    QFETCH(ExchangeResult, echo);
    QFETCH(bool, lost);
    QFETCH(WriteVerdict, check);
    QFETCH(WriteVerdict, verdict);
    // The decision whether to check at all is tested first; the combined verdict is judged only
    // when the echo was lost.
    QCOMPARE(EchoLost(echo), lost);
    if (!lost)
        return;
    const WriteReport report =
        JudgeAfterLostEcho(echo, WriteReport{check, QStringLiteral("回读：…")});
    QCOMPARE(report.verdict, verdict);
    // The reason must open with the trouble in the echo, even when the check then verified the
    // write.
    QVERIFY(report.why.startsWith(QStringLiteral("写入的回显：")));
}

void TestVerifiedWrite::settingLimits_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("frame"); // empty when refused
    QTest::addColumn<QString>("message");  // empty when sent
    // Rows give the six bytes before the CRC; Framed completes them.
    const auto sent = [](const char* name, int index, const char* text, const char* bytes) {
        QTest::newRow(name) << index << QString::fromUtf8(text) << Framed(Hex(bytes)) << QString();
    };
    const auto refused = [](const char* name, int index, const char* text, const char* message) {
        QTest::newRow(name) << index << QString::fromUtf8(text) << QByteArray()
                            << QString::fromUtf8(message);
    };
    const char* const signed16 = "你输入的值有误，正确的值范围为-32768到32767!";
    const char* const unsigned16 = "你输入的值有误，正确的值范围为0到65535!";
    // clang-format off
    sent("delay 10", 0, "10", "FA 06 0A 00 03 E8");
    // -10 becomes -1000, and 65536 - 1000 is 64536, or FC18.
    sent("delay -10", 0, "-10", "FA 06 0A 00 FC 18");
    // 1050 would fit the register; it is the device's own limit of 10 that refuses it.
    refused("delay 10.5: the form's message", 0, "10.5", "你输入的值有误，正确的值范围为-10到10!");
    refused("letters: the form's message", 1, "abc", "你输入的值有误，请输入0-9的数据，不能含字母！");
    refused("empty: the form's message", 3, "", "你输入的值有误，请输入0-9的数据，不能含字母！");
    sent("baud 19200", 2, "19200", "FA 06 0A 04 4B 00");
    // Baud rates are a list and not a range: 1200 is a number but not one of the four.
    refused("baud 1200: the form's message", 2, "1200", "你输入的值有误，正确的值范围为2400,4800,9600或19200!");
    sent("temperature -32768", 3, "-32768", "FA 06 0A 06 80 00");
    sent("temperature 32767", 3, "32767", "FA 06 0A 06 7F FF");
    sent("temperature 1.5 rounds to 2", 3, "1.5", "FA 06 0A 06 00 02");
    // Cut to 16 bits, -40000 would become 25536, a believable but wrong temperature, so the range
    // is checked before the value is narrowed.
    refused("temperature -40000, not 25536", 3, "-40000", signed16);
    refused("temperature -65536, not 0", 3, "-65536", signed16);
    refused("temperature 32768", 3, "32768", signed16);
    // Rounding comes before the range check: this becomes -32769, one below the lowest value.
    refused("temperature -32768.6 rounds below", 3, "-32768.6", signed16);
    // Too large for a double, yet still a number: it gets the range message, not the one about
    // letters.
    refused("temperature 1e400", 3, "1e400", signed16);
    sent("humidity 2 -1", 4, "-1", "FA 06 0A 08 FF FF");
    // FFFF can hold 65535, but this setting reads it as -1, so it is refused.
    refused("humidity 2 65535, not -1", 4, "65535", signed16);
    sent("DA minimum 65535", 5, "65535", "FA 06 0A 0A FF FF");
    sent("DA minimum 65535.4 rounds down", 5, "65535.4", "FA 06 0A 0A FF FF");
    // The border lies at the half: 65535.4 rounds to 65535 and is sent, 65535.5 rounds to 65536
    // and is refused.
    refused("DA minimum 65535.5 rounds to 65536", 5, "65535.5", unsigned16);
    refused("DA minimum -1, not 65535", 5, "-1", unsigned16);
    refused("DA minimum 70000", 5, "70000", unsigned16);
    refused("DA minimum -1e400", 5, "-1e400", unsigned16);
    // clang-format on
}

// A value goes out only when its register holds it as typed.
void TestVerifiedWrite::settingLimits() {
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(QByteArray, frame);
    QFETCH(QString, message);
    // Both halves are compared in every row: a refusal must carry no frame, and a frame no
    // message.
    const auto [sentFrame, refusal] = Outcome(SettingWriteStep(index, text));
    QCOMPARE(sentFrame, frame);
    QCOMPARE(refusal, message);
}

void TestVerifiedWrite::addressLimits_data() {
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("message");
    const auto sent = [](const char* name, const char* current, const char* target,
                         const char* bytes) {
        QTest::newRow(name) << QString::fromUtf8(current) << QString::fromUtf8(target)
                            << Framed(Hex(bytes)) << QString();
    };
    const auto refused = [](const char* name, const char* current, const char* target,
                            const char* message) {
        QTest::newRow(name) << QString::fromUtf8(current) << QString::fromUtf8(target)
                            << QByteArray() << QString::fromUtf8(message);
    };
    // The two ranges differ: 250 is allowed as the station to write through but not as an address
    // to give a device.
    const char* const target = "请指定正确的设备地址，正确值范围为1-247!";
    const char* const current = "请指定正确的原设备地址，正确值范围为1-247或250!";
    // clang-format off
    sent("1 to 2", "1", "2", "01 06 0B 00 00 02");
    sent("1 to 247", "1", "247", "01 06 0B 00 00 F7");
    sent("from the service station", "250", "5", "FA 06 0B 00 00 05");
    // Addresses are cut down, not rounded to the nearest as settings are: 247.9 becomes 247 (F7)
    // and 5.5 becomes 5.
    sent("both round down", "247.9", "5.5", "F7 06 0B 00 00 05");
    refused("to 248", "1", "248", target);
    refused("to 250, the service station", "1", "250", target);
    refused("to 251", "1", "251", target);
    refused("to 0", "1", "0", target);
    // Cut down first, 0.9 is 0 and falls out of range.
    refused("to 0.9, rounded down", "1", "0.9", target);
    refused("to -1", "1", "-1", target);
    refused("to 1e400", "1", "1e400", target);
    // Devices don't answer a Modbus broadcast, so a write to 0 could never be confirmed by its
    // echo.
    refused("from 0, broadcast", "0", "5", current);
    refused("from 248", "248", "5", current);
    refused("from 255", "255", "5", current);
    refused("from -3", "-3", "5", current);
    // With both texts unreadable, the message is about the current address, which is therefore
    // looked at first.
    refused("letters in both: the form's message", "a", "b", "你输入的原设备地址格式有误!");
    // The 0 is out of range, but the letters in the other text are reported: both must be readable
    // before any range is checked.
    refused("from 0, letters: the form's message", "0", "b", "你输入的目标设备地址格式有误!");
    // clang-format on
}

// The address change offers only what register 0B00 stores, from a station a device answers at.
void TestVerifiedWrite::addressLimits() {
    QFETCH(QString, current);
    QFETCH(QString, target);
    QFETCH(QByteArray, frame);
    QFETCH(QString, message);
    const auto [sentFrame, refusal] = Outcome(AddressWriteStep(current, target));
    QCOMPARE(sentFrame, frame);
    QCOMPARE(refusal, message);
}

void TestVerifiedWrite::stationLimits_data() {
    QTest::addColumn<QString>("station");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("message");
    // The station text also names the row, so each text may appear only once.
    const auto sent = [](const char* station, const char* bytes) {
        QTest::newRow(station) << QString::fromUtf8(station) << Framed(Hex(bytes)) << QString();
    };
    const auto refused = [](const char* station, const char* message) {
        QTest::newRow(station) << QString::fromUtf8(station) << QByteArray()
                               << QString::fromUtf8(message);
    };
    const char* const range = "请指定正确的设备地址，正确值范围为1-247或250!";
    // clang-format off
    sent("1", "01 03 00 00 00 05");
    sent("247", "F7 03 00 00 00 05");
    sent("250", "FA 03 00 00 00 05");
    refused("0", range);
    refused("0.5", range);
    refused("248", range);
    // 249 lies in the gap between the last device address and 250, so a plain upper limit of 250
    // would wrongly let it through.
    refused("249", range);
    refused("251", range);
    refused("255", range);
    // 255 is refused by range but 256 by format: a number that doesn't fit one byte isn't taken as
    // a station at all.
    refused("256", "你输入的设备地址格式有误!");
    refused("x", "你输入的设备地址格式有误!");
    // clang-format on
}

// The command line's reads go to a station a device answers at.
void TestVerifiedWrite::stationLimits() {
    QFETCH(QString, station);
    QFETCH(QByteArray, frame);
    QFETCH(QString, message);
    // The fixed texts give function 3, a count of 5 and start 0, seen in the frames as 03 00 00 00
    // 05; only the station varies.
    const auto [sentFrame, refusal] = Outcome(StationQueryStep(
        QueryTexts{station, QStringLiteral("3"), QStringLiteral("5"), QStringLiteral("0")}));
    QCOMPARE(sentFrame, frame);
    QCOMPARE(refusal, message);
}

QTEST_GUILESS_MAIN(TestVerifiedWrite)
#include "test_verified_write.moc"
