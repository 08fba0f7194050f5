// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <span>

namespace kt5830 {

// One byte as two uppercase hexadecimal digits: 0 -> "00", 10 -> "0A", 255 -> "FF".
QString FormatHex(std::uint8_t b);

// Text of a sent frame for txtCommand: each byte followed by one blank
// ("01 03 00 00 00 05 85 C9 ", 3 characters a byte).
QString SentText(std::span<const std::uint8_t> bytes);

// Text of received bytes for txtState: each byte preceded by one blank
// (" 01 03 04", 3 characters a byte); empty when nothing arrived.
QString ReceivedText(QByteArrayView bytes);

} // namespace kt5830
