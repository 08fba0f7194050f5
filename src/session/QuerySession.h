// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "commands/Command.h"
#include "commands/RegisterQuery.h"
#include "reply/ReplyDecoder.h"
#include "serial/CommControl.h"
#include "serial/RtuLine.h"
#include "session/PollTimer.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace kt5830 {

// What the session keeps between commands, in the window's own words.
struct SessionState {
    std::int16_t CommNum = 0;    // port number in use, 1 = COM1
    bool PortReady = false;      // cyclic polling may send
    QString SendHex;             // sent text of the last request
    std::int16_t RecvMode = 0;   // what the next reply answers (a ReplyMode value)
    std::int16_t RecvLength = 0; // reply bytes expected, handed over as receive threshold
    std::int32_t RecvCount = 0;  // events raised by the comm control
};

// What one register query did.
struct QueryOutcome {
    enum class Kind {
        Refused,    // a text failed its test: message; nothing counted, nothing sent
        HeldBack,   // counted, not sent: more events than requests
        PortClosed, // counted, not sent: message and detail say why
        Written,    // the frame is on its way
        NotWritten, // the port was open but the frame was refused (output full)
    };
    Kind kind = Kind::Refused;
    QString message;
    QString detail;
    QByteArray frame; // the request made (empty when refused)
};

// What a poll tick mended before it queried.
struct TickOutcome {
    bool dataLengthMended = false; // the data length was not numeric: now "1"
    bool countersWrapped = false;  // the request counter passed 65535 and started again
};

// One event of the comm control, as the session handled it.
struct CommOutcome {
    int event = 0;     // CommEventCode
    bool lost = false; // the control closed the port itself: the device went away
    QByteArray reply;  // for a receive event: every byte that was waiting
    ReplyMode mode = ReplyMode::None;
    ReplyEffects effects;          // what the reply does to the boxes
    QByteArray request;            // the frame this reply answers (empty when none was sent)
    qint64 wallMs = 0;             // when it was read
    std::array<QString, 8> values; // the value boxes' texts after this reply
};

// The query session: the comm control, the line settings, the counters, the
// reply mode and the polling loop, without a widget. The window renders what
// it reports; the command line prints it. Commands take the texts they would
// read from the window and say what happened.
class QuerySession : public QObject {
    Q_OBJECT
public:
    explicit QuerySession(CommControl& comm, QObject* parent = nullptr);

    CommControl& comm() { return comm_; }
    const CommControl& comm() const { return comm_; }
    // The line every frame goes out on, the session's and the exchanges'.
    RtuLine& line() { return line_; }
    const RtuLine& line() const { return line_; }
    SessionState state;

    // The four query texts as they stand now (the window's boxes, or the
    // command line's options); read by each tick and by each reply.
    void setTextSource(std::function<QueryTexts()> source) { texts_ = std::move(source); }
    // While this says so, ticks are held back (a modal box is open).
    void setTickHold(std::function<bool()> held) { held_ = std::move(held); }

    // The line.
    // The comm control's start-up configuration: COM1, nothing waiting, a
    // receive event for every byte.
    void configure();
    int baud() const { return comm_.settings().baud; }
    // Takes effect at once on an open port (closed and opened again), else
    // at the next opening. False when the port could not be opened again.
    bool setBaud(int baud);
    // Port selection: closes whatever is open, switches to the port and opens
    // it, arming the receive event. PortReady is set whether it opened or not.
    bool selectPort(int number);
    // Opens the chosen port anew (closing it first when open).
    bool reopenPort();
    void closePort();
    bool portOpen() const { return comm_.portOpen(); }

    // The two counters the window shows: requests and events.
    qint64 requests() const { return requests_; }
    std::int32_t events() const { return state.RecvCount; }
    void setCounters(qint64 requests, std::int32_t events);

    // The register query; queried() tells what it did before it returns.
    QueryOutcome query(const QueryTexts& texts);
    // The parameter write's and the address commands' send: whether the
    // frame was written.
    bool sendSetting(const Request& request);

    // Polling: the interval text's test, then ticks at that interval.
    std::optional<Refusal> startPolling(const QString& intervalText);
    void stopPolling() { timer_.setEnabled(false); }
    PollTimer& timer() { return timer_; }
    // One tick, as the timer runs it.
    void tick();

    // The value boxes' texts as the replies left them, from the texts the
    // boxes start with.
    const std::array<QString, 8>& values() const { return values_; }
    void setInitialValues(const std::array<QString, 8>& values) { values_ = values; }

signals:
    // A tick's mends, before the query it runs (unless a box held it back).
    void ticked(const TickOutcome& outcome);
    // A register query ran, from a command or a tick. Emitted before the
    // session marks a closed port not ready, so a box shown from here sees
    // the state the query found.
    void queried(const QueryOutcome& outcome);
    // The comm control raised its event and the session handled it.
    void commHandled(const CommOutcome& outcome);
    // A request went onto the line (when it waited for silence, once it went).
    void requestWritten(const Request& request);

private:
    QueryOutcome runQuery(const CommandStep& step);
    QueryOutcome decideQuery(const CommandStep& step);
    bool sendRequest(const Request& request);
    void onComm();

    CommControl& comm_;
    RtuLine line_;
    PollTimer timer_;
    qint64 requests_ = 0;
    QByteArray lastRequest_;
    // The request waiting on the line for silence, told once it is written.
    std::optional<Request> waiting_;
    std::array<QString, 8> values_{};
    std::function<QueryTexts()> texts_;
    std::function<bool()> held_;
    // The query texts a tick found wrong and told the user about; later ticks
    // hold back until one of the four texts changes or polling starts anew.
    std::optional<QueryTexts> refusedByTick_;
};

} // namespace kt5830
