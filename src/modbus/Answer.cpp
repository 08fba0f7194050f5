// SPDX-License-Identifier: GPL-3.0-or-later
#include "modbus/Answer.h"

#include "modbus/Crc16.h"

#include <cstdint>
#include <span>

namespace kt5830 {

bool IsWholeAnswer(QByteArrayView bytes) {
    if (bytes.size() < 5)
        return false;
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (b[1] & 0x80)
        return false; // an exception reply
    const qsizetype framed = qsizetype(b[2]) + 3;
    if (bytes.size() < framed + 2)
        return false;
    const std::uint16_t crc = Crc16Modbus(std::span(b, std::size_t(framed)));
    return b[framed] == (crc & 0xFF) && b[framed + 1] == (crc >> 8);
}

} // namespace kt5830
