// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "modbus/RecvMode.h"
#include "modbus/RequestFrame.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace kt5830 {

// A command that will not send: the user error it shows, alone in its box.
struct Refusal {
    QString message;
    // The address change empties SendHex before its range tests, so a range
    // refusal leaves it empty; the other refusals leave it as it was.
    bool clearsSendHex = false;
};

// A request ready to go: the sealed frame, what its reply answers, the
// receive threshold to arm, and its sent text for txtCommand.
struct Request {
    RequestFrame frame{};
    ReplyMode mode = ReplyMode::None;
    int threshold = 0;
    std::optional<std::int16_t> recvLength; // set only by commands that record RecvLength
    QString sentText;
};

// What a command's step decides from the texts it read.
using CommandStep = std::variant<Refusal, Request>;

// The replies' receive thresholds. A register reply is whole at 2n + 5
// bytes; the address and write replies raise their event at six bytes,
// before they are whole (seven or eight).
constexpr int QueryThreshold(int registerCount) {
    return 2 * registerCount + 5;
}
constexpr int EchoThreshold = 6;

// Seals the frame and fills in the sent text.
Request MakeRequest(RequestFrame frame, ReplyMode mode, int threshold,
                    std::optional<std::int16_t> recvLength = std::nullopt);

} // namespace kt5830
