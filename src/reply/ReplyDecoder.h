// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "modbus/RecvMode.h"

#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

namespace kt5830 {

// The text one decoded register puts into txtValue(box).
struct BoxText {
    int box;
    QString text;
};

// What one receive event does to the window, worked out without touching it.
struct ReplyEffects {
    QString stateText;              // received text for txtState
    std::vector<BoxText> values;    // texts for txtValue(box), in decoding order
    std::vector<int> blackened;     // positions j whose txtValue(j) text turns black (0..7)
    std::optional<QString> address; // modes 5/6: decimal text for txtSetID(0) and txtStationID
};

// Box that register 0 of a reply goes to, from the txtStartID text read when
// the reply arrives: s = the number rounded down; 0 when s is 0 or the text is
// not numeric, else (s - 1) * 2. Huge numbers are clamped, so box numbers
// computed from the result cannot overflow.
long long BoxOffset(const QString& startIdText);

// Decodes one reply under the mode of the request it answers:
// Registers: function-3 registers into the value boxes, only from a whole
//    answer (IsWholeAnswer: line noise, a cut reply, a bad CRC or an
//    exception decode nothing);
// NewAddress: byte 5 (the low byte of the echoed value, the new address);
// AnsweringStation: byte 0 (the answering station) as address;
// None, and any value outside the enum, decode nothing. stateText is set in
// every mode.
// askedStation, when known (0..255), is the station the request went to: a
// register answer from another station is no answer to it and decodes
// nothing, like a bad CRC, unless the request went to the service station
// 250, which a controller answers from its own address.
ReplyEffects DecodeReply(QByteArrayView reply, ReplyMode mode, const QString& startIdText,
                         int askedStation = -1);

} // namespace kt5830
