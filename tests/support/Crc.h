// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Frames completed with the tool's own CRC, for tests whose subject is not the
// CRC itself (that one is checked against fixed bytes on its own).

#include "modbus/Crc16.h"

#include <QByteArray>

#include <cstdint>
#include <span>

using namespace kt5830;

// The bytes followed by their CRC, low byte first.
inline QByteArray Framed(QByteArray bytes) {
    const std::uint16_t crc = Crc16Modbus(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), bytes.size()));
    return bytes.append(char(crc & 0xFF)).append(char(crc >> 8));
}
