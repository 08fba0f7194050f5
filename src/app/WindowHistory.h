// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/MainWindow.h"
#include "app/history/LineHistory.h"

namespace kt5830 {

// The line's history of the main window: its session's traffic and
// readings, its menu on the window's background and its traffic boxes.
inline LineHistory* AttachHistory(frmMain& window,
                                  qsizetype capacity = TrafficRing::DefaultCapacity) {
    auto* history = new LineHistory(window.session, window,
                                    {window.ui.txtCommand, window.ui.txtState}, capacity);
    history->attachLamp({window.ui.imgConnected, window.ui.ImgYellow, window.ui.imgNotConnected});
    return history;
}

} // namespace kt5830
