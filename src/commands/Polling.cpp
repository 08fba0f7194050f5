// Cyclic polling: "循环" starts it, "停止" stops it, each tick runs the query.
#include "app/MainWindow.h"

#include "commands/Numeric.h"

#include <QLabel>
#include <QLineEdit>

void frmMain::cmdOneM_Click() {
    ui.lblCounter->setText(QStringLiteral("1"));
    ui.lblErrCounter->setText(QStringLiteral("1"));
    state.RecvCount = 1;

    const auto interval = NumericValue(ui.txtTimerSet->text());
    if (!interval) {
        complain(QStringLiteral("你输入的定时时长格式有误，应该为数字，值范围为100-60000!"));
        return;
    }
    const double floored = RoundDown(*interval);
    if (floored > 60000 || floored < 50) {
        complain(QStringLiteral("你输入的定时时长格式有误，应该为数字，值范围为50-60000!"));
        return;
    }
    state.PortReady = true;
    Timer2.setInterval(static_cast<int>(RoundHalfEven(*interval)));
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
    if (!IsNumeric(ui.txtDataLength->text()))
        ui.txtDataLength->setText(QStringLiteral("1"));
    if (RoundDown(NumericValue(ui.lblCounter->text()).value_or(0)) > 65535)
        ui.lblCounter->setText(QStringLiteral("0"));
    if (state.PortReady)
        comDoOnce_Click();
}
