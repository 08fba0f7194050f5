// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

namespace kt5830 {

// Times on an RTU line of 10 bits a character (start, 8 data, stop), in
// microseconds. A baud rate of 0 or less counts as 9600.
qint64 CharacterMicros(int baud);

// The silence that separates two frames: 3.5 characters (fixed 1750 us above
// 19200 baud, as MODBUS over serial lines prescribes).
qint64 FrameGapMicros(int baud);

// The longest silence allowed between two characters of one frame: 1.5
// characters (fixed 750 us above 19200 baud).
qint64 CharacterGapMicros(int baud);

// Bytes of the answer a request expects: 2n + 5 for a read of n registers
// (functions 1..4 as registers), 8 for the echo of a write (5 and 6); 0 when
// the request is no frame this tool knows.
int ExpectedAnswerBytes(const QByteArray& request);

// The shortest poll interval that lets the answer to request arrive whole
// before the next request: the request's bytes, the 3.5-character gap, the
// answer's bytes and the gap before the next request. Rounded up to whole
// milliseconds; 0 when the expected answer is unknown.
int ShortestIntervalMs(int baud, const QByteArray& request);

} // namespace kt5830
