// SPDX-License-Identifier: GPL-3.0-or-later
// The whole receive event of the real window (offscreen), driven from memory:
// arbitrary bytes under every RecvMode, arbitrary txtStartID texts, receive
// events and the other event codes, RecvCount at its ceiling.
//
// Input: byte 0 is RecvMode (signed byte); byte 1 picks the event (low 2
// bits: 0 and 1 a receive event, 2 another code chosen by bits 2-4, 3 a
// receive event with RecvCount near its ceiling); byte 2 holds the txtStartID
// text's length (low 6 bits) and encoding (high 2 bits); then the text's
// bytes; the rest is what waits on the line.

#include "FuzzInput.h"
#include "support/CountingMessenger.h"
#include "support/MemoryComm.h"

#include "app/MainWindow.h"
#include "modbus/HexText.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <limits>

using namespace kt5830;

namespace {

// The receive event shows no box: the messenger counts them.
struct Rig {
    MemoryComm comm;
    CountingMessenger messages;
    frmMain window{&comm, &messages};
};

Rig* rig = nullptr;

constexpr int OtherCodes[] = {0,
                              CommEventCode::Break,
                              CommEventCode::Frame,
                              CommEventCode::Overrun,
                              CommEventCode::RxParity,
                              CommEventCode::Resource,
                              CommEventCode::ReadError,
                              CommEventCode::WriteError};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Font fallback warnings would bury libFuzzer's own lines.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // Start-up's port selection finds no device behind COM1.
    qputenv("KT5830_COM1", "/dev/kt5830-fuzz-none");
    // Arguments of its own: libFuzzer's flags are none of Qt's business.
    static int argc = 1;
    static char name[] = "fuzz_oncomm";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv); // lives for the whole run
    rig = new Rig;
    rig->window.Form_Load();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    frmMain& w = rig->window;
    MemoryComm& comm = rig->comm;
    FuzzInput in(data, size);

    w.state.RecvMode = static_cast<std::int8_t>(in.byte());
    const std::uint8_t event = in.byte();
    const std::uint8_t shape = in.byte();
    w.ui.txtStartID->setText(FuzzInput::text(in.bytes(shape & 0x3F), shape >> 6));
    const QByteArray line = in.rest().toByteArray();

    int code = CommEventCode::Receive;
    if ((event & 3) == 2)
        code = OtherCodes[(event >> 2) & 7];
    if ((event & 3) == 3)
        w.state.RecvCount = std::numeric_limits<std::int32_t>::max() - ((event >> 2) & 1);
    else if (w.state.RecvCount > 1'000'000)
        w.state.RecvCount = 0;

    comm.open = true;
    comm.waiting = line;
    comm.sent.clear();
    w.ui.txtState->setPlainText(QStringLiteral("before"));
    w.lamp->bringToFront(Lamp::Yellow);
    const std::int32_t countBefore = w.state.RecvCount;
    const int shownBefore = rig->messages.shown;

    comm.deliver(code);
    // What the handler posted (repaints, layout) runs as the event loop would run it.
    QCoreApplication::sendPostedEvents();

    // Every event is counted (up to the ceiling) and shown.
    const std::int32_t expected =
        countBefore == std::numeric_limits<std::int32_t>::max() ? countBefore : countBefore + 1;
    FUZZ_CHECK(w.state.RecvCount == expected);
    FUZZ_CHECK(w.ui.lblErrCounter->text() == QString::number(expected));
    // The receive side never writes and never asks the user anything.
    FUZZ_CHECK(comm.sent.isEmpty());
    FUZZ_CHECK(rig->messages.shown == shownBefore);
    if (code == CommEventCode::Receive) {
        // Everything waiting was taken as the reply, shown, and is gone.
        FUZZ_CHECK(comm.waiting.isEmpty());
        FUZZ_CHECK(w.ui.txtState->toPlainText() == ReceivedText(line));
        FUZZ_CHECK(w.lamp->front() == Lamp::Connected);
    } else {
        FUZZ_CHECK(comm.waiting == line);
        FUZZ_CHECK(w.ui.txtState->toPlainText() == QStringLiteral("before"));
        FUZZ_CHECK(w.lamp->front() == Lamp::Yellow);
    }
    return 0;
}
