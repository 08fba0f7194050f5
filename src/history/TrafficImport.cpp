// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/TrafficImport.h"

#include "history/BusStatistics.h"
#include "history/FileHeader.h"
#include "history/TextFiles.h"
#include "history/TrafficExport.h"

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
    us = std::llround(ms * 1000.0);
    return true;
}

// Hex bytes, " …" after those of a piece the log cut short.
bool ParseBytes(QString text, QByteArray& bytes, qsizetype& count) {
    bytes.clear();
    const bool cut = text.endsWith(QStringLiteral(" …"));
    if (cut)
        text.chop(2);
    count = 0;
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

// Times of day without a date follow each other through midnight.
struct Clock {
    QDate day;
    qint64 lastMs = -1;

    bool parse(const QString& text, qint64& wallMs) {
        QDateTime at = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        if (at.isValid()) {
            wallMs = at.toMSecsSinceEpoch();
            day = at.date();
            lastMs = wallMs;
            return true;
        }
        const QTime time = QTime::fromString(text, QStringLiteral("HH:mm:ss.zzz"));
        if (!time.isValid())
            return false;
        at = QDateTime(day, time);
        if (lastMs >= 0 && at.toMSecsSinceEpoch() < lastMs - 12LL * 3600 * 1000) {
            day = day.addDays(1);
            at = QDateTime(day, time);
        }
        wallMs = at.toMSecsSinceEpoch();
        lastMs = wallMs;
        return true;
    }
};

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
    row.framingFault = row.words.contains(QStringLiteral("（RTU帧错误）"));
    return ParseMillis(f[5], row.firstByteUs) && ParseMillis(f[6], row.lastByteUs) &&
           ParseMillis(f[7], row.longestSilenceUs) &&
           (f.size() == OldTrafficColumnCount || ParseMillis(f[8], row.silenceUs));
}

// The bytes at the end of text that begin a UTF-8 character and stop short
// of its end (0 when the last character is whole).
qsizetype CutCharacterBytes(QByteArrayView text) {
    for (qsizetype back = 1; back <= std::min<qsizetype>(3, text.size()); ++back) {
        const auto byte = static_cast<quint8>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: its lead is further back
        const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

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
    fields << field;
    return fields;
}

SavedLogRead ReadSavedLog(const QByteArray& bytes, QDate undatedDay) {
    SavedLogRead out;
    QByteArrayView view(bytes);
    if (view.startsWith(Utf8Bom))
        view = view.sliced(3);
    if (view.trimmed().isEmpty()) {
        out.error = QStringLiteral("文件是空的，没有通信记录");
        return out;
    }
    if (bytes.size() > SavedLogLimit) {
        out.error = QStringLiteral("文件太大（超过%1 MB），不是本工具保存的通信记录")
                        .arg(SavedLogLimit / (1024 * 1024));
        return out;
    }
    if (view.contains('\0')) {
        out.error = ForeignText + QStringLiteral("（不是文本文件）");
        return out;
    }
    // A file cut inside a character still gives the lines before the cut.
    view = view.first(view.size() - CutCharacterBytes(view));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(view);
    if (utf8.hasError()) {
        out.error = ForeignText + QStringLiteral("（不是 UTF-8 文本）");
        return out;
    }
    const QStringList columns = TrafficColumns();
    const QStringList oldColumns = columns.first(OldTrafficColumnCount);
    const QStringList columnsCsv{CsvLine(columns), CsvLine(oldColumns)};
    const QStringList columnsText{columns.join(QLatin1Char('\t')),
                                  oldColumns.join(QLatin1Char('\t'))};
    SavedLog& log = out.log;
    Clock clock{undatedDay.isValid() ? undatedDay : QDate(1970, 1, 1)};
    bool first = true;
    for (QStringView line : QStringView(text).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        if (IsHeader(line)) {
            QString h = line.startsWith(u'"') ? SplitCsvLine(line).value(0) : line.toString();
            log.header << h.mid(1).trimmed();
            continue;
        }
        if (columnsCsv.contains(line)) {
            log.csv = true;
            continue;
        }
        if (columnsText.contains(line))
            continue;
        const QString note = line.startsWith(u'"') ? SplitCsvLine(line).value(0) : line.toString();
        if (note.startsWith(QStringLiteral("（最早的")) &&
            note.endsWith(QStringLiteral("行已丢弃）")))
            continue;
        TrafficRow row;
        const QStringList fields =
            log.csv ? SplitCsvLine(line) : line.toString().split(QLatin1Char('\t'));
        if (ParseRow(fields, clock, row)) {
            log.rows.append(std::move(row));
        } else if (first) {
            out.error = ForeignText;
            return out;
        } else {
            ++log.skipped;
        }
        first = false;
    }
    if (log.rows.isEmpty()) {
        out.error = QStringLiteral("文件中没有通信记录行");
        return out;
    }
    return out;
}

SavedLogRead ReadSavedLogFile(const QString& path) {
    QFile file(path);
    SavedLogRead read;
    if (const FileKind kind = KindOf(FilePath(path)); kind == FileKind::Folder) {
        read.error = QStringLiteral("无法打开文件 %1：它是一个文件夹").arg(path);
    } else if (kind == FileKind::Missing) {
        read.error = QStringLiteral("无法打开文件 %1：文件不存在").arg(path);
    } else if (!file.open(QIODevice::ReadOnly)) {
        read.error = QStringLiteral("无法打开文件 %1：%2").arg(path, FileDeviceReason(file, errno));
    } else if (file.size() > SavedLogLimit) {
        read.error = QStringLiteral("%1：文件太大，不是本工具保存的通信记录").arg(path);
    } else {
        read = ReadSavedLog(file.read(SavedLogLimit + 1), QFileInfo(file).lastModified().date());
        if (!read.error.isEmpty())
            read.error = QStringLiteral("%1：%2").arg(path, read.error);
    }
    return read;
}

QString SavedLogReport(const SavedLog& log, bool json) {
    BusStatistics statistics;
    for (const TrafficRow& row : log.rows)
        statistics.add(row);
    const BusCounts minute = statistics.lastMinute(statistics.lastRowMs());
    // The range from the earliest row to the latest, whichever way the file runs.
    const auto [earliest, latest] = std::minmax_element(
        log.rows.cbegin(), log.rows.cend(),
        [](const TrafficRow& a, const TrafficRow& b) { return a.wallMs < b.wallMs; });
    if (json) {
        QJsonObject o;
        o[QStringLiteral("header")] = QJsonArray::fromStringList(log.header);
        o[QStringLiteral("rows")] = log.rows.size();
        o[QStringLiteral("skipped_lines")] = log.skipped;
        o[QStringLiteral("first_row")] = LocalTimeText(earliest->wallMs);
        o[QStringLiteral("last_row")] = LocalTimeText(latest->wallMs);
        o[QStringLiteral("whole")] = StatisticsJson(statistics.total());
        o[QStringLiteral("last_minute")] = StatisticsJson(minute);
        o[QStringLiteral("last_fault")] = statistics.lastFault();
        return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented));
    }
    QStringList lines = log.header;
    lines << QStringLiteral("%1 行，%2 至 %3")
                 .arg(log.rows.size())
                 .arg(LocalTimeText(earliest->wallMs), LocalTimeText(latest->wallMs));
    if (log.skipped > 0)
        lines << QStringLiteral("%1 行不是通信记录，已略过").arg(log.skipped);
    lines << QString() << QStringLiteral("全程：") << StatisticsLines(statistics.total());
    lines << QString() << QStringLiteral("最后 1 分钟：") << StatisticsLines(minute);
    if (!statistics.lastFault().isEmpty())
        lines << QString() << QStringLiteral("上一故障：") + statistics.lastFault();
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace kt5830
