#pragma once

#include <QString>
#include <cstdint>

// The values the window's handlers share and that outlive a single handler.
// Field names follow the window's own vocabulary; handlers read and write them
// directly.
struct WindowState {
    std::int16_t CommNum = 0;    // port number in use, 1 = COM1
    std::int16_t CommRate = 0;   // baud rate for the settings text
    std::int32_t HiByte = 0;     // first CRC byte sent (the CRC's low-order byte)
    std::uint8_t LoByte = 0;     // second CRC byte sent (the CRC's high-order byte)
    bool PortReady = false;      // cyclic polling may send
    QString SendHex;             // sent text of the last request
    std::int16_t RecvMode = 0;   // what the next reply answers: 1 query, 5 change, 6 read/write
    std::int16_t RecvLength = 0; // reply bytes expected, handed over as receive threshold
    std::int32_t RecvCount = 0;  // events raised by the comm control
};
