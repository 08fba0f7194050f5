// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/Messenger.h"
#include "app/StatusLamp.h"
#include "session/QuerySession.h"
#include "ui_frmMain.h"

#include <QWidget>
#include <array>
#include <memory>

class QLineEdit;
class QPushButton;

namespace kt5830 {

class TrafficDocuments;
struct PortTipState;

// The tool's one window. It reads the texts of its boxes, lets the query
// session decide, and renders what the session reports: PortHandlers.cpp
// (port list, baud list, open and close), QueryHandlers.cpp (query, polling,
// parameter write, address commands), ReceiveHandler.cpp (the comm control's
// event), Startup.cpp.
//
// The form keeps its controls' given names: Combo1 = port list, Combo2 = baud
// list, cmdCom = open, Command1 = close, comDoOnce = 单次, cmdOneM = 循环,
// cmdStopOnce = 停止, Timer2 = poll timer, txtCommand = sent bytes, txtState =
// received bytes, lblCounter = requests, lblErrCounter = events, txtValue =
// value boxes, cmdSet = the hidden set buttons, Frame12 = the address frame
// (txtSetID, cmdReadAdd = 读地址, cmdChangeID = 执行), MSComm1 = comm control.
class frmMain : public QWidget {
    Q_OBJECT
    // Declared first: the references below may point into them.
    std::unique_ptr<CommControl> ownComm_;
    std::unique_ptr<Messenger> ownMessenger_;

public:
    // Without a comm control or messenger of its own the window uses a real
    // serial port and real message boxes.
    explicit frmMain(CommControl* comm = nullptr, Messenger* messenger = nullptr,
                     QWidget* parent = nullptr);
    ~frmMain() override;

    // Start-up: runs once, after construction and before the window is shown.
    void Form_Load();

    // Serial link
    void Combo1_Click();
    void Combo2_Click();
    void cmdCom_Click();
    void Command1_Click();

    // Device commands
    void comDoOnce_Click();
    void cmdOneM_Click();
    void cmdStopOnce_Click();
    void Timer2_Timer();
    void cmdSet_Click(int index);
    void cmdReadAdd_Click();
    void cmdChangeID_Click();

    // Reply handling: the comm control's event, as the session handled it.
    void MSComm1_OnComm(const CommOutcome& outcome);

    // The controls, as the form names them, and the control arrays.
    Ui::frmMain ui;
    std::array<QLineEdit*, 8> txtValue{};
    std::array<QPushButton*, 6> cmdSet{};
    std::array<QLineEdit*, 2> txtSetID{};

    CommControl& MSComm1;
    Messenger& messages;
    QuerySession session;
    SessionState& state; // the session's
    PollTimer& Timer2;   // the session's poll timer
    std::unique_ptr<StatusLamp> lamp;

private:
    // A user error: the text alone, OK only, no icon, the application title.
    void complain(const QString& text);
    QueryTexts queryTexts() const;
    void showCounters();
    // Renders what the register query did.
    void showQuery(const QueryOutcome& outcome);
    // What a poll tick mended (the session runs the tick: Timer2_Timer).
    void showTick(const TickOutcome& outcome);
    // The parameter write's and the address commands' tail: empty txtState,
    // send, show the sent text, green when written and red when not.
    void SendSetting(const Request& request);
    void refreshPortTooltips();
    // The port list's tooltips are read from the system's ports only when
    // something asks for one (the list's popup, a test): start-up enumerates
    // no ports for them.
    void deferPortTooltips();
    std::shared_ptr<PortTipState> portTooltips_;
    // What the sent-bytes and received-bytes boxes show.
    TrafficDocuments* sentText = nullptr;
    TrafficDocuments* receivedText = nullptr;
    void warnIfShared();
};

} // namespace kt5830
