// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>

namespace kt5830 {

// Whether bytes begin with a whole answer: address, a function byte without
// the exception bit, byte count B, B bytes and their CRC-16/MODBUS (low byte
// first), at least B + 5 bytes in all. Address and function code are not
// compared with any request: at station 250 the controller answers from its
// own address, and the function box may ask for another function than 3.
// Bytes after the frame do not matter.
bool IsWholeAnswer(QByteArrayView bytes);

} // namespace kt5830
