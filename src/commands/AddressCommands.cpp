// The device address commands: "读地址" asks whoever answers at station 250
// for its address, "执行" writes a new address into register 0B00 of the
// device at the current address.
#include "app/MainWindow.h"

#include "commands/Numeric.h"
#include "modbus/SendTransaction.h"

#include <QLineEdit>
#include <QPlainTextEdit>

#include <cstdint>
#include <optional>

namespace {

// Station 250 answers whatever address the device has been given.
constexpr std::uint8_t kAnyStation = 250;
constexpr std::uint8_t kReadHoldingRegisters = 3;
constexpr std::uint8_t kWriteSingleRegister = 6;
constexpr std::uint8_t kAddressRegisterHigh = 0x0B;
// Receive event at six bytes, although the replies are seven (read) and eight
// (change) bytes long.
constexpr int kReplyThreshold = 6;

} // namespace

void frmMain::cmdReadAdd_Click() {
    state.RecvMode = 6;
    ui.txtState->clear();
    state.SendHex.clear();
    // Holding register 0, one register.
    RequestFrame frame{kAnyStation, kReadHoldingRegisters, 0, 0, 0, 1};
    const bool written = SendRequest(MSComm1, state, frame, kReplyThreshold);
    ui.txtCommand->setPlainText(state.SendHex);
    lamp->bringToFront(written ? Lamp::Connected : Lamp::NotConnected);
}

void frmMain::cmdChangeID_Click() {
    const std::optional<double> currentValue = NumericValue(txtSetID[0]->text());
    if (!currentValue) {
        complain(QStringLiteral("你输入的原设备地址格式有误!"));
        return;
    }
    const std::optional<double> targetValue = NumericValue(txtSetID[1]->text());
    if (!targetValue) {
        complain(QStringLiteral("你输入的目标设备地址格式有误!"));
        return;
    }
    state.SendHex.clear();

    const double current = RoundDown(*currentValue);
    const double target = RoundDown(*targetValue);
    if (current == 0 || target == 0) {
        complain(QStringLiteral("请指定正确的设备地址，正确值范围为1-250"));
        return;
    }
    if (target > 250) {
        complain(QStringLiteral("请指定正确的设备地址，正确值范围为1-250!"));
        return;
    }
    // The current address may be 251 to 255, but each address must fit its frame byte.
    const std::optional<std::uint8_t> station = ToByte(current);
    if (!station) {
        complain(QStringLiteral("请指定正确的原设备地址，正确值范围为1-255!"));
        return;
    }
    const std::optional<std::uint8_t> address = ToByte(target);
    if (!address) {
        complain(QStringLiteral("请指定正确的设备地址，正确值范围为1-250!"));
        return;
    }

    state.RecvMode = 5;
    ui.txtState->clear();
    RequestFrame frame{*station, kWriteSingleRegister, kAddressRegisterHigh, 0, 0, *address};
    state.RecvLength = kReplyThreshold;
    const bool written = SendRequest(MSComm1, state, frame, state.RecvLength);
    ui.txtCommand->setPlainText(state.SendHex);
    lamp->bringToFront(written ? Lamp::Connected : Lamp::NotConnected);
}
