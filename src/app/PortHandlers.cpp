// SPDX-License-Identifier: GPL-3.0-or-later
// The port list, the baud list and the open and close buttons.
#include "app/MainWindow.h"

#include "serial/PortMap.h"
#include "text/Numeric.h"

namespace kt5830 {

// Port selection: close whatever is open, switch to the chosen port and open
// it. A step that fails is skipped silently; the lamp is left alone.
void frmMain::Combo1_Click() {
    const PortScan scan; // for the tooltips and the open below
    refreshPortTooltips();
    const int index = ui.Combo1->currentIndex();
    if (index == -1) {
        session.closePort();
        complain(QStringLiteral("请选择端口"));
        return;
    }
    if (session.selectPort(index + 1))
        warnIfShared();
}

// Another program that has the port open too would read the replies away.
void frmMain::warnIfShared() {
    if (const QString warning = MSComm1.takeOpenWarning(); !warning.isEmpty())
        messages.show(Message{warning, QString(), true, QString()});
}

// Baud-rate selection: takes effect at once on an open port, else at the next
// opening. A port that cannot be reopened stays closed; the next command
// finds it so.
void frmMain::Combo2_Click() {
    const int index = ui.Combo2->currentIndex();
    const auto rate =
        NumericValue(index >= 0 ? ui.Combo2->itemText(index) : ui.Combo2->currentText());
    if (!rate || *rate < 1 || *rate > 32767)
        return;
    session.setBaud(static_cast<int>(RoundDown(*rate)));
}

// Open button: (re)opens the chosen port with the settings in force and shows
// green; any failure shows red and says so, with the system's reason.
void frmMain::cmdCom_Click() {
    lamp->bringToFront(Lamp::Connected);
    if (session.reopenPort()) {
        warnIfShared();
        return;
    }
    lamp->bringToFront(Lamp::NotConnected);
    messages.show(Message{QStringLiteral("串口已打开或被占用！"), QStringLiteral("出错提示"), true,
                          MSComm1.lastError()});
}

// Close button: red lamp, port closed. PortReady stays as it is.
void frmMain::Command1_Click() {
    lamp->bringToFront(Lamp::NotConnected);
    session.closePort();
}

} // namespace kt5830
