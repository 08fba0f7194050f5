// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/FrameWords.h"

#include "history/LineTiming.h"
#include "modbus/Crc16.h"
#include "modbus/HexText.h"
#include "modbus/RtuFrame.h"

#include <QStringList>
#include <algorithm>

namespace kt5830 {

namespace {

using Length = FrameLength::State;

constexpr int ReadDeviceIdentification = 0x0E; // the MEI type of function 43

// Goes through quint8 because char may be signed: 0x83 has to come out as 131, not as a negative
// number. The index is not checked; callers keep it inside the frame.
int Byte(QByteArrayView bytes, qsizetype i) {
    return static_cast<quint8>(bytes[i]);
}

// High byte first, the order of MODBUS data words: 01 2C gives 1 * 256 + 44 = 300. Both i and i +
// 1 must lie in the frame.
int Word(QByteArrayView bytes, qsizetype i) {
    return Byte(bytes, i) * 256 + Byte(bytes, i + 1);
}

std::uint16_t CrcOf(QByteArrayView bytes) {
    return Crc16Modbus(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                 static_cast<std::size_t>(bytes.size())));
}

QString Hex2(int value) {
    return FormatHex(static_cast<std::uint8_t>(value));
}

QString Hex4(int value) {
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

// The station a request goes to; station 0 is every station, and none answers.
QString Station(int station) {
    return station == 0 ? QStringLiteral("广播") : QStringLiteral("站%1").arg(station);
}

// The bytes [from, to) as hex, one blank between them.
QString HexRun(QByteArrayView frame, qsizetype from, qsizetype to) {
    QStringList bytes;
    for (qsizetype i = from; i < to; ++i)
        bytes << Hex2(Byte(frame, i));
    return bytes.join(QLatin1Char(' '));
}

// The words [from, to) in decimal, one blank between them.
QStringList Words(QByteArrayView frame, qsizetype from, qsizetype to) {
    QStringList words;
    // A word needs both its bytes before to, so an odd byte at the end is left out: from 3 to 8
    // gives the words at 3 and 5 and drops byte 7.
    for (qsizetype i = from; i + 1 < to; i += 2)
        words << QString::number(Word(frame, i));
    return words;
}

// count bits packed from byte from on, the lowest bit first, as 0 and 1 in
// address order, a blank after every eight.
QString Bits(QByteArrayView frame, qsizetype from, qsizetype to, int count) {
    QString bits;
    // Ends at count or at to, whichever comes first, so a quantity larger than the data cannot run
    // into the CRC. Ten bits from CD 01 read "10110011 10"; the padding bits of the second byte
    // are not shown.
    for (int i = 0; i < count && from + i / 8 < to; ++i) {
        if (i > 0 && i % 8 == 0)
            bits += QLatin1Char(' ');
        bits += (Byte(frame, from + i / 8) >> (i % 8)) & 1 ? QLatin1Char('1') : QLatin1Char('0');
    }
    return bits;
}

// Bytes as text, a dot for each that is not printable ASCII.
QString Printable(QByteArrayView frame, qsizetype from, qsizetype to) {
    QString text;
    for (qsizetype i = from; i < to; ++i) {
        const int b = Byte(frame, i);
        text += b >= 0x20 && b < 0x7F ? QLatin1Char(char(b)) : QLatin1Char('.');
    }
    return text;
}

// A single coil is written with FF00 for on and 0000 for off. Another value is shown in hex as
// invalid instead of being taken for 1.
QString CoilValue(int value) {
    if (value == 0xFF00)
        return QStringLiteral("1");
    if (value == 0)
        return QStringLiteral("0");
    return QStringLiteral("无效值%1").arg(Hex4(value));
}

QString DiagnosticsName(int sub) {
    switch (sub) {
    case 0x00:
        return QStringLiteral("返回询问数据");
    case 0x01:
        return QStringLiteral("重启通信");
    case 0x02:
        return QStringLiteral("返回诊断寄存器");
    case 0x03:
        return QStringLiteral("更改ASCII输入分隔符");
    case 0x04:
        return QStringLiteral("强制只听模式");
    case 0x0A:
        return QStringLiteral("清除计数器和诊断寄存器");
    case 0x0B:
        return QStringLiteral("返回总线报文计数");
    case 0x0C:
        return QStringLiteral("返回总线通信错误计数");
    case 0x0D:
        return QStringLiteral("返回总线异常错误计数");
    case 0x0E:
        return QStringLiteral("返回从站报文计数");
    case 0x0F:
        return QStringLiteral("返回从站无应答计数");
    case 0x10:
        return QStringLiteral("返回从站NAK计数");
    case 0x11:
        return QStringLiteral("返回从站忙计数");
    case 0x12:
        return QStringLiteral("返回总线字符溢出计数");
    case 0x14:
        return QStringLiteral("清除溢出计数和标志");
    default:
        return QStringLiteral("未知子功能");
    }
}

// Sub-function, its name and its data; an answer's counters in decimal.
QString DiagnosticsWords(QByteArrayView frame, qsizetype length, bool answer) {
    const int sub = Word(frame, 2);
    const QString head = QStringLiteral("子功能%1 %2").arg(Hex4(sub), DiagnosticsName(sub));
    // Only an answer of exactly eight bytes holds one counter word between the sub-function and
    // the CRC: 01 08 00 0B 00 05 and its CRC end in "= 5". With another length the data falls
    // through to the plain hex below.
    if (answer && sub >= 0x0B && sub <= 0x12 && length == 8)
        return head + QStringLiteral(" = %1").arg(Word(frame, 4));
    // The data stops before the two CRC bytes and is written as one run, A5 37 as A537.
    return head + QStringLiteral(" 数据") + HexRun(frame, 4, length - 2).remove(QLatin1Char(' '));
}

QString DeviceIdCode(int code) {
    switch (code) {
    case 1:
        return QStringLiteral("基本");
    case 2:
        return QStringLiteral("常规");
    case 3:
        return QStringLiteral("扩展");
    case 4:
        return QStringLiteral("单个对象");
    default:
        return QStringLiteral("读取码%1").arg(Hex2(code));
    }
}

QString ServerStatus(int status) {
    if (status == 0xFFFF)
        return QStringLiteral("忙");
    if (status == 0)
        return QStringLiteral("就绪");
    return QStringLiteral("状态%1").arg(Hex4(status));
}

// File record groups: a reference type byte (6), then file, record and
// length words, and in a write the record's registers.
QString FileRecords(QByteArrayView frame, qsizetype length, bool withData) {
    QStringList groups;
    // Groups start at 3, behind station, function and byte count. The seven bytes of a group's
    // head must fit before the CRC, or the loop ends. Since at moves on by those seven each time,
    // a record length of 0 cannot hold it in place.
    for (qsizetype at = 3; at + 7 <= length - 2;) {
        const int records = Word(frame, at + 5);
        QString group =
            QStringLiteral("文件%1 记录%2").arg(Word(frame, at + 1)).arg(Word(frame, at + 3));
        at += 7;
        if (withData) {
            // A length word that promises more registers than the frame has is cut at the CRC.
            // With at = 10 and 2 records the data is bytes 10 to 13, and the next group starts at
            // 14.
            const qsizetype end = std::min(at + 2 * records, length - 2);
            group += QStringLiteral(" = ") + Words(frame, at, end).join(QLatin1Char(' '));
            at = end;
        } else {
            group += QStringLiteral(" 长度%1").arg(records);
        }
        groups << group;
    }
    return groups.join(QStringLiteral("，"));
}

// A whole request whose CRC holds, in words.
QString RequestFrameWords(QByteArrayView frame, qsizetype length) {
    const QString station = Station(Byte(frame, 0));
    const int function = Byte(frame, 1);
    // Read on demand and not up front: a request of station, function and CRC alone is four bytes
    // long and has nothing at 4 and 5. Only the cases whose frames carry these words call a and b.
    const auto a = [&] { return Word(frame, 2); };
    const auto b = [&] { return Word(frame, 4); };
    const auto read = [&](const char* name) {
        return QStringLiteral("%1 %2 起始%3 数量%4")
            .arg(QString::fromUtf8(name), station)
            .arg(a())
            .arg(b());
    };
    switch (function) {
    case 1:
        return read("读线圈");
    case 2:
        return read("读离散输入");
    case 3:
        return read("读保持寄存器");
    case 4:
        return read("读输入寄存器");
    case 5:
        return QStringLiteral("写单个线圈 %1 %2 = %3").arg(station, Hex4(a()), CoilValue(b()));
    case 6:
        return QStringLiteral("写单个寄存器 %1 %2 = %3").arg(station, Hex4(a())).arg(b());
    case 7:
        return QStringLiteral("读异常状态 ") + station;
    case 8:
        return QStringLiteral("诊断 %1 %2").arg(station, DiagnosticsWords(frame, length, false));
    case 11:
        return QStringLiteral("读通信事件计数 ") + station;
    case 12:
        return QStringLiteral("读通信事件记录 ") + station;
    case 15:
        // Byte 6 is the byte count, so the values start at 7, here and for function 16. The
        // quantity b() ends the bits before the padding of the last byte.
        return read("写多个线圈") + QStringLiteral(" = ") + Bits(frame, 7, length - 2, b());
    case 16:
        return read("写多个寄存器") + QStringLiteral(" = ") +
               Words(frame, 7, length - 2).join(QLatin1Char(' '));
    case 17:
        return QStringLiteral("报告从站ID ") + station;
    case 20:
        return QStringLiteral("读文件记录 %1 %2").arg(station, FileRecords(frame, length, false));
    case 21:
        return QStringLiteral("写文件记录 %1 %2").arg(station, FileRecords(frame, length, true));
    case 22:
        return QStringLiteral("屏蔽写寄存器 %1 %2 与%3 或%4")
            .arg(station, Hex4(a()), Hex4(b()), Hex4(Word(frame, 6)));
    case 23:
        // Two ranges, the read one at 2 and 4, the write one at 6 and 8; byte 10 counts the bytes
        // written, so the values start at 11.
        return QStringLiteral("读写多个寄存器 %1 读起始%2 数量%3 写起始%4 数量%5 = %6")
            .arg(station)
            .arg(a())
            .arg(b())
            .arg(Word(frame, 6))
            .arg(Word(frame, 8))
            .arg(Words(frame, 11, length - 2).join(QLatin1Char(' ')));
    case 24:
        return QStringLiteral("读FIFO队列 %1 %2").arg(station, Hex4(a()));
    case 43:
        // The bytes at 3 and 4 are a read code and an object id only under this MEI type; for
        // others just the type and the frame's length are told.
        if (Byte(frame, 2) == ReadDeviceIdentification)
            return QStringLiteral("读设备识别码 %1 %2 对象%3")
                .arg(station, DeviceIdCode(Byte(frame, 3)), Hex2(Byte(frame, 4)));
        return QStringLiteral("封装接口 %1 MEI类型%2 %3字节")
            .arg(station, Hex2(Byte(frame, 2)))
            .arg(length);
    default:
        return QStringLiteral("请求 %1 功能码%2 %3字节").arg(station, Hex2(function)).arg(length);
    }
}

// The objects of a device identification answer: each id, length, value.
QString DeviceObjects(QByteArrayView frame, qsizetype length) {
    QStringList words{QStringLiteral("设备识别码 ") + DeviceIdCode(Byte(frame, 3))};
    qsizetype at = 8;
    // Ends when the announced objects are used up, or earlier when no id and length byte fit
    // before the CRC, so a count that is too high does no more than stop the list.
    for (int object = Byte(frame, 7); object > 0 && at + 2 <= length - 2; --object) {
        // The value follows its id and length byte: at = 8 with a length of 5 makes it bytes 10 to
        // 14, and the next object starts at 15. A length that is too large is cut at the CRC.
        const qsizetype end = std::min(at + 2 + Byte(frame, at + 1), length - 2);
        words << QStringLiteral("对象%1 = \"%2\"")
                     .arg(Hex2(Byte(frame, at)), Printable(frame, at + 2, end));
        at = end;
    }
    // FF here says that more objects follow, and byte 6 is the id to ask for next.
    if (Byte(frame, 5) == 0xFF)
        words << QStringLiteral("后续对象%1").arg(Hex2(Byte(frame, 6)));
    return words.join(QLatin1Char(' '));
}

// How many bits a read's answer carries: as many as its request asked for,
// when it is the request of that function.
int BitsAsked(QByteArrayView frame, QByteArrayView request) {
    // The answer counts whole bytes, so its last bits may be padding. A request for 10 coils gets
    // 2 bytes, 16 bits, and min gives 10. Without a matching request all 16 are shown.
    const int carried = Byte(frame, 2) * 8;
    // Six bytes are needed to read the quantity at 4 and 5. An exception never comes here, so the
    // function codes can be compared as they are.
    if (request.size() >= 6 && Byte(request, 1) == Byte(frame, 1))
        return std::min(Word(request, 4), carried);
    return carried;
}

// The words of a whole answer of length bytes whose CRC holds.
QString FrameWordsOf(QByteArrayView frame, qsizetype length, QByteArrayView request,
                     AnswerVerdict::State& state) {
    const int station = Byte(frame, 0);
    const int function = Byte(frame, 1);
    // The high bit marks an exception: 83 refuses function 3. It has to be tested before the
    // switch, where 83 would land in the default and its code be read as a byte count.
    if (function & 0x80) {
        state = AnswerVerdict::State::Exception;
        const int code = Byte(frame, 2);
        return QStringLiteral("异常 %1 %2").arg(Hex2(code), ExceptionName(code));
    }
    state = AnswerVerdict::State::Answer;
    const QString head = QStringLiteral("应答 站%1 ").arg(station);
    const qsizetype end = length - 2; // the CRC's first byte
    switch (function) {
    case 1:
    case 2: {
        const int count = BitsAsked(frame, request);
        return head +
               QStringLiteral("%1个%2 ").arg(count).arg(
                   function == 1 ? QStringLiteral("线圈") : QStringLiteral("离散输入")) +
               Bits(frame, 3, end, count);
    }
    case 5:
        return head +
               QStringLiteral("%1 = %2").arg(Hex4(Word(frame, 2)), CoilValue(Word(frame, 4)));
    case 6:
        return head + QStringLiteral("%1 = %2").arg(Hex4(Word(frame, 2))).arg(Word(frame, 4));
    case 7:
        return head + QStringLiteral("异常状态 ") + Hex2(Byte(frame, 2));
    case 8:
        return head + QStringLiteral("诊断 ") + DiagnosticsWords(frame, length, true);
    case 11:
        return head + QStringLiteral("%1 事件计数%2")
                          .arg(ServerStatus(Word(frame, 2)))
                          .arg(Word(frame, 4));
    case 12: {
        // Status, event count and message count take six bytes, 3 to 8. With a smaller byte count
        // they are not all there, and only the count is told.
        if (Byte(frame, 2) < 6)
            return head + QStringLiteral("通信事件记录 %1字节").arg(Byte(frame, 2));
        QString words = head + QStringLiteral("%1 事件计数%2 报文计数%3")
                                   .arg(ServerStatus(Word(frame, 3)))
                                   .arg(Word(frame, 5))
                                   .arg(Word(frame, 7));
        // The events are what is left between byte 9 and the CRC; an empty log has end at 9 and
        // adds nothing.
        if (end > 9)
            words += QStringLiteral(" 事件 ") + HexRun(frame, 9, end);
        return words;
    }
    case 15:
    case 16:
        return head + QStringLiteral("已写入%1个%2 起始%3")
                          .arg(Word(frame, 4))
                          .arg(function == 15 ? QStringLiteral("线圈") : QStringLiteral("寄存器"))
                          .arg(Word(frame, 2));
    case 17:
        return head + QStringLiteral("从站ID %1字节 \"%2\"")
                          .arg(Byte(frame, 2))
                          .arg(Printable(frame, 3, end));
    case 20: {
        // Each group: its length byte, the reference type, the registers.
        QStringList groups;
        for (qsizetype at = 3; at + 2 <= end;) {
            // The length byte counts the reference type and the registers but not itself. A 5 at
            // byte 3 puts the type at 4, the registers at 5 to 8 and the next group at 9. Even a 0
            // moves on by one byte, so the loop ends.
            const qsizetype next = std::min(at + 1 + Byte(frame, at), end);
            groups << Words(frame, at + 2, next).join(QLatin1Char(' '));
            at = next;
        }
        return head + QStringLiteral("%1组文件记录 ").arg(groups.size()) +
               groups.join(QStringLiteral("，"));
    }
    // The answer to a file write has the layout of its request, so the same reader serves both.
    case 21:
        return head + FileRecords(frame, length, true);
    case 22:
        return head + QStringLiteral("%1 与%2 或%3")
                          .arg(Hex4(Word(frame, 2)), Hex4(Word(frame, 4)), Hex4(Word(frame, 6)));
    case 24:
        // Two words stand before the registers: the byte count at 2, which is not shown, and the
        // number of registers at 4.
        return head + QStringLiteral("FIFO %1个寄存器 ").arg(Word(frame, 4)) +
               Words(frame, 6, end).join(QLatin1Char(' '));
    case 43:
        if (Byte(frame, 2) == ReadDeviceIdentification)
            return head + DeviceObjects(frame, length);
        return head +
               QStringLiteral("封装接口 MEI类型%1 %2字节").arg(Hex2(Byte(frame, 2))).arg(length);
    default: { // 3, 4 and 23: registers
        // The byte count gives the number announced, while the values listed run to the CRC; head
        // is part of the first entry so that join puts no second blank behind it.
        QStringList words{head + QStringLiteral("%1个寄存器").arg(Byte(frame, 2) / 2)};
        words << Words(frame, 3, end);
        return words.join(QLatin1Char(' '));
    }
    }
}

// Whether bytes begin as an answer to request does: from the station asked
// (any, at the service station 250) with its function code or its exception.
bool BeginsAnswerTo(QByteArrayView bytes, QByteArrayView request) {
    if (bytes.size() < 2 || request.size() < 2)
        return false;
    if (Byte(request, 0) != 250 && Byte(bytes, 0) != Byte(request, 0))
        return false;
    // Without the exception bit 83 compares equal to the 03 that was asked.
    return (Byte(bytes, 1) & 0x7F) == Byte(request, 1);
}

// Judges received as a frame that starts at its first byte; JudgeAnswer moves that start along to
// get past noise. The length is settled first, then whether that many bytes are in, then the CRC,
// and only a frame that passes all three is put in words.
AnswerVerdict JudgeAt(QByteArrayView received, QByteArrayView request) {
    AnswerVerdict v;
    const qsizetype n = received.size();
    const FrameLength frame = RtuFrameLength(received, FrameSide::Response);
    const int function = n >= 2 ? Byte(received, 1) : 0;
    if (frame.state == Length::Unknown) {
        // Diagnostics' echo and encapsulated transport end where their CRC does.
        if ((function == 8 || function == 43) && n >= 5 && RtuCrcHolds(received, n)) {
            v.expected = static_cast<int>(n);
            v.words = FrameWordsOf(received, n, request, v.state);
            return v;
        }
        v.state = AnswerVerdict::State::Unknown;
        v.expected = static_cast<int>(n);
        v.words = QStringLiteral("无法识别的应答 功能码%1").arg(Hex2(function));
        return v;
    }
    // The length the frame itself tells goes first. While it tells none, an eight-byte request
    // supplies the length to expect, so that an Incomplete verdict can still say how many bytes
    // are due; 0 means neither is known.
    v.expected = frame.state == Length::Known ? static_cast<int>(frame.length) : 0;
    if (v.expected == 0 && request.size() == 8)
        v.expected = ExpectedAnswerBytes(request.toByteArray());
    // Past this test all v.expected bytes are in, which the CRC check and the reads at expected -
    // 2 and expected - 1 rely on.
    if (v.expected <= 0 || n < v.expected) {
        v.state = AnswerVerdict::State::Incomplete;
        return v;
    }
    v.extra = static_cast<int>(n - v.expected);
    // Checked over the frame alone, so bytes behind it do not spoil it; they are only counted in
    // extra.
    if (!RtuCrcHolds(received, v.expected)) {
        v.state = AnswerVerdict::State::BadCrc;
        // The CRC covers all but its own two bytes and travels low byte first. The computed one is
        // printed in that order too: 0x1234 appears as 3412, to be compared digit by digit with
        // what came in.
        const std::uint16_t crc = CrcOf(received.first(v.expected - 2));
        v.words = QStringLiteral("CRC错误 收到%1%2 应为%3%4")
                      .arg(Hex2(Byte(received, v.expected - 2)),
                           Hex2(Byte(received, v.expected - 1)), Hex2(crc & 0xFF), Hex2(crc >> 8));
        return v;
    }
    // FrameWordsOf also sets v.state to Answer or Exception; until then it still has its default,
    // Incomplete.
    v.words = FrameWordsOf(received, v.expected, request, v.state);
    return v;
}

} // namespace

QString ExceptionName(int code) {
    switch (code) {
    case 1:
        return QStringLiteral("非法功能");
    case 2:
        return QStringLiteral("非法数据地址");
    case 3:
        return QStringLiteral("非法数据值");
    case 4:
        return QStringLiteral("从站设备故障");
    default:
        return QStringLiteral("其他异常");
    }
}

QString RequestWords(QByteArrayView frame) {
    const qsizetype n = frame.size();
    const FrameLength request = RtuFrameLength(frame, FrameSide::Request);
    // Four bytes are the least a frame can have: station, function and CRC. The CRC is tried over
    // the whole of frame, so one byte too many makes it no request.
    const bool sealed = n >= 4 && RtuCrcHolds(frame, n);
    const int function = n >= 2 ? Byte(frame, 1) : 0;
    // Diagnostics' echo and encapsulated transport end where their CRC does.
    const bool endsAtCrc = request.state == Length::Unknown && (function == 8 || function == 43);
    // A known length must match exactly, because RequestFrameWords reads at fixed places and takes
    // the last two bytes for the CRC.
    if (sealed && ((request.state == Length::Known && request.length == n) || endsAtCrc))
        return RequestFrameWords(frame, n);
    // Stands before the test for an unknown length, so that an eight-byte frame of an unknown
    // function shows its two words and not merely its size.
    if (n == 8 && sealed) {
        // Eight bytes in the shape of a read, of a function that has another.
        return QStringLiteral("请求 %1 功能码%2 %3 %4")
            .arg(Station(Byte(frame, 0)), Hex2(Byte(frame, 1)))
            .arg(Hex4(Word(frame, 2)), Hex4(Word(frame, 4)));
    }
    if (sealed && request.state == Length::Unknown)
        return RequestFrameWords(frame, n);
    return QStringLiteral("非请求帧 %1字节").arg(n);
}

AnswerVerdict JudgeAnswer(QByteArrayView received, QByteArrayView request) {
    AnswerVerdict v = JudgeAt(received, request);
    if (v.state == AnswerVerdict::State::Answer || v.state == AnswerVerdict::State::Exception)
        return v;
    // Line noise before the frame: a good frame further in is the answer,
    // and one from the station asked still arriving may become it.
    std::optional<AnswerVerdict> arriving;
    // Each later start with at least a station and a function byte is tried, and the first whole
    // frame wins. One stray byte before a good seven-byte answer is found at k = 1: noise is 1,
    // while expected stays 7, the frame's own length.
    for (qsizetype k = 1; k + 2 <= received.size(); ++k) {
        AnswerVerdict later = JudgeAt(received.sliced(k), request);
        if (later.state == AnswerVerdict::State::Answer ||
            later.state == AnswerVerdict::State::Exception) {
            later.noise = static_cast<int>(k);
            later.words = QStringLiteral("噪声%1字节 + %2").arg(k).arg(later.words);
            return later;
        }
        // A few bytes have no CRC to vouch for them and noise can look like a beginning, so a
        // partial frame must also match the request's station and function. The earliest such
        // start is kept, while the search goes on for a whole frame.
        if (!arriving && later.state == AnswerVerdict::State::Incomplete && later.expected > 0 &&
            BeginsAnswerTo(received.sliced(k), request)) {
            // Counted from the first byte received, noise included, because LineDescriber shows it
            // against everything it has gathered: two stray bytes before a seven-byte answer make
            // 9.
            later.expected += static_cast<int>(k);
            arriving = later;
        }
    }
    // A bad CRC or an unknown function at the start gives way to the frame still arriving. The
    // caller then sees Incomplete and goes on waiting, where the first verdict could have ended
    // the wait. An Incomplete verdict from the start itself stands.
    if (v.state != AnswerVerdict::State::Incomplete && arriving)
        return *arriving;
    return v;
}

} // namespace kt5830
