// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/VerifiedWrite.h"

#include "modbus/Crc16.h"
#include "modbus/HexText.h"

#include <span>

namespace {

bool CrcHolds(QByteArrayView bytes) {
    if (bytes.size() < 3)
        return false;
    const std::uint16_t crc = Crc16Modbus(std::span(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), std::size_t(bytes.size() - 2)));
    return std::uint8_t(bytes[bytes.size() - 2]) == (crc & 0xFF) &&
           std::uint8_t(bytes[bytes.size() - 1]) == (crc >> 8);
}

QString ExceptionName(int code) {
    switch (code) {
    case 1:
        return QStringLiteral("功能码不支持");
    case 2:
        return QStringLiteral("寄存器地址无效");
    case 3:
        return QStringLiteral("数据值无效");
    case 4:
        return QStringLiteral("设备故障");
    default:
        return QStringLiteral("未知异常");
    }
}

QString Hex(QByteArrayView bytes) {
    return QString::fromLatin1(bytes.toByteArray().toHex(' ').toUpper());
}

} // namespace

const std::array<SettingRow, ParameterRows>& SettingRows() {
    static const std::array<SettingRow, ParameterRows> rows{{
        {0, 0x0A00, QStringLiteral("延时值"), QStringLiteral("-10到10")},
        {1, 0x0A02, QStringLiteral("湿度误差校准"), QStringLiteral("-10到10")},
        {2, 0x0A04, QStringLiteral("波特率"), QStringLiteral("2400,4800,9600或19200")},
        {3, 0x0A06, QStringLiteral("温度误差校准"), QStringLiteral("-65536到65535")},
        {4, 0x0A08, QStringLiteral("湿度误差校准"), QStringLiteral("-65536到65535")},
        {5, 0x0A0A, QStringLiteral("DA输出最小值"), QStringLiteral("-65536到65535")},
    }};
    return rows;
}

RequestFrame RegisterReadFrame(std::uint8_t station, std::uint16_t reg) {
    RequestFrame frame{station,
                       FunctionCode::ReadHoldingRegisters,
                       static_cast<std::uint8_t>(reg >> 8),
                       static_cast<std::uint8_t>(reg & 0xFF),
                       0,
                       1};
    SealFrame(frame);
    return frame;
}

QString SettingValueText(int index, std::uint16_t raw) {
    if (index <= 1) {
        const int hundredths = raw >= 0x8000 ? int(raw) - 0x10000 : int(raw);
        return QString::number(hundredths / 100.0, 'f', 2);
    }
    return QString::number(raw);
}

bool ReplyComplete(QByteArrayView bytes, std::uint8_t function, int expectedLength) {
    if (bytes.size() >= 2 && std::uint8_t(bytes[1]) == (function | 0x80))
        return bytes.size() >= 5;
    return bytes.size() >= expectedLength;
}

ReplyReading ReadReply(QByteArrayView bytes, std::uint8_t function, int expectedLength) {
    ReplyReading r;
    if (bytes.isEmpty())
        return r;
    if (bytes.size() >= 5 && std::uint8_t(bytes[1]) == (function | 0x80) &&
        CrcHolds(bytes.first(5))) {
        r.kind = ReplyReading::Kind::Exception;
        r.exceptionCode = std::uint8_t(bytes[2]);
        r.frame = bytes.first(5).toByteArray();
        return r;
    }
    if (bytes.size() >= expectedLength && std::uint8_t(bytes[1]) == function &&
        CrcHolds(bytes.first(expectedLength))) {
        r.kind = ReplyReading::Kind::Frame;
        r.frame = bytes.first(expectedLength).toByteArray();
        return r;
    }
    r.kind = ReplyReading::Kind::Garbled;
    r.frame = bytes.toByteArray();
    return r;
}

QString ReplyProblem(const ReplyReading& reading) {
    switch (reading.kind) {
    case ReplyReading::Kind::Silence:
        return QStringLiteral("设备无应答");
    case ReplyReading::Kind::Garbled:
        return QStringLiteral("应答无法校验（%1）").arg(Hex(reading.frame));
    case ReplyReading::Kind::Exception:
        return QStringLiteral("设备拒绝：异常码%1（%2）")
            .arg(reading.exceptionCode, 2, 10, QLatin1Char('0'))
            .arg(ExceptionName(reading.exceptionCode));
    case ReplyReading::Kind::Frame:
        break;
    }
    return QString();
}

QString VerdictText(WriteVerdict verdict) {
    switch (verdict) {
    case WriteVerdict::Verified:
        return QStringLiteral("已写入并核对");
    case WriteVerdict::NotReadBack:
        return QStringLiteral("已写入，设备不支持回读");
    case WriteVerdict::Failed:
        break;
    }
    return QStringLiteral("失败");
}

std::optional<WriteReport> JudgeEcho(const RequestFrame& request, const ReplyReading& echo) {
    if (echo.kind != ReplyReading::Kind::Frame)
        return WriteReport{WriteVerdict::Failed, QStringLiteral("写入：") + ReplyProblem(echo)};
    const QByteArray sent = FrameBytes(request);
    const bool fromAnyStation = request[0] == AnyStation;
    const bool same = fromAnyStation ? echo.frame.mid(1, 5) == sent.mid(1, 5) : echo.frame == sent;
    if (!same)
        return WriteReport{WriteVerdict::Failed,
                           QStringLiteral("应答与请求不一致（%1）").arg(Hex(echo.frame))};
    return std::nullopt;
}

WriteReport JudgeReadBack(std::uint16_t written, const ReplyReading& readBack) {
    if (readBack.kind == ReplyReading::Kind::Silence ||
        readBack.kind == ReplyReading::Kind::Exception)
        return {WriteVerdict::NotReadBack, QStringLiteral("回读：") + ReplyProblem(readBack)};
    if (readBack.kind == ReplyReading::Kind::Garbled)
        return {WriteVerdict::Failed, QStringLiteral("回读：") + ReplyProblem(readBack)};
    if (std::uint8_t(readBack.frame[2]) != 2)
        return {WriteVerdict::Failed,
                QStringLiteral("回读：应答长度不对（%1）").arg(Hex(readBack.frame))};
    const auto held = static_cast<std::uint16_t>(std::uint8_t(readBack.frame[3]) << 8 |
                                                 std::uint8_t(readBack.frame[4]));
    if (held != written)
        return {WriteVerdict::Failed,
                QStringLiteral("回读值为%1，写入的是%2").arg(held).arg(written)};
    return {WriteVerdict::Verified, QString()};
}

WriteReport JudgeAddressCheck(std::uint8_t newAddress, const ReplyReading& reply) {
    if (reply.kind == ReplyReading::Kind::Silence || reply.kind == ReplyReading::Kind::Exception)
        return {WriteVerdict::NotReadBack, QStringLiteral("读地址：") + ReplyProblem(reply)};
    if (reply.kind == ReplyReading::Kind::Garbled)
        return {WriteVerdict::Failed, QStringLiteral("读地址：") + ReplyProblem(reply)};
    const int from = std::uint8_t(reply.frame[0]);
    if (from != newAddress)
        return {WriteVerdict::Failed,
                QStringLiteral("读地址应答来自地址%1，不是新地址%2").arg(from).arg(newAddress)};
    return {WriteVerdict::Verified, QString()};
}
