// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <variant>

namespace kt5830 {

struct Refusal;

// Cyclic polling: "循环" starts it, "停止" stops it, each tick runs the query.

// The interval the poll timer runs at, in milliseconds.
struct PollInterval {
    int ms = 0;
};

// Tests the txtTimerSet text: numeric, and 50..60000 once rounded down. The
// interval itself is the text rounded to the nearest integer.
std::variant<Refusal, PollInterval> PollStartStep(const QString& intervalText);

// What a tick mends before it queries: a data length that is not numeric
// becomes "1", a request counter past 65535 starts again at "0".
struct TickMends {
    bool resetDataLength = false;
    bool resetCounter = false;
};
TickMends TickStep(const QString& dataLengthText, const QString& counterCaption);

// The events counter after the request counter started again from `requests`:
// lower by as much, never below 0. The query holds back while events outnumber
// requests, so without this a wrap after an hour of fast polling would stop
// every later request while the lamp stays green.
double EventsAfterWrap(double events, double requests);

} // namespace kt5830
