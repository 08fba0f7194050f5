#pragma once

#include "app/Messenger.h"
#include "app/StatusLamp.h"
#include "app/WindowState.h"
#include "commands/Command.h"
#include "commands/PollTimer.h"
#include "commands/RegisterQuery.h"
#include "serial/CommControl.h"
#include "ui_frmMain.h"

#include <QWidget>
#include <array>
#include <memory>
#include <optional>

class QLineEdit;
class QPushButton;

// The tool's one window. Its handlers read the texts, let the subsystem's
// step decide, and apply the result: PortHandlers.cpp (port list, baud list,
// open and close), QueryHandlers.cpp (query, polling, parameter write,
// address commands), SendPath.cpp (the send transaction every command
// shares), ReceiveHandler.cpp (the comm control's event), Startup.cpp.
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
    void OpenOnComm();

    // Device commands
    void comDoOnce_Click();
    void cmdOneM_Click();
    void cmdStopOnce_Click();
    void Timer2_Timer();
    void cmdSet_Click(int index);
    void cmdReadAdd_Click();
    void cmdChangeID_Click();

    // Reply handling
    void MSComm1_OnComm();

    // The controls, as the form names them, and the control arrays.
    Ui::frmMain ui;
    std::array<QLineEdit*, 8> txtValue{};
    std::array<QPushButton*, 6> cmdSet{};
    std::array<QLineEdit*, 2> txtSetID{};

    WindowState state;
    std::unique_ptr<StatusLamp> lamp;
    PollTimer Timer2;
    CommControl& MSComm1;
    Messenger& messages;

private:
    // A user error: the text alone, OK only, no icon, the application title.
    void complain(const QString& text);
    // The register query once its texts gave a step (refusal or request).
    void runQuery(const CommandStep& step);
    // The send transaction: readies the control for the reply, records what
    // the reply answers, arms the threshold and writes the frame when the port
    // is open. Returns whether it was written.
    void PrepareForReply();
    bool SendRequest(const Request& request);
    // The parameter write's and the address commands' tail: empty txtState,
    // send, show the sent text, green when written and red when not.
    void SendSetting(const Request& request);
    void refreshPortTooltips();
    void warnIfShared();
    QueryTexts queryTexts() const;

    // The query texts a tick found wrong and told the user about; later ticks
    // hold back until one of the four boxes changes or polling starts anew.
    std::optional<QueryTexts> refusedByTick_;
};
