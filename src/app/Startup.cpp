// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MainWindow.h"

namespace kt5830 {

// Start-up, in this order: the default texts, the baud list, the comm
// control's configuration, then the two selections, whose handlers open COM1
// at 9600 baud. A port that cannot be opened is absorbed silently.
void frmMain::Form_Load() {
    ui.txtStationID->setText(QStringLiteral("1"));

    ui.Combo2->clear();
    for (const char* rate : {"2400", "4800", "9600", "19200"})
        ui.Combo2->addItem(QString::fromLatin1(rate));

    state.CommNum = 1;
    ui.txtDataLength->setText(QStringLiteral("5"));

    // Qt raises no activated() for a selection made in code, so the handler
    // is called where the selection is made.
    const QString rateText = QStringLiteral("9600");
    for (int i = 0; i < 24 && i < ui.Combo2->count(); ++i) {
        if (ui.Combo2->itemText(i) == rateText) {
            ui.Combo2->setCurrentIndex(i);
            Combo2_Click();
            break;
        }
    }

    // The comm control: COM1, binary reads of everything waiting, a receive
    // event for every byte, no send events, the line at the chosen rate.
    session.configure();

    const QString portText = QStringLiteral("COM%1").arg(state.CommNum);
    for (int i = 0; i < 24 && i < ui.Combo1->count(); ++i) {
        if (ui.Combo1->itemText(i) == portText) {
            ui.Combo1->setCurrentIndex(i);
            Combo1_Click();
            break;
        }
    }

    state.PortReady = true;
}

} // namespace kt5830
