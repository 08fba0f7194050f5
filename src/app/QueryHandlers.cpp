// SPDX-License-Identifier: GPL-3.0-or-later
// The register query ("单次"), cyclic polling ("循环", "停止", the timer) and
// the commands behind the hidden and disabled controls: the parameter write
// and the address read and change.
#include "app/MainWindow.h"

#include "app/TrafficDocuments.h"

#include "commands/AddressCommands.h"
#include "commands/ParameterWrite.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace kt5830 {

// Connects the query, polling, parameter and address controls to the session and renders its
// results. The query, polling and timer handlers pass on box texts or plain calls and leave the
// decisions to the session; showQuery and showTick turn its outcomes into texts, counters and lamp
// colours. The parameter and address commands first build a step, which is either a refusal to
// show or a request, and requests go out through SendSetting.
QueryTexts frmMain::queryTexts() const {
    return QueryTexts{ui.txtStationID->text(), ui.txtFunID->text(), ui.txtDataLength->text(),
                      ui.txtStartID->text()};
}

void frmMain::showCounters() {
    ui.lblCounter->setText(QString::number(session.requests()));
    ui.lblErrCounter->setText(QString::number(session.events()));
}

void frmMain::comDoOnce_Click() {
    session.query(queryTexts());
}

void frmMain::showQuery(const QueryOutcome& outcome) {
    using Kind = QueryOutcome::Kind;
    // A refused query leaves the received bytes, the counter and the lamp as they were.
    if (outcome.kind == Kind::Refused) {
        complain(outcome.message);
        return;
    }
    receivedText->show(QString());
    ui.lblCounter->setText(QString::number(session.requests()));
    switch (outcome.kind) {
    case Kind::HeldBack:
    case Kind::Refused:
        return;
    case Kind::PortClosed:
        messages.show(Message{outcome.message, QString(), false, outcome.detail});
        // show() returns only when the box has been closed, so the lamp turns red after that.
        lamp->bringToFront(Lamp::NotConnected);
        return;
    case Kind::Written:
        lamp->bringToFront(Lamp::Yellow);
        break;
    case Kind::NotWritten:
        // The output bound refused the frame: nothing is on its way.
        lamp->bringToFront(Lamp::NotConnected);
        break;
    }
    // Reached for Written and NotWritten alike; a query held back or met by a closed port leaves
    // the earlier sent text standing.
    sentText->show(state.SendHex);
}

void frmMain::cmdOneM_Click() {
    const std::optional<Refusal> refusal = session.startPolling(ui.txtTimerSet->text());
    // Before the complaint, whose modal box would hold up the new numbers; they are shown after a
    // refusal too.
    showCounters();
    if (refusal)
        complain(refusal->message);
}

void frmMain::cmdStopOnce_Click() {
    session.stopPolling();
}

void frmMain::Timer2_Timer() {
    session.tick();
}

void frmMain::showTick(const TickOutcome& outcome) {
    // Put into the box itself, so the next queryTexts() reads the mended value.
    if (outcome.dataLengthMended)
        ui.txtDataLength->setText(QStringLiteral("1"));
    if (outcome.countersWrapped)
        showCounters();
}

void frmMain::cmdSet_Click(int index) {
    if (index < 0 || index >= ParameterRows)
        return;
    // The set buttons start at the third value box: button 0 reads txtValue[2] and button 5 reads
    // txtValue[7], the last of the eight.
    const CommandStep step = ParameterWriteStep(index, txtValue[index + 2]->text());
    if (const auto* refusal = std::get_if<Refusal>(&step)) {
        complain(refusal->message);
        return;
    }
    SendSetting(std::get<Request>(step));
}

void frmMain::cmdReadAdd_Click() {
    SendSetting(AddressReadRequest());
}

void frmMain::cmdChangeID_Click() {
    const CommandStep step = AddressChangeStep(txtSetID[0]->text(), txtSetID[1]->text());
    if (const auto* refusal = std::get_if<Refusal>(&step)) {
        // Only some refusals empty the stored text, and the sent-bytes box is not redrawn here.
        if (refusal->clearsSendHex)
            state.SendHex.clear();
        complain(refusal->message);
        return;
    }
    SendSetting(std::get<Request>(step));
}

void frmMain::SendSetting(const Request& request) {
    receivedText->show(QString());
    const bool written = session.sendSetting(request);
    // Shown whether or not the write succeeded; the lamp alone tells the two apart.
    sentText->show(state.SendHex);
    lamp->bringToFront(written ? Lamp::Connected : Lamp::NotConnected);
}

} // namespace kt5830
