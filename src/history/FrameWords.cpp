// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/FrameWords.h"

#include "history/LineTiming.h"
#include "modbus/Crc16.h"
#include "modbus/HexText.h"

#include <QStringList>
#include <algorithm>

namespace kt5830 {

namespace {

int Byte(QByteArrayView bytes, qsizetype i) {
    return static_cast<quint8>(bytes[i]);
}

int Word(QByteArrayView bytes, qsizetype i) {
    return Byte(bytes, i) * 256 + Byte(bytes, i + 1);
}

std::uint16_t CrcOf(QByteArrayView bytes) {
    return Crc16Modbus(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                 static_cast<std::size_t>(bytes.size())));
}

// The first length bytes end in their own CRC (low byte first).
bool CrcMatches(QByteArrayView bytes, qsizetype length) {
    if (length < 3 || bytes.size() < length)
        return false;
    const std::uint16_t crc = CrcOf(bytes.first(length - 2));
    return Byte(bytes, length - 2) == (crc & 0xFF) && Byte(bytes, length - 1) == (crc >> 8);
}

QString Hex4(int value) {
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

// The length of the frame that begins received, by its function byte (or the
// request's when the answer has none yet); 0 when not known yet, -1 for a
// function this tool does not know.
int FrameLength(QByteArrayView received, int requestFunction) {
    const int function = received.size() >= 2 ? Byte(received, 1) : requestFunction;
    if (function & 0x80)
        return 5;
    switch (function) {
    case 1:
    case 2:
    case 3:
    case 4:
        return received.size() >= 3 ? Byte(received, 2) + 5 : 0;
    case 5:
    case 6:
        return 8;
    default:
        return -1;
    }
}

// The words of a frame of length bytes whose CRC checked.
QString FrameWordsOf(QByteArrayView frame, qsizetype length, AnswerVerdict::State& state) {
    const int station = Byte(frame, 0);
    const int function = Byte(frame, 1);
    if (function & 0x80) {
        state = AnswerVerdict::State::Exception;
        const int code = Byte(frame, 2);
        return QStringLiteral("异常 %1 %2")
            .arg(FormatHex(static_cast<std::uint8_t>(code)), ExceptionName(code));
    }
    state = AnswerVerdict::State::Answer;
    if (function == 5 || function == 6)
        return QStringLiteral("应答 站%1 %2 = %3")
            .arg(station)
            .arg(Hex4(Word(frame, 2)))
            .arg(Word(frame, 4));
    QStringList words{QStringLiteral("应答 站%1 %2个寄存器").arg(station).arg(Byte(frame, 2) / 2)};
    for (qsizetype i = 3; i + 1 < length - 2; i += 2)
        words << QString::number(Word(frame, i));
    return words.join(QLatin1Char(' '));
}

AnswerVerdict JudgeAt(QByteArrayView received, QByteArrayView request) {
    AnswerVerdict v;
    const int requestFunction = request.size() >= 2 ? Byte(request, 1) : 0;
    v.expected = FrameLength(received, requestFunction);
    const qsizetype n = received.size();
    if (v.expected == 0 && request.size() == 8)
        v.expected = ExpectedAnswerBytes(request.toByteArray());
    if (v.expected < 0 && n >= 2) {
        v.state = AnswerVerdict::State::Unknown;
        v.expected = static_cast<int>(n);
        v.words = QStringLiteral("无法识别的应答 功能码%1").arg(FormatHex(Byte(received, 1)));
        return v;
    }
    if (v.expected <= 0 || n < v.expected) {
        v.expected = std::max(v.expected, 0);
        v.state = AnswerVerdict::State::Incomplete;
        return v;
    }
    v.extra = static_cast<int>(n - v.expected);
    if (!CrcMatches(received, v.expected)) {
        v.state = AnswerVerdict::State::BadCrc;
        const std::uint16_t crc = CrcOf(received.first(v.expected - 2));
        v.words = QStringLiteral("CRC错误 收到%1%2 应为%3%4")
                      .arg(FormatHex(Byte(received, v.expected - 2)))
                      .arg(FormatHex(Byte(received, v.expected - 1)))
                      .arg(FormatHex(crc & 0xFF))
                      .arg(FormatHex(crc >> 8));
        return v;
    }
    v.words = FrameWordsOf(received, v.expected, v.state);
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
    if (frame.size() != 8 || !CrcMatches(frame, 8))
        return QStringLiteral("非请求帧 %1字节").arg(frame.size());
    const int station = Byte(frame, 0);
    const int a = Word(frame, 2);
    const int b = Word(frame, 4);
    switch (Byte(frame, 1)) {
    case 3:
        return QStringLiteral("读保持寄存器 站%1 起始%2 数量%3").arg(station).arg(a).arg(b);
    case 4:
        return QStringLiteral("读输入寄存器 站%1 起始%2 数量%3").arg(station).arg(a).arg(b);
    case 6:
        return QStringLiteral("写单个寄存器 站%1 %2 = %3").arg(station).arg(Hex4(a)).arg(b);
    default:
        return QStringLiteral("请求 站%1 功能码%2 %3 %4")
            .arg(station)
            .arg(FormatHex(Byte(frame, 1)))
            .arg(Hex4(a), Hex4(b));
    }
}

AnswerVerdict JudgeAnswer(QByteArrayView received, QByteArrayView request) {
    AnswerVerdict v = JudgeAt(received, request);
    if (v.state == AnswerVerdict::State::Answer || v.state == AnswerVerdict::State::Exception)
        return v;
    // Line noise before the frame: a good frame further in is the answer.
    for (qsizetype k = 1; k + 5 <= received.size(); ++k) {
        AnswerVerdict later = JudgeAt(received.sliced(k), request);
        if (later.state == AnswerVerdict::State::Answer ||
            later.state == AnswerVerdict::State::Exception) {
            later.noise = static_cast<int>(k);
            later.words = QStringLiteral("噪声%1字节 + %2").arg(k).arg(later.words);
            return later;
        }
    }
    return v;
}

} // namespace kt5830
