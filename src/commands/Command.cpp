// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/Command.h"

#include "modbus/Crc16.h"
#include "modbus/HexText.h"

namespace kt5830 {

// Seals its own copy of the frame first, so that the stored frame and its sent text agree.
Request MakeRequest(RequestFrame frame, ReplyMode mode, int threshold,
                    std::optional<std::int16_t> recvLength) {
    SealFrame(frame);
    return Request{frame, mode, threshold, recvLength, SentText(frame)};
}

} // namespace kt5830
