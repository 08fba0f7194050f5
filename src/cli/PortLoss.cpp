// SPDX-License-Identifier: GPL-3.0-or-later
// A port that goes away under a run (a USB adapter pulled, the far end of a
// pseudo-terminal closed): the comm control closes it and says why, as the
// window shows it. A run that needs the line ends with the port's status;
// provision waits for the adapter to come back and goes on.
#include "cli/Output.h"
#include "cli/Runner.h"

#include "serial/CommControl.h"

namespace kt5830 {

namespace {

constexpr int ReopenEveryMs = 250;

// The events of a control that closed its port itself.
bool LostEvent(int event) {
    return event == CommEventCode::Resource || event == CommEventCode::ReadError ||
           event == CommEventCode::WriteError;
}

} // namespace

void CliRunner::watchPort() {
    connect(comm_.get(), &CommControl::OnComm, this, [this] {
        if (LostEvent(comm_->commEvent()) && !comm_->portOpen())
            onPortLost(comm_->lastError());
    });
    reopenTimer_.setInterval(ReopenEveryMs);
    connect(&reopenTimer_, &QTimer::timeout, this, &CliRunner::provisionReopen);
}

void CliRunner::onPortLost(const QString& why) {
    if (ended_ || portLost_)
        return;
    // The reason is one line, told once: the run stops asking a port that is gone.
    PrintErr((why.isEmpty() ? QStringLiteral("串口已断开") : why) + QLatin1Char('\n'));
    portLost_ = true;
    const QString& c = options_.command;
    if (c == QLatin1String("provision")) {
        provisionPortLost();
        return;
    }
    if (c == QLatin1String("poll"))
        PrintErr(stats_.summary());
    if (c == QLatin1String("listen") && listenCutter_) {
        applyHeard(listenCutter_->giveUp());
        PrintErr(listenSummary());
    }
    end(CliExit::PortFailed);
}

// What the unit on the bench was doing is not known to have landed: it is
// reported FAIL (its report row says why), not done again, since its
// "before" values would then be those of a half-written unit.
void CliRunner::provisionPortLost() {
    PrintErr(QStringLiteral("端口丢失，等待它回来\n"));
    const Stage stage = stage_;
    writer_.cancel();
    search_.stop();
    exchange_.cancel();
    then_ = nullptr;
    reopenTimer_.start();
    if (stage == Stage::Unit) {
        unit_.why << QStringLiteral("端口丢失");
        provisionDone();
    }
}

void CliRunner::provisionReopen() {
    if (ended_) {
        reopenTimer_.stop();
        return;
    }
    if (!session_.reopenPort())
        return;
    reopenTimer_.stop();
    portLost_ = false;
    PrintErr(QStringLiteral("端口已恢复\n"));
    if (const QString warning = comm_->takeOpenWarning(); !warning.isEmpty())
        PrintErr(warning + QLatin1Char('\n'));
    if (stage_ == Stage::Unplug) {
        quietTries_ = 0;
        provisionWaitForUnplug();
    } else {
        provisionWaitForUnit();
    }
}

} // namespace kt5830
