// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>

namespace kt5830 {

// Which way a frame goes: a master's request or a server's response.
enum class FrameSide { Request, Response };

// Length of the frame at the start of bytes, CRC included.
struct FrameLength {
    // Known: the length is told by the bytes there are, which may be fewer
    // than the frame has. NeedMore: too few bytes to tell it yet. Unknown: a
    // function code the model does not know, or one whose length its bytes do
    // not tell (diagnostics' echo of any data, CANopen's encapsulation).
    enum class State { Known, NeedMore, Unknown };
    State state = State::NeedMore;
    qsizetype length = 0; // Known: the whole frame's length
};

// The frame's length as a MODBUS RTU master or server reads it: from the
// function code, then from its byte count (or, for device identification, its
// objects) where the code has one. Every public function code: 1-8, 11, 12,
// 15-17, 20-24, 43 (device identification) and exception responses.
FrameLength RtuFrameLength(QByteArrayView bytes, FrameSide side);

// The CRC-16/MODBUS of bytes[0, length-2) is in bytes[length-2, length), low byte first.
bool RtuCrcHolds(QByteArrayView bytes, qsizetype length);

} // namespace kt5830
