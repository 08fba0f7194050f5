// SPDX-License-Identifier: GPL-3.0-or-later
// The comm control's one event, as the session handled it: the events
// counter, and for received data the bytes, the values or the address they
// decode to, and green; for a device that went away, red.
#include "app/MainWindow.h"

#include "app/TextBoxes.h"
#include "app/TrafficDocuments.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace kt5830 {

void frmMain::MSComm1_OnComm(const CommOutcome& outcome) {
    ui.lblErrCounter->setText(QString::number(session.events()));
    if (outcome.event != CommEventCode::Receive) {
        // The control closed the port itself: the lamp must not go on
        // showing a link.
        if (outcome.lost)
            lamp->bringToFront(Lamp::NotConnected);
        return;
    }

    const ReplyEffects& effects = outcome.effects;
    receivedText->show(effects.stateText);
    for (const BoxText& value : effects.values) {
        if (value.box >= 0 && value.box < static_cast<int>(txtValue.size()))
            ShowText(txtValue[static_cast<std::size_t>(value.box)], value.text);
    }
    for (int j : effects.blackened) {
        if (j < 0 || j >= static_cast<int>(txtValue.size()))
            continue;
        QLineEdit* box = txtValue[static_cast<std::size_t>(j)];
        if (box->palette().color(QPalette::Text) != Qt::black) {
            QPalette palette = box->palette();
            palette.setColor(QPalette::Text, Qt::black);
            box->setPalette(palette);
        }
    }
    if (effects.address) {
        txtSetID[0]->setText(*effects.address);
        ui.txtStationID->setText(*effects.address);
    }
    lamp->bringToFront(Lamp::Connected);
}

} // namespace kt5830
