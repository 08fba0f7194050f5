// SPDX-License-Identifier: GPL-3.0-or-later
#include "modbus/Answer.h"

#include "modbus/RtuFrame.h"

#include <cstdint>

namespace kt5830 {

bool IsWholeAnswer(QByteArrayView bytes) {
    if (bytes.size() < 5)
        return false;
    const int function = static_cast<std::uint8_t>(bytes[1]);
    if (function & 0x80)
        return false; // an exception reply
    // Whatever its function byte, the bytes are read as a register read's
    // answer: the model's length of one with this byte count.
    const char read[] = {bytes[0], 0x03, bytes[2]};
    const FrameLength frame = RtuFrameLength(QByteArrayView(read, 3), FrameSide::Response);
    return RtuCrcHolds(bytes, frame.length);
}

} // namespace kt5830
