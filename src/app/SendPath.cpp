// The one send path every command takes once its step has built the request.
#include "app/MainWindow.h"

#include "app/TextBoxes.h"

#include <QPlainTextEdit>

void frmMain::PrepareForReply() {
    // Drops every byte already received and raises no receive event until
    // the threshold is armed again for this request's reply.
    MSComm1.discardInput();
    MSComm1.setRThreshold(0);
}

bool frmMain::SendRequest(const Request& request) {
    PrepareForReply();
    state.HiByte = request.frame[6];
    state.LoByte = request.frame[7];
    if (request.recvLength)
        state.RecvLength = *request.recvLength;
    MSComm1.setRThreshold(request.threshold);
    state.RecvMode = static_cast<std::int16_t>(request.mode);
    state.SendHex = request.sentText;
    if (!MSComm1.portOpen())
        return false;
    MSComm1.output(FrameBytes(request.frame));
    return true;
}

void frmMain::SendSetting(const Request& request) {
    ui.txtState->clear();
    const bool written = SendRequest(request);
    ShowPlainText(ui.txtCommand, state.SendHex);
    lamp->bringToFront(written ? Lamp::Connected : Lamp::NotConnected);
}
