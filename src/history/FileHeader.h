// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace kt5830 {

// Where a file the tool writes comes from: the lines it begins with, so a
// file handed on says which program, which port and line and since when.
struct FileOrigin {
    QString program; // "kt5830-tool 1.0.0"
    QString port;    // "COM1"
    QString line;    // "9600,N,8,1"
    qint64 startMs = 0;
};

// Header lines begin with this; a reader skips them.
inline constexpr char16_t HeaderMark = u'#';

// "# kt5830-tool 1.0.0 通信记录", "# 端口：COM1 9600,N,8,1",
// "# 开始：2026-12-31 12:16:30 +08:00"; what names the file's content.
QStringList HeaderLines(const FileOrigin& origin, const QString& what);
// The mark between two runs appended to one file, then the new run's header.
QStringList RunMarkLines(const FileOrigin& origin, const QString& what);

// Local time as spreadsheets read a date and time: "2026-12-31 12:16:30.710".
QString LocalTimeText(qint64 wallMs);
// The local offset from UTC at that time: "+08:00", "-05:30", "+00:00".
QString UtcOffsetText(qint64 wallMs);

// The name a save dialog proposes: "通信记录-20261231-1221.csv".
QString ProposedFileName(const QString& stem, const QString& extension, qint64 wallMs);
// path with ".extension" added unless it ends in it already (any case).
QString WithExtension(const QString& path, const QString& extension);

} // namespace kt5830
