#pragma once

#include <QString>

// The line settings text for a baud rate: always no parity, 8 data bits, 1 stop bit.
inline QString SettingsText(int baudRate) {
    return QString::number(baudRate) + QStringLiteral(",N,8,1");
}
