// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/TrafficImport.h"

#include "history/BusStatistics.h"
#include "history/FileHeader.h"
#include "history/TextFiles.h"
#include "history/TrafficExport.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace kt5830 {

namespace {

// Reads saved traffic logs back into rows and makes statistics reports from them. ReadSavedLogFile
// checks the path and size and hands the open file to ReadSavedLog, which takes one line at a
// time, sets headers, column names and notes aside and gives the rest to ParseRow. A row goes to
// the caller's sink or into log.rows; SavedLogFileReport uses a sink to feed BusStatistics without
// holding the rows. One Clock serves a whole reading and carries the date from row to row, so
// lines must be parsed in file order.
const QString ForeignText = QStringLiteral("不是本工具保存的通信记录");

// "12.3" ms as µs; an empty field is -1.
bool ParseMillis(const QString& text, qint64& us) {
    if (text.isEmpty()) {
        us = -1;
        return true;
    }
    bool ok = false;
    const double ms = text.toDouble(&ok);
    if (!ok || !std::isfinite(ms) || ms < 0 || ms > 1e9)
        return false;
    // Rounded rather than truncated, as a decimal fraction is seldom exact in binary: "12.3" gives
    // 12300.
    us = std::llround(ms * 1000.0);
    return true;
}

// Hex bytes, " …" after those of a piece the log cut short.
bool ParseBytes(QString text, QByteArray& bytes, qsizetype& count) {
    bytes.clear();
    // "01 03 …" gives two bytes and a count of 3, so an export of the row shows the cut again.
    const bool cut = text.endsWith(QStringLiteral(" …"));
    if (cut)
        text.chop(2);
    count = 0;
    // No bytes at all is a valid field, but a cut mark with nothing before it is not.
    if (text.isEmpty())
        return !cut;
    const QStringList parts = text.split(QLatin1Char(' '));
    bytes.reserve(parts.size());
    for (const QString& part : parts) {
        bool ok = false;
        const uint value = part.toUInt(&ok, 16);
        if (!ok || part.size() != 2 || value > 0xFF)
            return false;
        bytes.append(static_cast<char>(value));
    }
    // How many there were is in the row's words; one more marks the cut.
    count = bytes.size() + (cut ? 1 : 0);
    return true;
}

// The digits at text[from, from + count) as a number, or -1.
int Digits(QStringView text, qsizetype from, qsizetype count) {
    // The caller must have checked that the range lies inside text. Ranges here are at most four
    // digits long, so value cannot overflow.
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// Times of day without a date follow each other through midnight.
struct Clock {
    // The date for rows without one: a dated row replaces it, and midnight moves it on.
    QDate day;
    // The last time that parsed, even if the rest of its row was then refused; -1 before the
    // first.
    qint64 lastMs = -1;
    // The minute converted last: the time zone is asked once a minute of the
    // log, not once a row (offsets change on whole minutes).
    QDate minuteDay;
    // Minute of the day, 0 to 1439; -1 matches none, so the first call converts.
    int minute = -1;
    qint64 minuteMs = 0;

    qint64 local(QDate date, int h, int m, int s, int ms) {
        // For 13:45:07.250 the key is minute 825; minuteMs holds 13:45:00 and 7250 ms are added to
        // it.
        if (date != minuteDay || h * 60 + m != minute) {
            minuteDay = date;
            minute = h * 60 + m;
            minuteMs = QDateTime(date, QTime(h, m)).toMSecsSinceEpoch();
        }
        return minuteMs + s * 1000 + ms;
    }

    // "yyyy-MM-dd HH:mm:ss.zzz" or "HH:mm:ss.zzz".
    bool parse(QStringView text, qint64& wallMs) {
        // The length alone picks the form. Once it is 23 or 12, the fixed positions read below lie
        // inside the text.
        const bool dated = text.size() == 23;
        if (!dated && text.size() != 12)
            return false;
        QDate date = day;
        // The time of day starts after the 11 characters of "yyyy-MM-dd ".
        const qsizetype at = dated ? 11 : 0;
        if (dated) {
            if (text[4] != u'-' || text[7] != u'-' || text[10] != u' ')
                return false;
            date = QDate(Digits(text, 0, 4), Digits(text, 5, 2), Digits(text, 8, 2));
            if (!date.isValid())
                return false;
        }
        if (text[at + 2] != u':' || text[at + 5] != u':' || text[at + 8] != u'.')
            return false;
        const int h = Digits(text, at, 2), m = Digits(text, at + 3, 2);
        const int s = Digits(text, at + 6, 2), ms = Digits(text, at + 9, 3);
        // Also refuses the -1 that Digits returns for a part that is not a number.
        if (!QTime::isValid(h, m, s, ms))
            return false;
        wallMs = local(date, h, m, s, ms);
        if (dated) {
            day = date;
        } else if (lastMs >= 0 && wallMs < lastMs - 12LL * 3600 * 1000) {
            // Only a step back of more than 12 hours counts as midnight: 00:00:00.100 after
            // 23:59:59.900 moves the day on, while a row a second earlier than the one before it
            // keeps its day.
            day = day.addDays(1);
            // Converted anew instead of adding 24 hours, since a day on which the clocks change is
            // longer or shorter.
            wallMs = local(day, h, m, s, ms);
        }
        lastMs = wallMs;
        return true;
    }
};

// Fills row from the fields and moves the clock on. On false the row may be partly filled and must
// not be used. The field count is checked first, so the indexes below exist; a row of eight fields
// leaves silenceUs as it was.
bool ParseRow(const QStringList& f, Clock& clock, TrafficRow& row) {
    if (f.size() != TrafficColumnCount && f.size() != OldTrafficColumnCount)
        return false;
    if (!clock.parse(f[0], row.wallMs))
        return false;
    if (!ParseMillis(f[1], row.sinceLastUs))
        return false;
    if (f[2] == QStringLiteral("发送")) {
        row.kind = TrafficPiece::Kind::Sent;
    } else if (f[2] == QStringLiteral("未发送")) {
        row.kind = TrafficPiece::Kind::Sent;
        row.notSent = true;
    } else if (f[2] == QStringLiteral("接收")) {
        row.kind = TrafficPiece::Kind::Received;
    } else {
        return false;
    }
    if (!ParseBytes(f[3], row.bytes, row.byteCount))
        return false;
    row.words = f[4];
    // The fault has no column of its own and is recovered from its mark in the words.
    row.framingFault = row.words.contains(QStringLiteral("（RTU帧错误）"));
    return ParseMillis(f[5], row.firstByteUs) && ParseMillis(f[6], row.lastByteUs) &&
           ParseMillis(f[7], row.longestSilenceUs) &&
           (f.size() == OldTrafficColumnCount || ParseMillis(f[8], row.silenceUs));
}

// The second form is a header line that the CSV writer put in quotes.
bool IsHeader(QStringView line) {
    return line.startsWith(HeaderMark) || line.startsWith(QStringLiteral("\"#"));
}

} // namespace

QStringList SplitCsvLine(QStringView line) {
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == u'"' && i + 1 < line.size() && line[i + 1] == u'"') {
                field += c;
                // Steps over the second quote of the pair, which would otherwise close the field.
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field has no comma after it. Adding it even when empty keeps the column count right
    // for rows whose last time does not apply.
    fields << field;
    return fields;
}

namespace {

// Lines that begin a file and cannot be read as text, before it is taken for
// something else than a log.
constexpr int UnreadableLead = 8;

enum class LineText { Text, NotText, NotUtf8 };

// One line's bytes as text: a line with a zero byte or a byte that is not
// UTF-8 costs only itself.
LineText DecodeLine(QByteArrayView bytes, QStringDecoder& utf8, QString& text) {
    // A zero byte is valid UTF-8, so the decoder would let it through. On this return text still
    // holds the previous line and must not be used.
    if (bytes.contains('\0'))
        return LineText::NotText;
    // Clears the error of an earlier line, so that hasError speaks of this one alone.
    utf8.resetState();
    text = utf8.decode(bytes);
    return utf8.hasError() ? LineText::NotUtf8 : LineText::Text;
}

} // namespace

// Sorts each line in a fixed order: too long, blank, unreadable, header, column names, dropped
// note, row. Until the first row is found, a line that fits none of these refuses the file;
// afterwards it is only counted in skipped.
SavedLogRead ReadSavedLog(QIODevice& in, QDate undatedDay, const SavedLogRowSink& onRow,
                          const SavedLogProgress& progress) {
    SavedLogRead out;
    SavedLog& log = out.log;
    const QStringList columns = TrafficColumns();
    const QStringList oldColumns = columns.first(OldTrafficColumnCount);
    const QStringList columnsCsv{CsvLine(columns), CsvLine(oldColumns)};
    const QStringList columnsText{columns.join(QLatin1Char('\t')),
                                  oldColumns.join(QLatin1Char('\t'))};
    Clock clock;
    // An invalid date could not be turned into times or moved on at midnight.
    clock.day = undatedDay.isValid() ? undatedDay : QDate(1970, 1, 1);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Room for the longest line plus its end, so a longer one shows at once.
    QByteArray buffer(SavedLogLineLimit + 3, Qt::Uninitialized);
    bool anyText = false;
    bool start = true;
    qint64 unreadable = 0; // lines that were no text before the first row
    LineText firstUnreadable = LineText::Text;
    qint64 lineNumber = 0;
    QString text;
    for (;;) {
        // readLine stores at most one byte less than the size given and ends them with a zero.
        const qint64 n = in.readLine(buffer.data(), buffer.size());
        if (n <= 0)
            break;
        QByteArrayView line(buffer.constData(), n);
        const bool whole = line.endsWith('\n');
        // A full buffer without a line end means that the line goes on, unless the file ends just
        // there.
        if (!whole && n == buffer.size() - 1 && !in.atEnd()) {
            if (log.rowCount == 0) {
                out.error =
                    ForeignText + QStringLiteral("（有一行长于%1字节）").arg(SavedLogLineLimit);
                return out;
            }
            // Longer than any row: passed over without being held.
            qint64 more = 0;
            while ((more = in.readLine(buffer.data(), buffer.size())) > 0 &&
                   buffer[more - 1] != '\n') {
            }
            ++log.skipped;
            continue;
        }
        if (whole)
            line.chop(1);
        // CSV lines end in CRLF, text lines in LF; both come out bare.
        if (line.endsWith('\r'))
            line.chop(1);
        // A byte order mark counts only at the very start; left in place, it would hide the mark
        // of a first header line.
        if (start && line.startsWith(Utf8Bom))
            line = line.sliced(3);
        start = false;
        // Asked once in 4096 lines. On a cancel, rows read so far have already gone to onRow or
        // log.rows.
        if (++lineNumber % 4096 == 0 && progress && !progress(in.pos())) {
            out.error = QStringLiteral("已取消");
            return out;
        }
        // Blank lines are not counted as skipped, and a file of nothing else is reported as empty.
        if (line.trimmed().isEmpty())
            continue;
        anyText = true;
        const LineText decoded = DecodeLine(line, utf8, text);
        if (decoded != LineText::Text) {
            // A damaged header line still shows its mark, so it goes to skipped and does not count
            // towards refusing the file.
            if (log.rowCount == 0 && !line.startsWith('#') && !line.startsWith("\"#")) {
                if (unreadable++ == 0)
                    firstUnreadable = decoded;
                // Leaves the loop with rowCount at 0 and unreadable above 0, which picks the error
                // after it.
                if (unreadable >= UnreadableLead)
                    break;
                continue;
            }
            ++log.skipped;
            continue;
        }
        QStringView view(text);
        if (IsHeader(view)) {
            // A quoted header is unquoted first, so "# a, b" in quotes becomes a, b with its comma
            // kept.
            QString h = view.startsWith(u'"') ? SplitCsvLine(view).value(0) : text;
            log.header << h.mid(1).trimmed();
            continue;
        }
        if (columnsCsv.contains(view)) {
            // From here on lines are split at commas instead of tabs.
            log.csv = true;
            continue;
        }
        if (columnsText.contains(view))
            continue;
        // The note may be quoted or not, depending on how the CSV was written.
        const QString note = view.startsWith(u'"') ? SplitCsvLine(view).value(0) : text;
        if (note.startsWith(QStringLiteral("（最早的")) &&
            note.endsWith(QStringLiteral("行已丢弃）")))
            continue;
        TrafficRow row;
        bool parsed =
            ParseRow(log.csv ? SplitCsvLine(view) : text.split(QLatin1Char('\t')), clock, row);
        if (!parsed && !log.csv && view.contains(u',')) {
            // A CSV log whose column line was damaged.
            parsed = ParseRow(SplitCsvLine(view), clock, row);
            // Once one row parses this way, later lines are split as CSV at once; a failure leaves
            // the flag false.
            log.csv = parsed;
        }
        if (!parsed) {
            if (log.rowCount == 0) {
                out.error = ForeignText;
                return out;
            }
            ++log.skipped;
            continue;
        }
        // With three unreadable lines before the first row, skipped becomes 3 and the file is
        // accepted.
        if (log.rowCount == 0) {
            log.earliestMs = log.latestMs = row.wallMs;
            // The unreadable lines before it were damage in a log after all.
            log.skipped += unreadable;
            unreadable = 0;
        }
        // The range from the earliest row to the latest, whichever way the file runs.
        log.earliestMs = std::min(log.earliestMs, row.wallMs);
        log.latestMs = std::max(log.latestMs, row.wallMs);
        // Counted apart from log.rows, which stays empty when a sink takes the rows. The row's
        // time has been used by now, as the row is moved away next.
        ++log.rowCount;
        if (onRow)
            onRow(std::move(row));
        else
            log.rows.append(std::move(row));
    }
    // The order matters: rowCount is 0 in all three cases, so the more particular reasons are
    // tested first. The last is left for files with only headers, column names or notes.
    if (!anyText) {
        out.error = QStringLiteral("文件是空的，没有通信记录");
    } else if (log.rowCount == 0 && unreadable > 0) {
        out.error = ForeignText + (firstUnreadable == LineText::NotText
                                       ? QStringLiteral("（不是文本文件）")
                                       : QStringLiteral("（不是 UTF-8 文本）"));
    } else if (log.rowCount == 0) {
        out.error = QStringLiteral("文件中没有通信记录行");
    }
    return out;
}

// Passes no sink, so the rows are kept in log.rows.
SavedLogRead ReadSavedLog(const QByteArray& bytes, QDate undatedDay) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return ReadSavedLog(buffer, undatedDay);
}

SavedLogRead ReadSavedLogFile(const QString& path, const SavedLogRowSink& onRow,
                              const SavedLogProgress& progress) {
    QFile file(path);
    SavedLogRead read;
    // Asked before opening, so that a folder or a missing file gets its own message.
    if (const FileKind kind = KindOf(FilePath(path)); kind == FileKind::Folder) {
        read.error = QStringLiteral("无法打开文件 %1：它是一个文件夹").arg(path);
    } else if (kind == FileKind::Missing) {
        read.error = QStringLiteral("无法打开文件 %1：文件不存在").arg(path);
    } else if (!file.open(QIODevice::ReadOnly)) {
        // errno is read right after the failed open, before another call can change it.
        read.error = QStringLiteral("无法打开文件 %1：%2").arg(path, FileDeviceReason(file, errno));
    } else if (file.size() > SavedLogLimit) {
        read.error = QStringLiteral("%1：文件太大（超过%2 MB），不是本工具保存的通信记录")
                         .arg(path)
                         .arg(SavedLogLimit / (1024 * 1024));
    } else {
        read = ReadSavedLog(file, QFileInfo(file).lastModified().date(), onRow, progress);
        // Both values go into one arg call, so a path that contains "%2" is not filled in as a
        // placeholder.
        if (!read.error.isEmpty())
            read.error = QStringLiteral("%1：%2").arg(path, read.error);
    }
    return read;
}

SavedLogRead SavedLogFileReport(const QString& path, bool json, QString& report) {
    BusStatistics statistics;
    const SavedLogRead read =
        ReadSavedLogFile(path, [&statistics](TrafficRow&& row) { statistics.add(row); });
    // On an error report keeps what the caller had in it.
    if (read.error.isEmpty())
        report = SavedLogReport(read.log, statistics, json);
    return read;
}

// Counts from log.rows, so it suits a log read without a sink; otherwise the statistics would be
// empty although rowCount is not.
QString SavedLogReport(const SavedLog& log, bool json) {
    BusStatistics statistics;
    for (const TrafficRow& row : log.rows)
        statistics.add(row);
    return SavedLogReport(log, statistics, json);
}

QString SavedLogReport(const SavedLog& log, const BusStatistics& statistics, bool json) {
    // The minute is counted back from the log's last row and not from the present time.
    const BusCounts minute = statistics.lastMinute(statistics.lastRowMs());
    if (json) {
        QJsonObject o;
        o[QStringLiteral("header")] = QJsonArray::fromStringList(log.header);
        o[QStringLiteral("rows")] = log.rowCount;
        o[QStringLiteral("skipped_lines")] = log.skipped;
        // A reading without an error has at least one row, so these times are set and not the
        // initial 0.
        o[QStringLiteral("first_row")] = LocalTimeText(log.earliestMs);
        o[QStringLiteral("last_row")] = LocalTimeText(log.latestMs);
        o[QStringLiteral("whole")] = StatisticsJson(statistics.total());
        o[QStringLiteral("last_minute")] = StatisticsJson(minute);
        o[QStringLiteral("last_fault")] = statistics.lastFault();
        return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented));
    }
    QStringList lines = log.header;
    lines << QStringLiteral("%1 行，%2 至 %3")
                 .arg(log.rowCount)
                 .arg(LocalTimeText(log.earliestMs), LocalTimeText(log.latestMs));
    if (log.skipped > 0)
        lines << QStringLiteral("%1 行不是通信记录，已略过").arg(log.skipped);
    lines << QString() << QStringLiteral("全程：") << StatisticsLines(statistics.total());
    lines << QString() << QStringLiteral("最后 1 分钟：") << StatisticsLines(minute);
    if (!statistics.lastFault().isEmpty())
        lines << QString() << QStringLiteral("上一故障：") + statistics.lastFault();
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace kt5830
