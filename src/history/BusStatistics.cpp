// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/BusStatistics.h"

#include "history/FrameWords.h"

#include <QJsonArray>

#include <cmath>

namespace kt5830 {

namespace {

// Reads each log row's words back into bus events and tallies them. add() picks the events out of
// the wording; count() enters each in the running total and, with its time, in a queue that
// lastMinute() replays through the same apply(). Matching is by literal phrases, so wording
// changed where rows are described must change here too. Rows must arrive in log order, because a
// sent row tells the fate of the request before it and two flags carry over to the replies that
// follow. The remaining functions turn tallies into text or JSON.
const QString IntoReplyWords = QStringLiteral("应答未完即发送");

// A response time as the log shows it (0.1 ms), so a file read back counts
// exactly what the live log counted.
qint64 Tenths(qint64 us) {
    // Printing and parsing back repeats the log's rounding: 12345 us is shown as 12.3 and counted
    // as 123.
    const QString shown = QString::number(static_cast<double>(us) / 1000.0, 'f', 1);
    return std::llround(shown.toDouble() * 10.0);
}

// The words of a received row without the noise before its frame.
QStringView FrameWordsPart(QStringView words) {
    static const QString noiseJoin = QStringLiteral("字节 + ");
    if (words.startsWith(u"噪声")) {
        // If the join is missing, the words come back whole and, still beginning with the noise
        // mark, match no frame prefix in add(). The view points into the caller's words and lives
        // only as long as they do.
        const qsizetype at = words.indexOf(noiseJoin);
        if (at > 0)
            return words.sliced(at + noiseJoin.size());
    }
    return words;
}

double Ms(qint64 tenths) {
    return static_cast<double>(tenths) / 10.0;
}

// The value at rank ceil(p * n) of the counted times.
qint64 Rank(const std::map<qint64, qint64>& times, qint64 n, double p) {
    // The map is sorted by time, so the counts are added up from the fastest on. With 50 counted
    // three times and 120 once, n = 4: p = 0.5 gives rank 2 and returns 50, p = 0.95 gives
    // ceil(3.8) = 4 and returns 120.
    const qint64 rank =
        std::max<qint64>(1, static_cast<qint64>(std::ceil(p * static_cast<double>(n))));
    qint64 seen = 0;
    for (const auto& [value, count] : times) {
        seen += count;
        if (seen >= rank)
            return value;
    }
    return times.empty() ? 0 : times.rbegin()->first;
}

// Percent of requests, not of rows. In a minute's counts an answer may stand without its request,
// which fell before the window, so a share can pass 100%.
QString Share(qint64 count, qint64 requests) {
    if (requests <= 0)
        return QStringLiteral("—");
    return QString::number(100.0 * static_cast<double>(count) / static_cast<double>(requests), 'f',
                           1) +
           QLatin1Char('%');
}

QString Hex2(int code) {
    return QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace

// The space in the prefix matters: it keeps out replies from another station, whose words begin
// with the same two characters.
bool IsAnswerRow(const TrafficRow& row) {
    return row.kind == TrafficPiece::Kind::Received &&
           FrameWordsPart(row.words).startsWith(u"应答 ");
}

qint64 BusCounts::exceptionTotal() const {
    qint64 n = 0;
    for (const auto& [code, count] : exceptions)
        n += count;
    return n;
}

QList<int> ResponseBuckets() {
    return {5, 10, 20, 50, 100, 200, 500};
}

ResponseFigures FiguresOf(const BusCounts& counts) {
    ResponseFigures f;
    const QList<int> bounds = ResponseBuckets();
    f.histogram = QList<qint64>(bounds.size() + 1, 0);
    for (const auto& [tenths, count] : counts.responseTenths) {
        f.count += count;
        qsizetype bucket = 0;
        // Bounds are in ms and times in tenths, hence the factor 10. A bound is exclusive: 49 (4.9
        // ms) falls in bucket 0, 50 (5.0 ms) in bucket 1, and 5000 or more passes every bound into
        // the extra last bucket.
        while (bucket < bounds.size() && tenths >= bounds[bucket] * 10LL)
            ++bucket;
        f.histogram[bucket] += count;
    }
    // Returning here also keeps rbegin() below off an empty map; the histogram stays at full
    // length, all zeros.
    if (f.count == 0)
        return f;
    f.median = Ms(Rank(counts.responseTenths, f.count, 0.5));
    f.p95 = Ms(Rank(counts.responseTenths, f.count, 0.95));
    f.max = Ms(counts.responseTenths.rbegin()->first);
    return f;
}

// The one place where an event becomes a figure, for the total and the window alike, so the two
// cannot differ in their rules.
void BusStatistics::apply(BusCounts& c, Event event, qint64 value) {
    switch (event) {
    case Event::Request:
        ++c.requests;
        break;
    case Event::NotSent:
        ++c.notSent;
        break;
    case Event::Answer:
        ++c.answers;
        break;
    case Event::NoAnswer:
        ++c.noAnswer;
        break;
    case Event::BadCrc:
        ++c.badCrc;
        break;
    case Event::CutShort:
        ++c.cutShort;
        break;
    case Event::Incomplete:
        ++c.incomplete;
        break;
    case Event::GapFault:
        ++c.gapFaults;
        break;
    case Event::Unknown:
        ++c.unknown;
        break;
    case Event::IntoReply:
        ++c.intoReply;
        break;
    case Event::OtherStation:
        ++c.otherStation;
        break;
    case Event::Late:
        ++c.late;
        break;
    case Event::Exception:
        ++c.exceptions[static_cast<int>(value)];
        break;
    case Event::Response:
        ++c.responseTenths[value];
        break;
    }
}

void BusStatistics::count(qint64 wallMs, Event event, qint64 value) {
    apply(total_, event, value);
    recent_.push_back({wallMs, event, value});
}

void BusStatistics::fault(qint64 wallMs, const QString& words) {
    lastFault_ = words;
    lastFaultMs_ = wallMs;
}

void BusStatistics::add(const TrafficRow& row) {
    const qint64 at = row.wallMs;
    lastRowMs_ = std::max(lastRowMs_, at);
    // Events are dropped by the newest row's time, not by the clock: with the newest row at
    // 100000, stamps up to 40000 go. A row stamped earlier than its predecessor does not move the
    // window back, because lastRowMs_ takes the maximum.
    while (!recent_.empty() && recent_.front().wallMs <= lastRowMs_ - WindowMs)
        recent_.pop_front();
    const QString& words = row.words;
    if (row.kind == TrafficPiece::Kind::Sent) {
        // A command that never went out is no request: it leaves both flags alone, since replies
        // that follow still belong to the request before.
        if (row.notSent) {
            count(at, Event::NotSent);
            const qsizetype reason = words.indexOf(QStringLiteral("未发送："));
            fault(at, reason < 0 ? words : words.sliced(reason));
            return;
        }
        gapCounted_ = false;
        // Set from the sent row's own words, so that a received row beginning with the same words
        // is not counted again for this request.
        intoCounted_ = words.contains(IntoReplyWords);
        if (intoCounted_) {
            count(at, Event::IntoReply);
            fault(at, IntoReplyWords);
        }
        // What became of the previous request is told by the next one.
        if (words.contains(QStringLiteral("上一应答被本请求截断"))) {
            count(at, Event::CutShort);
            fault(at, QStringLiteral("上一应答被本请求截断"));
        } else if (words.contains(QStringLiteral("上一请求无应答"))) {
            count(at, Event::NoAnswer);
            fault(at, QStringLiteral("上一请求无应答"));
        } else if (words.contains(QStringLiteral("上一应答不完整"))) {
            count(at, Event::Incomplete);
            fault(at, QStringLiteral("上一应答不完整"));
        }
        // The fates above carry this row's time, and the last request of a log has none counted
        // until another follows.
        count(at, Event::Request);
        return;
    }
    const QStringView frame = FrameWordsPart(words);
    const bool whole = !words.contains(QStringLiteral("不完整的帧"));
    // The branches exclude each other, so a row gets at most one verdict. This one and the late
    // one test the full words, the rest the part behind any noise.
    if (!intoCounted_ && words.startsWith(IntoReplyWords)) {
        intoCounted_ = true;
        count(at, Event::IntoReply);
        fault(at, IntoReplyWords);
    } else if (words.startsWith(u"迟到的应答")) {
        // A late reply that is not whole stays uncounted, and no later branch sees it.
        if (whole) {
            count(at, Event::Late);
            fault(at, words.split(u'；').first());
        }
    } else if (frame.startsWith(u"应答来自站")) {
        count(at, Event::OtherStation);
        fault(at, frame.split(u'；').first().toString());
    } else if (frame.startsWith(u"应答 ")) {
        count(at, Event::Answer);
        if (row.lastByteUs >= 0)
            count(at, Event::Response, Tenths(row.lastByteUs));
    } else if (frame.startsWith(u"异常 ")) {
        bool ok = false;
        // The prefix is three characters and the next two are the code in hex: 0B gives 11. The
        // length is clipped for words that end early, and an unreadable code is tallied under -1,
        // so the exception total still includes it.
        const int code = frame.sliced(3, std::min<qsizetype>(2, frame.size() - 3)).toInt(&ok, 16);
        count(at, Event::Exception, ok ? code : -1);
        if (row.lastByteUs >= 0)
            count(at, Event::Response, Tenths(row.lastByteUs));
        fault(at, QStringLiteral("异常 %1 %2").arg(Hex2(code), ExceptionName(code)));
    } else if (frame.startsWith(u"CRC错误")) {
        count(at, Event::BadCrc);
        fault(at, QStringLiteral("CRC错误"));
    } else if (frame.startsWith(u"无法识别的应答") || frame.startsWith(u"无人请求的字节")) {
        count(at, Event::Unknown);
        fault(at, frame.split(u'；').first().toString());
    }
    // Outside the chain, because a silence can come on top of a verdict: one row may count both as
    // an answer and as a gap fault.
    if (!gapCounted_ && words.contains(QStringLiteral("（RTU帧错误）"))) {
        gapCounted_ = true;
        count(at, Event::GapFault);
        fault(at, QStringLiteral("帧内静默超过1.5字符（RTU帧错误）"));
    }
}

void BusStatistics::clear() {
    *this = BusStatistics();
}

// Filters by stamp because pruning happens only when a row is added: on a quiet bus old events are
// still queued. For nowMs = 100000 it counts 40001 to 100000. A nowMs well before the newest row
// may find its events already pruned.
BusCounts BusStatistics::lastMinute(qint64 nowMs) const {
    BusCounts c;
    for (const Stamped& s : recent_) {
        if (s.wallMs > nowMs - WindowMs && s.wallMs <= nowMs)
            apply(c, s.event, s.value);
    }
    return c;
}

QString MinuteSummary(const BusCounts& minute) {
    return QStringLiteral("最近 1 分钟：%1 次请求，%2 次应答")
        .arg(minute.requests)
        .arg(minute.answers);
}

// The fault is the last one since clear(), so it may be much older than the minute counted.
QString LampSummary(const BusStatistics& statistics, qint64 nowMs) {
    QString text = MinuteSummary(statistics.lastMinute(nowMs));
    if (!statistics.lastFault().isEmpty())
        text += QStringLiteral("；") + statistics.lastFault();
    return text;
}

namespace {

struct Figure {
    QString name;
    QString key;
    qint64 count;
};

// The list order is the order shown in the texts. The keys serve twice, as JSON names and as the
// means by which the text functions recognise single figures, so renaming one touches both.
QList<Figure> FiguresList(const BusCounts& c) {
    QList<Figure> list{
        {QStringLiteral("应答"), QStringLiteral("answers"), c.answers},
        {QStringLiteral("无应答"), QStringLiteral("no_answer"), c.noAnswer},
        {QStringLiteral("CRC错误"), QStringLiteral("crc_errors"), c.badCrc},
        {QStringLiteral("异常"), QStringLiteral("exceptions"), c.exceptionTotal()},
        {QStringLiteral("应答被截断"), QStringLiteral("cut_short"), c.cutShort},
        {QStringLiteral("应答不完整"), QStringLiteral("incomplete"), c.incomplete},
        {QStringLiteral("RTU帧错误"), QStringLiteral("gap_faults"), c.gapFaults},
        {QStringLiteral("无法识别"), QStringLiteral("unknown"), c.unknown},
        {QStringLiteral("应答来自他站"), QStringLiteral("other_station"), c.otherStation},
        {QStringLiteral("迟到的应答"), QStringLiteral("late"), c.late},
        {IntoReplyWords, QStringLiteral("sent_into_reply"), c.intoReply},
        {QStringLiteral("未发送"), QStringLiteral("not_sent"), c.notSent}};
    return list;
}

QString Ms1(double ms) {
    return QString::number(ms, 'f', 1);
}

} // namespace

QStringList StatisticsLines(const BusCounts& c) {
    QStringList lines{QStringLiteral("请求　%1").arg(c.requests)};
    for (const Figure& f : FiguresList(c)) {
        lines << QStringLiteral("%1　%2　%3")
                     .arg(f.name)
                     .arg(f.count)
                     .arg(Share(f.count, c.requests));
        if (f.key == QLatin1String("exceptions")) {
            for (const auto& [code, n] : c.exceptions)
                lines << QStringLiteral("　异常 %1 %2　%3　%4")
                             .arg(Hex2(code), ExceptionName(code))
                             .arg(n)
                             .arg(Share(n, c.requests));
        }
    }
    const ResponseFigures r = FiguresOf(c);
    if (r.count == 0) {
        lines << QStringLiteral("响应时间：无");
        return lines;
    }
    lines << QStringLiteral("响应时间：中位 %1 ms，95% %2 ms，最大 %3 ms（%4 次）")
                 .arg(Ms1(r.median), Ms1(r.p95), Ms1(r.max))
                 .arg(r.count);
    const QList<int> bounds = ResponseBuckets();
    QStringList buckets;
    for (qsizetype i = 0; i < r.histogram.size(); ++i) {
        const QString range = i < bounds.size() ? QStringLiteral("<%1 ms").arg(bounds[i])
                                                : QStringLiteral("≥%1 ms").arg(bounds.last());
        buckets << QStringLiteral("%1：%2").arg(range).arg(r.histogram[i]);
    }
    lines << QStringLiteral("分布：") + buckets.join(QStringLiteral("　"));
    return lines;
}

QJsonObject StatisticsJson(const BusCounts& c) {
    QJsonObject o;
    o[QStringLiteral("requests")] = c.requests;
    for (const Figure& f : FiguresList(c))
        o[f.key] = f.count;
    QJsonObject byCode;
    for (const auto& [code, n] : c.exceptions)
        byCode[Hex2(code)] = n;
    o[QStringLiteral("exceptions_by_code")] = byCode;
    // With no response times the three figures are written as 0, so a reader must look at count
    // first.
    const ResponseFigures r = FiguresOf(c);
    QJsonObject times;
    times[QStringLiteral("count")] = r.count;
    times[QStringLiteral("median_ms")] = r.median;
    times[QStringLiteral("p95_ms")] = r.p95;
    times[QStringLiteral("max_ms")] = r.max;
    QJsonArray histogram;
    const QList<int> bounds = ResponseBuckets();
    for (qsizetype i = 0; i < r.histogram.size(); ++i) {
        QJsonObject bucket;
        // The last bucket carries no below_ms, which marks it as unbounded.
        if (i < bounds.size())
            bucket[QStringLiteral("below_ms")] = bounds[i];
        bucket[QStringLiteral("count")] = r.histogram[i];
        histogram.append(bucket);
    }
    times[QStringLiteral("histogram")] = histogram;
    o[QStringLiteral("response")] = times;
    return o;
}

QString StatisticsLine(const BusCounts& c) {
    QStringList parts{QStringLiteral("请求 %1").arg(c.requests)};
    for (const Figure& f : FiguresList(c)) {
        // Figures at zero are left out, except these three, which are shown even then.
        if (f.count == 0 && f.key != QLatin1String("answers") &&
            f.key != QLatin1String("no_answer") && f.key != QLatin1String("crc_errors"))
            continue;
        QString part =
            QStringLiteral("%1 %2（%3）").arg(f.name).arg(f.count).arg(Share(f.count, c.requests));
        if (f.key == QLatin1String("exceptions")) {
            QStringList codes;
            for (const auto& [code, n] : c.exceptions)
                codes << QStringLiteral("%1×%2").arg(Hex2(code)).arg(n);
            part += QStringLiteral("[%1]").arg(codes.join(QLatin1Char(' ')));
        }
        parts << part;
    }
    const ResponseFigures r = FiguresOf(c);
    if (r.count > 0)
        parts << QStringLiteral("响应 中位 %1 / 95% %2 / 最大 %3 ms")
                     .arg(Ms1(r.median), Ms1(r.p95), Ms1(r.max));
    return parts.join(QStringLiteral("　"));
}

} // namespace kt5830
