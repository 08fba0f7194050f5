// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "history/LineDescriber.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QStringList>

namespace kt5830 {

// A traffic log this tool saved, read again: as text (tab-separated) or CSV,
// with or without the header lines and the date in the time column.
struct SavedLog {
    QStringList header;     // the header lines, without their mark
    QList<TrafficRow> rows; // in the file's order
    qint64 skipped = 0;     // lines that were no row (a cut or edited file)
    bool csv = false;
};

struct SavedLogRead {
    SavedLog log;
    QString error; // empty: read; else why the file was refused
};

// The largest file read.
inline constexpr qint64 SavedLogLimit = 256LL * 1024 * 1024;

// Reads bytes as a saved log. Rows whose time carries no date (files from
// before the date was written) take undatedDay, and the day after once the
// time of day runs backwards (past midnight). A file that is empty, not
// text, or whose first line that is not a header is no row of ours is
// refused; later lines that are no row are counted in skipped.
SavedLogRead ReadSavedLog(const QByteArray& bytes, QDate undatedDay);
// Reads the file at path as a saved log; undated rows take the day it was
// last written. The error names the file.
SavedLogRead ReadSavedLogFile(const QString& path);

// The fields of one CSV line (quotes doubled inside quoted fields).
QStringList SplitCsvLine(QStringView line);

// The statistics of a saved log (the whole file, and its last minute) as
// text or JSON, as `--stats FILE` prints them.
QString SavedLogReport(const SavedLog& log, bool json);

} // namespace kt5830
