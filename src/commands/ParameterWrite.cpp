// The parameter write: "设置" beside value box i + 2 writes that box's setting
// to holding register 0A00 + 2i of the device at station 250.
#include "app/MainWindow.h"

#include "commands/Numeric.h"
#include "modbus/SendTransaction.h"

#include <QLineEdit>
#include <QPlainTextEdit>

#include <cstdint>
#include <optional>

namespace {

constexpr std::uint8_t kSettingsStation = 250;
constexpr std::uint8_t kWriteSingleRegister = 6;
constexpr std::uint8_t kSettingsRegisterHigh = 0x0A;
// The device echoes a write in eight bytes; the receive event comes at six.
constexpr int kReplyThreshold = 6;

// The setting as the 16-bit register value of bytes 4 and 5: rounded to the
// nearest integer (ties to even) first, negative values in two's complement.
// nullopt when it still does not fit 16 bits. Single precision throughout.
std::optional<std::uint16_t> RegisterValue(float v) {
    float n = RoundHalfEven(v);
    if (n < 0.0f)
        n += 65536.0f;
    if (!(n >= 0.0f && n <= 65535.0f)) // also infinities
        return std::nullopt;
    return static_cast<std::uint16_t>(n);
}

} // namespace

void frmMain::cmdSet_Click(int index) {
    if (index < 0 || index >= static_cast<int>(cmdSet.size()))
        return;

    const std::optional<float> typed = SingleValue(txtValue[index + 2]->text());
    if (!typed) {
        complain(QStringLiteral("你输入的值有误，请输入0-9的数据，不能含字母！"));
        return;
    }
    float v = *typed;
    // Rows 0 and 1 hold hundredths of the setting; row 2 is the device's baud rate.
    const bool hundredths = index <= 1;
    if (hundredths && (v < -10.0f || v > 10.0f)) {
        complain(QStringLiteral("你输入的值有误，正确的值范围为-10到10!"));
        return;
    }
    if (index == 2 && v != 2400.0f && v != 4800.0f && v != 9600.0f && v != 19200.0f) {
        complain(QStringLiteral("你输入的值有误，正确的值范围为2400,4800,9600或19200!"));
        return;
    }
    if (hundredths)
        v *= 100.0f;
    const std::optional<std::uint16_t> value = RegisterValue(v);
    if (!value) {
        complain(QStringLiteral("你输入的值有误，超出寄存器的取值范围!"));
        return;
    }

    state.RecvMode = 6;
    state.SendHex.clear();
    ui.txtState->clear();
    RequestFrame frame{kSettingsStation,
                       kWriteSingleRegister,
                       kSettingsRegisterHigh,
                       static_cast<std::uint8_t>(2 * index),
                       static_cast<std::uint8_t>(*value >> 8),
                       static_cast<std::uint8_t>(*value & 0xFF)};
    const bool written = SendRequest(MSComm1, state, frame, kReplyThreshold);
    ui.txtCommand->setPlainText(state.SendHex);
    lamp->bringToFront(written ? Lamp::Connected : Lamp::NotConnected);
}
