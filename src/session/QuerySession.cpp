// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/QuerySession.h"

#include "commands/Polling.h"
#include "serial/LineSettings.h"
#include "text/Numeric.h"

#include <QDateTime>
#include <QMetaMethod>

#include <algorithm>
#include <limits>
#include <utility>

namespace kt5830 {

QuerySession::QuerySession(CommControl& comm, QObject* parent)
    : QObject(parent), comm_(comm), line_(comm) {
    connect(&timer_, &PollTimer::tick, this, &QuerySession::tick);
    connect(&line_, &RtuLine::written, this, [this](const QByteArray& frame) {
        if (waiting_ && FrameBytes(waiting_->frame) == frame)
            emit requestWritten(*std::exchange(waiting_, std::nullopt));
    });
    connect(&line_, &RtuLine::notWritten, this, [this](const QByteArray& frame) {
        if (waiting_ && FrameBytes(waiting_->frame) == frame)
            waiting_.reset();
    });
    connect(&comm_, &CommControl::OnComm, this, &QuerySession::onComm);
}

void QuerySession::configure() {
    comm_.setCommPort(1);
    comm_.discardInput();
    comm_.discardOutput();
    comm_.setRThreshold(1);
}

bool QuerySession::setBaud(int baud) {
    if (baud < 1)
        return false;
    line_.cancelWaiting(QStringLiteral("波特率已改变"));
    line_.forgetLate();
    if (!comm_.portOpen())
        return comm_.setSettings(SerialSettings(baud));
    comm_.setPortOpen(false);
    comm_.setSettings(SerialSettings(baud));
    return comm_.setPortOpen(true);
}

bool QuerySession::selectPort(int number) {
    line_.cancelWaiting(QStringLiteral("串口已关闭"));
    line_.forgetLate();
    if (comm_.portOpen())
        comm_.setPortOpen(false);
    comm_.setCommPort(number);
    state.CommNum = static_cast<std::int16_t>(comm_.commPort());
    const bool opened = comm_.setPortOpen(true);
    comm_.setRThreshold(1);
    state.PortReady = true;
    return opened;
}

bool QuerySession::reopenPort() {
    line_.cancelWaiting(QStringLiteral("串口已关闭"));
    if (comm_.portOpen() && !comm_.setPortOpen(false))
        return false;
    return comm_.setPortOpen(true);
}

void QuerySession::closePort() {
    line_.cancelWaiting(QStringLiteral("串口已关闭"));
    if (comm_.portOpen())
        comm_.setPortOpen(false);
}

void QuerySession::setCounters(qint64 requests, std::int32_t events) {
    requests_ = requests;
    state.RecvCount = events;
}

QueryOutcome QuerySession::query(const QueryTexts& texts) {
    return runQuery(QueryStep(texts));
}

QueryOutcome QuerySession::runQuery(const CommandStep& step) {
    const QueryOutcome outcome = decideQuery(step);
    emit queried(outcome);
    if (outcome.kind == QueryOutcome::Kind::PortClosed)
        state.PortReady = false;
    return outcome;
}

QueryOutcome QuerySession::decideQuery(const CommandStep& step) {
    state.SendHex.clear();
    if (const auto* refusal = std::get_if<Refusal>(&step))
        return QueryOutcome{QueryOutcome::Kind::Refused, refusal->message, QString(), QByteArray()};

    ++requests_;
    if (HoldsBack(state.RecvCount, static_cast<double>(requests_)))
        return QueryOutcome{QueryOutcome::Kind::HeldBack, QString(), QString(), QByteArray()};
    const Request& request = std::get<Request>(step);
    const QByteArray frame = FrameBytes(request.frame);
    if (!comm_.portOpen()) {
        // Under the fixed text, why the port is closed when it closed itself.
        return QueryOutcome{QueryOutcome::Kind::PortClosed,
                            QStringLiteral("打开串口出错，请确定串口是否已被占用"),
                            comm_.lastError(), frame};
    }
    if (sendRequest(request))
        return QueryOutcome{QueryOutcome::Kind::Written, QString(), QString(), frame};
    return QueryOutcome{QueryOutcome::Kind::NotWritten, QString(), QString(), frame};
}

bool QuerySession::sendRequest(const Request& request) {
    if (request.recvLength)
        state.RecvLength = *request.recvLength;
    state.RecvMode = static_cast<std::int16_t>(request.mode);
    state.SendHex = request.sentText;
    // The line drops every byte already received and raises no receive
    // event until the threshold is armed for this request's reply, when the
    // frame goes. The output bound may refuse the frame: then it was not
    // sent, and a TxFull event follows.
    const QByteArray frame = FrameBytes(request.frame);
    switch (line_.send(frame, request.threshold)) {
    case RtuLine::Send::NotWritten:
        return false;
    case RtuLine::Send::Waiting:
        lastRequest_ = frame;
        waiting_ = request;
        return true;
    case RtuLine::Send::Written:
        break;
    }
    lastRequest_ = frame;
    waiting_.reset();
    emit requestWritten(request);
    return true;
}

bool QuerySession::sendSetting(const Request& request) {
    return sendRequest(request);
}

std::optional<Refusal> QuerySession::startPolling(const QString& intervalText) {
    setCounters(1, 1);
    const auto step = PollStartStep(intervalText);
    if (const auto* refusal = std::get_if<Refusal>(&step))
        return *refusal;
    state.PortReady = true;
    refusedByTick_.reset();
    timer_.setInterval(std::get<PollInterval>(step).ms);
    timer_.setEnabled(true);
    return std::nullopt;
}

void QuerySession::tick() {
    // At most one box is ever open: a tick that comes while one is shown
    // is held back, serial events still run.
    if (held_ && held_())
        return;
    TickOutcome outcome;
    QueryTexts texts = texts_ ? texts_() : QueryTexts{};
    const TickMends mends = TickStep(texts.count, QString::number(requests_));
    if (mends.resetDataLength) {
        texts.count = QStringLiteral("1");
        outcome.dataLengthMended = true;
    }
    if (mends.resetCounter) {
        // Both counters start again together, so they keep their difference.
        const double events = EventsAfterWrap(state.RecvCount, static_cast<double>(requests_));
        state.RecvCount = static_cast<std::int32_t>(
            std::min<double>(events, std::numeric_limits<std::int32_t>::max()));
        requests_ = 0;
        outcome.countersWrapped = true;
    }
    emit ticked(outcome);
    if (!state.PortReady)
        return;
    // Told once is enough: at a short interval the next tick's box would open
    // before the user could reach the box to mend it, or "停止", and only
    // killing the tool would end the boxes.
    if (refusedByTick_ == texts)
        return;
    refusedByTick_.reset();
    const CommandStep step = QueryStep(texts);
    if (std::holds_alternative<Refusal>(step))
        refusedByTick_ = texts;
    runQuery(step);
}

void QuerySession::onComm() {
    if (state.RecvCount < std::numeric_limits<std::int32_t>::max())
        ++state.RecvCount;

    CommOutcome outcome;
    outcome.event = comm_.commEvent();
    if (outcome.event != CommEventCode::Receive) {
        const bool failed = outcome.event == CommEventCode::Resource ||
                            outcome.event == CommEventCode::ReadError ||
                            outcome.event == CommEventCode::WriteError;
        outcome.lost = failed && !comm_.portOpen();
        emit commHandled(outcome);
        return;
    }

    outcome.reply = comm_.input();
    comm_.discardInput();
    outcome.wallMs = QDateTime::currentMSecsSinceEpoch();
    outcome.mode = static_cast<ReplyMode>(state.RecvMode);
    outcome.request = lastRequest_;
    // An exchange's reply (ReplyMode::None) changes no box; with nobody to
    // show it, it is left to the exchange to decode.
    static const QMetaMethod handled = QMetaMethod::fromSignal(&QuerySession::commHandled);
    if (outcome.mode == ReplyMode::None && !isSignalConnected(handled)) {
        outcome.values = values_;
        emit commHandled(outcome);
        return;
    }
    const QString start = texts_ ? texts_().start : QString();
    const int asked = lastRequest_.isEmpty() ? -1 : static_cast<std::uint8_t>(lastRequest_[0]);
    outcome.effects = DecodeReply(outcome.reply, outcome.mode, start, asked);
    for (const BoxText& value : outcome.effects.values) {
        if (value.box >= 0 && value.box < static_cast<int>(values_.size()))
            values_[static_cast<std::size_t>(value.box)] = value.text;
    }
    outcome.values = values_;
    emit commHandled(outcome);
}

} // namespace kt5830
