// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ReportFile.h"

#include "history/TextFiles.h"

#include <QThread>

#include <cstdio>

namespace kt5830 {

namespace {

// What a record may take at most: the room tried for before the first unit.
constexpr qsizetype TrialBytes = 4096;
// A pipe whose reader is behind is given this long to take a record.
constexpr int StreamPatienceMs = 2000;

} // namespace

bool ReportFile::open(const FilePath& path, const QStringList& header, bool byteOrderMark) {
    path_ = path;
    error_.clear();
    records_ = 0;
    const bool made = KindOf(path) == FileKind::Missing;
    if (!openAndTry(path, header, byteOrderMark)) {
        // A report that never took a record is not left behind empty.
        if (made && KindOf(path) == FileKind::Regular)
            std::remove(path.native.constData());
        return false;
    }
    return true;
}

bool ReportFile::openAndTry(const FilePath& path, const QStringList& header, bool byteOrderMark) {
    if (!sink_.open(path, FileSink::Mode::Append)) {
        error_ = QStringLiteral("无法写入报告 %1：%2").arg(path.shown, sink_.reason());
        return false;
    }
    if (!sink_.isStream() && sink_.size() == 0) {
        QByteArray start = byteOrderMark ? QByteArray(Utf8Bom) : QByteArray();
        for (const QString& line : header)
            start += line.toUtf8() + '\n';
        if (!start.isEmpty() && !writeWhole(start))
            return false;
    } else if (sink_.isStream() && byteOrderMark) {
        QByteArray start(Utf8Bom);
        for (const QString& line : header)
            start += line.toUtf8() + '\n';
        if (!writeWhole(start))
            return false;
    }
    if (sink_.isStream())
        return true;
    // Room for a record, tried now and given back, so that a full disk is
    // found out before a unit is touched.
    const qint64 end = sink_.currentSize();
    const QByteArray trial(TrialBytes, ' ');
    if (!writeWhole(trial))
        return false;
    if (!sink_.truncate(end)) {
        error_ = QStringLiteral("无法写入报告 %1：无法截短文件").arg(path.shown);
        sink_.close();
        return false;
    }
    return true;
}

bool ReportFile::append(const QString& line) {
    if (!sink_.isOpen()) {
        if (error_.isEmpty())
            error_ = QStringLiteral("报告 %1 没有打开").arg(path_.shown);
        return false;
    }
    if (!writeWhole(line.toUtf8() + '\n'))
        return false;
    ++records_;
    return true;
}

// One write for the whole record; what a short write left is cut off again.
bool ReportFile::writeWhole(const QByteArray& bytes) {
    const qint64 start = sink_.currentSize();
    qsizetype done = 0;
    int waitedMs = 0;
    while (done < bytes.size()) {
        const qsizetype n = sink_.write(QByteArrayView(bytes).sliced(done));
        if (n == 0 && sink_.isStream() && waitedMs < StreamPatienceMs) {
            QThread::msleep(10);
            waitedMs += 10;
            continue;
        }
        if (n <= 0) {
            const QString reason = n == 0 ? QStringLiteral("读取方一直没有读取") : sink_.reason();
            QString where;
            if (done > 0 && start >= 0) {
                where = sink_.truncate(start)
                            ? QStringLiteral("，写了一半的这一行已截去，文件停在第%1条记录之后")
                                  .arg(records_)
                            : QStringLiteral("，这一行只写入了一部分（无法截去）");
            } else if (done > 0) {
                where = QStringLiteral("，这一行只写入了一部分");
            }
            error_ = QStringLiteral("写入报告 %1 失败：%2%3").arg(path_.shown, reason, where);
            sink_.close();
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace kt5830
