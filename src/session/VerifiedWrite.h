// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "commands/Command.h"
#include "commands/ParameterWrite.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

// Settings written and then checked: the parameter write's frame, its echo,
// and the register read back; the address change and the read-address
// request after it. The decisions here are pure; VerifiedWriter (below, once
// an exchange is there) runs them on the line.

// One of the six setting rows of the form: "设置" i writes register 0A00 + 2i.
struct SettingRow {
    int index = 0;
    std::uint16_t reg = 0;
    QString caption; // the form's row label
    QString limits;  // what the write accepts, as the settings window shows it
};
const std::array<SettingRow, ParameterRows>& SettingRows();

// Function 3, one register, at the station.
RequestFrame RegisterReadFrame(std::uint8_t station, std::uint16_t reg);

// The setting a register value stands for, the write's scaling undone: rows 0
// and 1 are hundredths in two's complement, the baud rate as it is, rows 3
// to 5 as the register holds them (the write took -1 and 65535 alike).
QString SettingValueText(int index, std::uint16_t raw);

// What came back for a request, judged by its bytes alone.
struct ReplyReading {
    enum class Kind {
        Silence,   // nothing within the time allowed
        Garbled,   // bytes that are no whole frame with a valid CRC
        Exception, // the device refused: function | 0x80 and a code
        Frame,     // a whole reply with a valid CRC
    };
    Kind kind = Kind::Silence;
    int exceptionCode = 0;
    QByteArray frame; // the whole reply for Frame, the bytes for Garbled
};
// Reads the bytes that came for a request of this function; expectedLength
// is the whole normal reply's length (7 for one register, 8 for an echo).
ReplyReading ReadReply(QByteArrayView bytes, std::uint8_t function, int expectedLength);
// Whether the bytes already hold all a reply of this function can be, so that
// waiting may end before the time allowed.
bool ReplyComplete(QByteArrayView bytes, std::uint8_t function, int expectedLength);

// Why a reply is no use, in the window's words ("设备无应答" ...); empty for a frame.
QString ReplyProblem(const ReplyReading& reading);

// The outcome of a write, as each row of the settings window says it.
enum class WriteVerdict {
    Verified,    // 已写入并核对
    NotReadBack, // 已写入，设备不支持回读
    Failed,      // 失败
};
QString VerdictText(WriteVerdict verdict);

struct WriteReport {
    WriteVerdict verdict = WriteVerdict::Failed;
    QString why; // empty when verified
};

// The echo of a write: the request itself, byte for byte, except that a
// request to station 250 is answered from the device's own address (and so
// with its own CRC). nullopt when it is that echo, else the failure.
std::optional<WriteReport> JudgeEcho(const RequestFrame& request, const ReplyReading& echo);

// The register read back after the write: it must hold the value written; a
// device that refuses the read (exception, silence) was written all the same.
WriteReport JudgeReadBack(std::uint16_t written, const ReplyReading& readBack);

// The read-address request after an address change: the device must answer
// from the new address (and say so in register 0).
WriteReport JudgeAddressCheck(std::uint8_t newAddress, const ReplyReading& reply);

// The register value a setting request writes (bytes 4 and 5).
inline std::uint16_t WrittenValue(const RequestFrame& frame) {
    return static_cast<std::uint16_t>(frame[4] << 8 | frame[5]);
}
