// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "history/LineDescriber.h"

#include <QByteArray>
#include <QDate>
#include <QIODevice>
#include <QList>
#include <QStringList>

#include <functional>

namespace kt5830 {

class BusStatistics;

// A traffic log this tool saved, read again: as text (tab-separated) or CSV,
// with or without the header lines and the date in the time column.
struct SavedLog {
    QStringList header;     // the header lines, without their mark
    QList<TrafficRow> rows; // in the file's order, unless handed on as read
    qint64 rowCount = 0;    // rows read
    qint64 earliestMs = 0;  // the earliest and the latest row's time
    qint64 latestMs = 0;
    qint64 skipped = 0; // lines that were no row (a cut, damaged or edited file)
    bool csv = false;
};

struct SavedLogRead {
    SavedLog log;
    QString error; // empty: read; else why the file was refused
};

// The longest line a row of ours can make: the bytes of the longest frame in
// hex with the words and times around them, with room to spare. A longer
// line is no row, and is passed over without being held.
inline constexpr qsizetype SavedLogLineLimit = 16 * 1024;

// The largest file read: what a week of `--log` at 50 ms makes, a request
// and its answer each poll at about 260 bytes a row.
inline constexpr qint64 SavedLogLimit = 7LL * 24 * 3600 * 1000 / 50 * 2 * 260;

// Takes each row as it is read, instead of log.rows keeping it.
using SavedLogRowSink = std::function<void(TrafficRow&&)>;
// Told how many bytes were read now and then; false cancels the reading.
using SavedLogProgress = std::function<bool(qint64 bytesRead)>;

// Reads a saved log line by line. Rows whose time carries no date (files
// from before the date was written) take undatedDay, and the day after once
// the time of day runs backwards (past midnight). A file that is empty, or
// whose first line that is neither a header nor damaged is no row of ours, is
// refused, as is one that begins with lines that are not text. Later lines
// that are no row (not UTF-8, cut, edited, too long) cost only themselves and
// are counted in skipped. A cancelled reading's error is "已取消".
SavedLogRead ReadSavedLog(QIODevice& in, QDate undatedDay, const SavedLogRowSink& onRow = {},
                          const SavedLogProgress& progress = {});
SavedLogRead ReadSavedLog(const QByteArray& bytes, QDate undatedDay);
// Reads the file at path as a saved log; undated rows take the day it was
// last written. The error names the file.
SavedLogRead ReadSavedLogFile(const QString& path, const SavedLogRowSink& onRow = {},
                              const SavedLogProgress& progress = {});

// The fields of one CSV line (quotes doubled inside quoted fields).
QStringList SplitCsvLine(QStringView line);

// The statistics of a saved log (the whole file, and its last minute) as
// text or JSON, as `--stats FILE` prints them.
QString SavedLogReport(const SavedLog& log, bool json);
QString SavedLogReport(const SavedLog& log, const BusStatistics& statistics, bool json);
// The same for the file at path, read without keeping its rows; report is
// set when the read has no error.
SavedLogRead SavedLogFileReport(const QString& path, bool json, QString& report);

} // namespace kt5830
