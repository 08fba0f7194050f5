// SPDX-License-Identifier: GPL-3.0-or-later
#include "modbus/RtuFrame.h"

#include "modbus/Crc16.h"

#include <cstdint>
#include <span>

namespace kt5830 {

namespace {

using State = FrameLength::State;

constexpr qsizetype CrcLength = 2;
constexpr int ReadDeviceIdentification = 0x0E; // the MEI type of function 43

int At(QByteArrayView bytes, qsizetype i) {
    return static_cast<std::uint8_t>(bytes[i]);
}

FrameLength Known(qsizetype length) {
    return {State::Known, length};
}

FrameLength NeedMore() {
    return {State::NeedMore, 0};
}

FrameLength Unknown() {
    return {State::Unknown, 0};
}

// A frame whose byte at countAt counts the bytes between it and the CRC.
FrameLength Counted(QByteArrayView bytes, qsizetype countAt) {
    if (bytes.size() <= countAt)
        return NeedMore();
    return Known(countAt + 1 + At(bytes, countAt) + CrcLength);
}

// Diagnostics: a sub-function and one word of data both ways, except the
// echo of the query data, whose length is the master's choice.
FrameLength Diagnostics(QByteArrayView bytes) {
    if (bytes.size() < 4)
        return NeedMore();
    const int sub = At(bytes, 2) * 256 + At(bytes, 3);
    const bool oneWord =
        (sub >= 0x01 && sub <= 0x04) || (sub >= 0x0A && sub <= 0x12) || sub == 0x14;
    return oneWord ? Known(8) : Unknown();
}

// Device identification's response: six bytes after the MEI type's, then
// each object's id, its length and its value.
FrameLength DeviceIdentification(QByteArrayView bytes) {
    if (bytes.size() < 8)
        return NeedMore();
    qsizetype at = 8;
    for (int object = At(bytes, 7); object > 0; --object) {
        if (bytes.size() <= at + 1)
            return NeedMore();
        at += 2 + At(bytes, at + 1);
    }
    return Known(at + CrcLength);
}

FrameLength RequestLength(QByteArrayView bytes, int function) {
    switch (function) {
    case 1: // read coils
    case 2: // read discrete inputs
    case 3: // read holding registers
    case 4: // read input registers
    case 5: // write single coil
    case 6: // write single register
        return Known(8);
    case 7:  // read exception status
    case 11: // get comm event counter
    case 12: // get comm event log
    case 17: // report server id
        return Known(4);
    case 8:
        return Diagnostics(bytes);
    case 15: // write multiple coils
    case 16: // write multiple registers
        return Counted(bytes, 6);
    case 20: // read file record
    case 21: // write file record
        return Counted(bytes, 2);
    case 22: // mask write register
        return Known(10);
    case 23: // read/write multiple registers
        return Counted(bytes, 10);
    case 24: // read FIFO queue
        return Known(6);
    case 43:
        if (bytes.size() < 3)
            return NeedMore();
        return At(bytes, 2) == ReadDeviceIdentification ? Known(7) : Unknown();
    default:
        return Unknown();
    }
}

FrameLength ResponseLength(QByteArrayView bytes, int function) {
    if (function & 0x80)
        return Known(5);
    switch (function) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 12:
    case 17:
    case 20:
    case 21:
    case 23:
        return Counted(bytes, 2);
    case 5:
    case 6:
    case 11:
    case 15:
    case 16:
        return Known(8);
    case 7:
        return Known(5);
    case 8:
        return Diagnostics(bytes);
    case 22:
        return Known(10);
    case 24: // its byte count is a word
        if (bytes.size() < 4)
            return NeedMore();
        return Known(4 + At(bytes, 2) * 256 + At(bytes, 3) + CrcLength);
    case 43:
        if (bytes.size() < 3)
            return NeedMore();
        return At(bytes, 2) == ReadDeviceIdentification ? DeviceIdentification(bytes) : Unknown();
    default:
        return Unknown();
    }
}

} // namespace

FrameLength RtuFrameLength(QByteArrayView bytes, FrameSide side) {
    if (bytes.size() < 2)
        return NeedMore();
    const int function = At(bytes, 1);
    return side == FrameSide::Request ? RequestLength(bytes, function)
                                      : ResponseLength(bytes, function);
}

bool RtuCrcHolds(QByteArrayView bytes, qsizetype length) {
    if (length < CrcLength + 1 || bytes.size() < length)
        return false;
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::uint16_t crc =
        Crc16Modbus(std::span(b, static_cast<std::size_t>(length - CrcLength)));
    return b[length - 2] == (crc & 0xFF) && b[length - 1] == (crc >> 8);
}

} // namespace kt5830
