// The register query ("单次"), cyclic polling ("循环", "停止", the timer) and
// the commands behind the hidden and disabled controls: the parameter write
// and the address read and change.
#include "app/MainWindow.h"

#include "app/TextBoxes.h"

#include "commands/AddressCommands.h"
#include "commands/ParameterWrite.h"
#include "commands/Polling.h"
#include "commands/RegisterQuery.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <algorithm>
#include <limits>

QueryTexts frmMain::queryTexts() const {
    return QueryTexts{ui.txtStationID->text(), ui.txtFunID->text(), ui.txtDataLength->text(),
                      ui.txtStartID->text()};
}

void frmMain::comDoOnce_Click() {
    runQuery(QueryStep(queryTexts()));
}

// The query's body, given the step the texts gave: the button computes it,
// a tick passes the one it already judged.
void frmMain::runQuery(const CommandStep& step) {
    state.SendHex.clear();
    if (const auto* refusal = std::get_if<Refusal>(&step)) {
        complain(refusal->message);
        return;
    }

    ui.txtState->clear();
    const double requests = CounterValue(ui.lblCounter->text()) + 1;
    ui.lblCounter->setText(QString::number(requests, 'f', 0));
    if (HoldsBack(CounterValue(ui.lblErrCounter->text()), requests))
        return;

    if (!MSComm1.portOpen()) {
        // Under the fixed text, why the port is closed when it closed itself.
        messages.show(Message{QStringLiteral("打开串口出错，请确定串口是否已被占用"), QString(),
                              false, MSComm1.lastError()});
        lamp->bringToFront(Lamp::NotConnected);
        state.PortReady = false;
        return;
    }
    lamp->bringToFront(Lamp::Yellow);
    SendRequest(std::get<Request>(step));
    ShowPlainText(ui.txtCommand, state.SendHex);
}

void frmMain::cmdOneM_Click() {
    ui.lblCounter->setText(QStringLiteral("1"));
    ui.lblErrCounter->setText(QStringLiteral("1"));
    state.RecvCount = 1;

    const auto step = PollStartStep(ui.txtTimerSet->text());
    if (const auto* refusal = std::get_if<Refusal>(&step)) {
        complain(refusal->message);
        return;
    }
    state.PortReady = true;
    refusedByTick_.reset();
    Timer2.setInterval(std::get<PollInterval>(step).ms);
    Timer2.setEnabled(true);
}

void frmMain::cmdStopOnce_Click() {
    Timer2.setEnabled(false);
}

void frmMain::Timer2_Timer() {
    // At most one box is ever open: a tick that comes while one is shown
    // is held back, serial events still run.
    if (messages.isOpen())
        return;
    const TickMends mends = TickStep(ui.txtDataLength->text(), ui.lblCounter->text());
    if (mends.resetDataLength)
        ui.txtDataLength->setText(QStringLiteral("1"));
    if (mends.resetCounter) {
        // Both counters start again together, so they keep their difference.
        const double events = EventsAfterWrap(CounterValue(ui.lblErrCounter->text()),
                                              CounterValue(ui.lblCounter->text()));
        state.RecvCount = static_cast<std::int32_t>(
            std::min<double>(events, std::numeric_limits<std::int32_t>::max()));
        ui.lblErrCounter->setText(QString::number(state.RecvCount));
        ui.lblCounter->setText(QStringLiteral("0"));
    }
    if (!state.PortReady)
        return;
    // Told once is enough: at a short interval the next tick's box would open
    // before the user could reach the box to mend it, or "停止", and only
    // killing the tool would end the boxes.
    const QueryTexts texts = queryTexts();
    if (refusedByTick_ == texts)
        return;
    refusedByTick_.reset();
    const CommandStep step = QueryStep(texts);
    if (std::holds_alternative<Refusal>(step))
        refusedByTick_ = texts;
    runQuery(step);
}

void frmMain::cmdSet_Click(int index) {
    if (index < 0 || index >= ParameterRows)
        return;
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
        if (refusal->clearsSendHex)
            state.SendHex.clear();
        complain(refusal->message);
        return;
    }
    SendSetting(std::get<Request>(step));
}
