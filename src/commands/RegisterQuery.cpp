// The register query ("单次"), which cyclic polling repeats at every tick.
#include "app/MainWindow.h"

#include "app/TextBoxes.h"

#include "commands/Numeric.h"
#include "modbus/Crc16.h"
#include "modbus/HexText.h"
#include "modbus/SendTransaction.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

// A counter caption as a number; the captions always hold integers.
double counterValue(const QLabel* label) {
    return RoundDown(NumericValue(label->text()).value_or(0));
}

} // namespace

void frmMain::comDoOnce_Click() {
    state.SendHex.clear();

    const auto station = NumericValue(ui.txtStationID->text());
    if (!station) {
        complain(QStringLiteral("你输入的设备地址格式有误!"));
        return;
    }
    const auto function = NumericValue(ui.txtFunID->text());
    if (!function) {
        complain(QStringLiteral("你输入的功能码格式有误!"));
        return;
    }
    const auto count = NumericValue(ui.txtDataLength->text());
    if (!count) {
        complain(QStringLiteral("你输入的数据长度格式有误!"));
        return;
    }
    const auto start = NumericValue(ui.txtStartID->text());
    if (!start) {
        complain(QStringLiteral("你输入的起始地址格式有误!"));
        return;
    }
    // Only the upper limit: 0 and negative counts go out as byte 0.
    if (RoundDown(*count) > 8) {
        complain(QStringLiteral("你输入的数据长度格式有误,正确的值应该为1-8!"));
        return;
    }

    ui.txtState->clear();
    const double requests = counterValue(ui.lblCounter) + 1;
    ui.lblCounter->setText(QString::number(requests, 'f', 0));

    // More events than requests: the line is busy with something else; hold back.
    if (counterValue(ui.lblErrCounter) > requests)
        return;

    if (!MSComm1.portOpen()) {
        complain(QStringLiteral("打开串口出错，请确定串口是否已被占用"));
        lamp->bringToFront(Lamp::NotConnected);
        state.PortReady = false;
        return;
    }
    lamp->bringToFront(Lamp::Yellow);
    PrepareForReply(MSComm1);

    // A value that does not fit its byte leaves the byte 0.
    RequestFrame frame{};
    frame[0] = ToByte(RoundDown(*station)).value_or(0);
    frame[1] = ToByte(RoundHalfEven(*function)).value_or(0);
    frame[3] = ToByte(RoundDown(*start)).value_or(0);
    frame[5] = ToByte(RoundDown(*count)).value_or(0);
    SealFrame(frame, state);

    state.RecvLength = static_cast<std::int16_t>(2 * frame[5] + 5);
    MSComm1.setRThreshold(state.RecvLength);
    state.RecvMode = 1;
    MSComm1.output(FrameBytes(frame));

    state.SendHex = SentText(frame);
    ShowPlainText(ui.txtCommand, state.SendHex);
}
