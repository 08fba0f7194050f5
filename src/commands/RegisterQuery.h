// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "commands/Command.h"

#include <QString>

namespace kt5830 {

// The register query ("单次"), which cyclic polling repeats at every tick.

// The four parameter boxes, as read when the query runs.
struct QueryTexts {
    QString station;  // txtStationID
    QString function; // txtFunID
    QString count;    // txtDataLength
    QString start;    // txtStartID

    bool operator==(const QueryTexts&) const = default;
};

// Tests the four texts in the window's order and builds the request.
CommandStep QueryStep(const QueryTexts& texts);

// A counter caption as a number; the captions always hold integers.
double CounterValue(const QString& caption);

// More events than requests: the line is busy with something else and the
// query holds back.
inline bool HoldsBack(double events, double requests) {
    return events > requests;
}

} // namespace kt5830
