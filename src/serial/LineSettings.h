// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace kt5830 {

// How the line is run. The tool always uses no parity, 8 data bits and one
// stop bit; only the baud rate changes.
enum class Parity { None, Even, Odd, Mark, Space };
enum class StopBits { One, OneAndHalf, Two };

struct LineSettings {
    int baud = 9600;
    Parity parity = Parity::None;
    int dataBits = 8; // 5..8
    StopBits stopBits = StopBits::One;
    friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

// The tool's line at a baud rate: baud, N, 8, 1.
inline LineSettings SerialSettings(int baud) {
    return LineSettings{baud, Parity::None, 8, StopBits::One};
}

// Whether a control can run the line so.
inline bool IsValid(const LineSettings& s) {
    return s.baud > 0 && s.dataBits >= 5 && s.dataBits <= 8;
}

// The settings as the classic text: "9600,N,8,1".
inline QString SettingsText(const LineSettings& s) {
    static constexpr char parity[] = {'N', 'E', 'O', 'M', 'S'};
    static const char* const stop[] = {"1", "1.5", "2"};
    return QStringLiteral("%1,%2,%3,%4")
        .arg(s.baud)
        .arg(QLatin1Char(parity[static_cast<int>(s.parity)]))
        .arg(s.dataBits)
        .arg(QLatin1String(stop[static_cast<int>(s.stopBits)]));
}

} // namespace kt5830
