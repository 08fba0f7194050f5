// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/LineTiming.h"

namespace kt5830 {

// Turns a baud rate into character times, frame gaps and poll intervals, in integer arithmetic.
// The division rounds up: at 9600 baud a character is 1041.67 us and gives 1042, from which the
// gaps up to 19200 baud are taken.
qint64 CharacterMicros(int baud) {
    if (baud <= 0)
        baud = 9600;
    return (10 * 1000000LL + baud - 1) / baud;
}

qint64 FrameGapMicros(int baud) {
    return baud > 19200 ? 1750 : CharacterMicros(baud) * 7 / 2;
}

qint64 CharacterGapMicros(int baud) {
    return baud > 19200 ? 750 : CharacterMicros(baud) * 3 / 2;
}

// Bytes 4 and 5 hold the register count, high byte first. 8 registers give 21 bytes, and the
// largest count, 125, gives 255.
int ExpectedAnswerBytes(const QByteArray& request) {
    if (request.size() != 8)
        return 0;
    const int function = static_cast<quint8>(request[1]);
    const int count = static_cast<quint8>(request[4]) * 256 + static_cast<quint8>(request[5]);
    switch (function) {
    case 3:
    case 4:
        return count <= 125 ? 2 * count + 5 : 0;
    case 5:
    case 6:
        return 8;
    default:
        return 0;
    }
}

// At 2400 baud with 8 registers: 290 bits plus 70 for the gaps take 150 ms. At 38400 the gaps are
// fixed times, so it sums microseconds: 7553 + 3500 = 11053, rounded up to 12 ms.
int ShortestIntervalMs(int baud, const QByteArray& request) {
    const int answer = ExpectedAnswerBytes(request);
    if (answer == 0)
        return 0;
    if (baud <= 0)
        baud = 9600;
    // In bits, so the common rates give exact figures (2400 baud, 8 registers: 150 ms).
    const qint64 bits = (request.size() + answer) * 10LL;
    if (baud > 19200) {
        const qint64 us = (bits * 1000000 + baud - 1) / baud + 2 * FrameGapMicros(baud);
        return static_cast<int>((us + 999) / 1000);
    }
    const qint64 withGaps = bits + 2 * 35; // two gaps of 3.5 characters
    return static_cast<int>((withGaps * 1000 + baud - 1) / baud);
}

} // namespace kt5830
