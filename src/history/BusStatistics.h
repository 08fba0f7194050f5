// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "history/LineDescriber.h"

#include <QJsonObject>
#include <QStringList>

#include <deque>
#include <map>

namespace kt5830 {

// What the rows of a traffic log say about the bus: counted from the rows'
// words alone (what the log shows and files keep), so a saved log read
// again gives the figures it gave live.
struct BusCounts {
    qint64 requests = 0;              // requests written
    qint64 notSent = 0;               // commands that never went onto the line
    qint64 answers = 0;               // whole answers (exceptions not included)
    qint64 noAnswer = 0;              // requests that got no byte back before the next
    qint64 badCrc = 0;                // frames whose CRC did not check
    qint64 cutShort = 0;              // answers cut short by the next request
    qint64 incomplete = 0;            // answers begun but not finished before the next request
    qint64 gapFaults = 0;             // answers with a silence over 1.5 characters inside
    qint64 unknown = 0;               // replies of no known function, bytes nobody asked for
    qint64 intoReply = 0;             // requests sent into a reply still arriving
    qint64 otherStation = 0;          // replies from a station the request was not for
    qint64 late = 0;                  // replies that ended after their request's wait
    std::map<int, qint64> exceptions; // exception code -> count
    // Response times (request written to the last byte of its answer or
    // exception) in tenths of a millisecond, as the log shows them -> count.
    std::map<qint64, qint64> responseTenths;

    qint64 exceptionTotal() const;
};

// The row is a whole answer to its request (not a late reply, nor one from
// another station), as the statistics count it.
bool IsAnswerRow(const TrafficRow& row);

// The response times' figures, in ms.
struct ResponseFigures {
    qint64 count = 0;
    double median = 0;
    double p95 = 0;
    double max = 0;
    // Counts under ResponseBuckets()' upper bounds, the last one unbounded.
    QList<qint64> histogram;
};
// The histogram's bucket bounds in ms: <5, <10, <20, <50, <100, <200, <500, rest.
QList<int> ResponseBuckets();
ResponseFigures FiguresOf(const BusCounts& counts);

// The bus's health over the whole run and over the last minute, from the
// rows of the log as they are appended.
class BusStatistics {
public:
    static constexpr qint64 WindowMs = 60000;

    void add(const TrafficRow& row);
    void clear();

    const BusCounts& total() const { return total_; }
    // The rows of the minute up to nowMs.
    BusCounts lastMinute(qint64 nowMs) const;
    qint64 lastRowMs() const { return lastRowMs_; }
    // The last fault in words ("上一应答被本请求截断"), and when; empty if none.
    QString lastFault() const { return lastFault_; }
    qint64 lastFaultMs() const { return lastFaultMs_; }

private:
    enum class Event {
        Request,
        NotSent,
        Answer,
        NoAnswer,
        BadCrc,
        CutShort,
        Incomplete,
        GapFault,
        Unknown,
        IntoReply,
        OtherStation,
        Late,
        Exception, // value: the code
        Response,  // value: tenths of a ms
    };
    struct Stamped {
        qint64 wallMs;
        Event event;
        qint64 value;
    };
    void count(qint64 wallMs, Event event, qint64 value = 0);
    static void apply(BusCounts& counts, Event event, qint64 value);
    void fault(qint64 wallMs, const QString& words);

    BusCounts total_;
    std::deque<Stamped> recent_; // the events of the last minute of rows
    qint64 lastRowMs_ = 0;
    QString lastFault_;
    qint64 lastFaultMs_ = 0;
    bool gapCounted_ = false;  // the current request's answer has one already
    bool intoCounted_ = false; // the current request went into a reply, counted
};

// "最近 1 分钟：61 次请求，0 次应答" (and the faults that occurred).
QString MinuteSummary(const BusCounts& minute);
// The summary and the last fault: what the lamp's tooltip says.
QString LampSummary(const BusStatistics& statistics, qint64 nowMs);
// One line a figure: "应答　60　98.4%"; then the response times.
QStringList StatisticsLines(const BusCounts& counts);
QJsonObject StatisticsJson(const BusCounts& counts);
// All of it on one line, for the log window's strip: "请求 61　应答 60（98.4%）…".
QString StatisticsLine(const BusCounts& counts);

} // namespace kt5830
