// The comm control's one event: count it, and for received data show the
// bytes, decode them under the mode of the last request, and show green;
// for a device that went away, show red.
#include "app/MainWindow.h"

#include "app/TextBoxes.h"
#include "reply/ReplyDecoder.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <limits>

void frmMain::MSComm1_OnComm() {
    if (state.RecvCount < std::numeric_limits<std::int32_t>::max())
        ++state.RecvCount;
    ui.lblErrCounter->setText(QString::number(state.RecvCount));

    const int event = MSComm1.commEvent();
    if (event != CommEventCode::Receive) {
        // The control closed the port itself because the device went away:
        // the lamp must not go on showing a link.
        const bool lost = event == CommEventCode::Resource || event == CommEventCode::ReadError ||
                          event == CommEventCode::WriteError;
        if (lost && !MSComm1.portOpen())
            lamp->bringToFront(Lamp::NotConnected);
        return;
    }

    const QByteArray reply = MSComm1.input();
    MSComm1.discardInput();
    const ReplyEffects effects = DecodeReply(reply, state.RecvMode, ui.txtStartID->text());

    ui.txtState->setPlainText(effects.stateText);
    for (const BoxText& value : effects.values) {
        if (value.box >= 0 && value.box < static_cast<int>(txtValue.size()))
            ShowText(txtValue[value.box], value.text);
    }
    for (int j : effects.blackened) {
        if (j < 0 || j >= static_cast<int>(txtValue.size()))
            continue;
        QLineEdit* box = txtValue[j];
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
