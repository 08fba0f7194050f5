// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "history/FileSink.h"

#include <QString>
#include <QStringList>

namespace kt5830 {

// A report of provision: opened and tried before the first unit, each
// record one whole line handed to the system in one write; a record the
// file took only in part is cut off again, so the file ends at a whole line.
class ReportFile {
public:
    // CSV: a new or empty file gets the byte order mark and the header.
    // JSON lines: no mark, no header. false: error() says why.
    bool open(const FilePath& path, const QStringList& header, bool byteOrderMark);
    // false: the record is not in the file (error()); the file is closed.
    bool append(const QString& line);
    bool isOpen() const { return sink_.isOpen(); }
    QString error() const { return error_; }

private:
    bool openAndTry(const FilePath& path, const QStringList& header, bool byteOrderMark);
    bool writeWhole(const QByteArray& bytes);

    FileSink sink_;
    FilePath path_;
    QString error_;
    qint64 records_ = 0;
};

} // namespace kt5830
