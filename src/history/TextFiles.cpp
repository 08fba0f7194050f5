// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/TextFiles.h"

#include <QCoreApplication>
#include <QSaveFile>

#include <cerrno>

namespace kt5830 {

// Quotes CSV fields, appends lines to a file or stream, and saves whole byte arrays. AppendFile
// sends each line through write(): a regular file takes it whole or is closed, while a stream may
// leave a rest in the backlog, which drain() sends on when the sink is writable again. SaveJob
// replaces a regular file through QSaveFile and writes anything else in place, going on in
// writeMore() as the reader takes more. Failures close the sink and leave their reason in error_.
QString CsvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString CsvLine(const QStringList& fields) {
    QStringList out;
    out.reserve(fields.size());
    for (const QString& f : fields)
        out << CsvField(f);
    return out.join(QLatin1Char(','));
}

bool AppendFile::open(const FilePath& path, const QStringList& header, const QStringList& resumed) {
    // Comes first, so that the old stream is offered its own backlog before the path and counters
    // change.
    close();
    error_.clear();
    path_ = path;
    lines_ = dropped_ = dropping_ = 0;
    if (!sink_.open(path, FileSink::Mode::Append)) {
        error_ = QStringLiteral("无法写入文件 %1：%2").arg(path.shown, sink_.reason());
        return false;
    }
    // A stream has no earlier content to go by, so it gets the header each time it is opened.
    const bool appending = !sink_.isStream() && sink_.size() > 0;
    if (appending && resumed.isEmpty())
        return true;
    // The byte order mark belongs only at the very start of the text, so a resumed file gets none.
    QByteArray start = appending ? QByteArray() : QByteArray(Utf8Bom);
    for (const QString& line : appending ? resumed : header)
        start += line.toUtf8() + lineEnd_;
    // close() emptied the backlog, so write() cannot drop the header here: it is either written,
    // perhaps partly into the backlog, or failed.
    if (start.isEmpty() || write(start) == Outcome::Written)
        return true;
    error_ = QStringLiteral("无法写入文件 %1：%2").arg(path.shown, sink_.reason());
    return false;
}

void AppendFile::close() {
    // A reader that is behind gets what it can take now; nothing waits for it.
    if (!backlog_.isEmpty() && sink_.isOpen())
        sink_.write(backlog_);
    backlog_.clear();
    sink_.close();
}

bool AppendFile::append(const QString& line) {
    if (!isOpen())
        return false;
    switch (write(line.toUtf8() + lineEnd_)) {
    case Outcome::Written:
        ++lines_;
        return true;
    case Outcome::Dropped:
        ++dropped_;
        // Only the first drop of a spell is announced; drain() sets dropping_ back to 0 when the
        // reader has caught up. A dropped line is no failure, so the caller still gets true.
        if (dropping_++ == 0 && notice_)
            notice_(QStringLiteral("%1 的读取方跟不上：从本次第%2行起丢弃行，直到它再读为止。")
                        .arg(path_.shown)
                        .arg(lines_ + 1));
        return true;
    case Outcome::Failed:
        break;
    }
    // fail() has already closed the sink and set error_, so isOpen() is false by the time the
    // callback runs.
    if (failed_)
        failed_(error_);
    return false;
}

AppendFile::Outcome AppendFile::write(const QByteArray& bytes) {
    if (!sink_.isStream())
        return writeWhole(bytes) ? Outcome::Written : Outcome::Failed;
    // While a backlog waits, new lines must queue behind it; written directly they would land in
    // the middle of an unfinished line.
    if (!backlog_.isEmpty()) {
        // The whole line fits or is dropped, so the stream never carries part of one: with 4000
        // bytes held, a line of 96 bytes is kept and one of 97 is dropped.
        if (backlog_.size() + bytes.size() > StreamBacklog)
            return Outcome::Dropped;
        backlog_ += bytes;
        return Outcome::Written;
    }
    const qsizetype n = sink_.write(bytes);
    if (n < 0) {
        fail(-1);
        return Outcome::Failed;
    }
    // A count of 0 is no error here: the whole line then becomes the backlog. The callback is
    // requested only as the backlog starts, and drain() renews it while anything is left.
    if (n < bytes.size()) {
        backlog_ = bytes.sliced(n);
        sink_.whenWritable([this] { drain(); });
    }
    return Outcome::Written;
}

// One write for the whole line; what a short write left is cut off again.
bool AppendFile::writeWhole(const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const qsizetype n = sink_.write(QByteArrayView(bytes).sliced(done));
        // Unlike on a stream, 0 counts as a failure here, which also keeps the loop from running
        // forever.
        if (n <= 0) {
            fail(done);
            return false;
        }
        done += n;
    }
    return true;
}

void AppendFile::drain() {
    const qsizetype n = sink_.write(backlog_);
    if (n < 0) {
        fail(-1);
        // No append() is waiting for a result here, so the callback is the only way this failure
        // is announced.
        if (failed_)
            failed_(error_);
        return;
    }
    backlog_.remove(0, n);
    if (!backlog_.isEmpty()) {
        sink_.whenWritable([this] { drain(); });
        return;
    }
    if (dropping_ > 0 && notice_)
        notice_(QStringLiteral("%1 的读取方又跟上了：其间丢弃了%2行。")
                    .arg(path_.shown)
                    .arg(dropping_));
    // Ends the spell, so the next drop is announced anew; dropped_ keeps the total since open().
    dropping_ = 0;
}

// Closes the file after a failed write, of which `written` bytes went in
// (-1: a stream, where nothing can be taken back), and says where it stopped.
void AppendFile::fail(qsizetype written) {
    // Taken before the sink is truncated and closed below.
    const QString reason = sink_.reason();
    if (written < 0) {
        error_ = QStringLiteral("写入 %1 失败：%2。本次写入的%3行完好，之后的行不再写入。")
                     .arg(path_.shown, reason)
                     .arg(lines_);
    } else {
        qint64 size = sink_.currentSize();
        // If 15 bytes of a line went into a file of 100, the size is now 115 and the file is cut
        // back to 100. With nothing written there is nothing to cut, and the last line counts as
        // whole.
        const bool cut = written == 0 || (size >= written && sink_.truncate(size - written));
        if (cut && written > 0)
            size -= written;
        error_ = QStringLiteral("写入文件 %1 失败：%2。文件停在本次写入的第%3行之后（%4字节）%5，"
                                "之后的行不再写入。")
                     .arg(path_.shown, reason)
                     .arg(lines_)
                     .arg(size)
                     .arg(cut ? QStringLiteral("，最后一行完整")
                              : QStringLiteral("，最后一行只写了一部分"));
    }
    // Emptied so that a later close() has nothing left to send.
    backlog_.clear();
    sink_.close();
}

// A regular file is saved entirely within the constructor, so done() is emitted before anyone can
// connect to it. Callers must check finished() first and connect only when it is false.
SaveJob::SaveJob(const FilePath& path, QByteArray bytes, QObject* parent)
    : QObject(parent), path_(path), bytes_(std::move(bytes)) {
    const FileKind kind = KindOf(path_);
    if (kind != FileKind::Missing && kind != FileKind::Regular) {
        // A FIFO or a device is written into: the safe save writes a new file
        // beside the target and renames it over, which would replace it.
        if (!sink_.open(path_, FileSink::Mode::InPlace)) {
            finish(QStringLiteral("无法写入文件 %1：%2").arg(path_.shown, sink_.reason()));
            return;
        }
        writeMore();
        return;
    }
    QSaveFile file(path_.shown);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        finish(
            QStringLiteral("无法写入文件 %1：%2").arg(path_.shown, FileDeviceReason(file, errno)));
        return;
    }
    // After a short write the next one tells why.
    qint64 done = 0;
    int error = 0;
    while (done < bytes_.size()) {
        // Cleared so that a value left by an earlier call is not taken for this write's reason.
        errno = 0;
        const qint64 n = file.write(bytes_.constData() + done, bytes_.size() - done);
        error = errno;
        if (n <= 0)
            break;
        done += n;
    }
    // The target is replaced only by commit(); leaving before it, or a failure in it, keeps the
    // old content.
    if (done < bytes_.size() || !file.commit()) {
        // With every byte written the failure is commit()'s, so its errno is taken; otherwise the
        // failed write's stays.
        if (done == bytes_.size())
            error = errno;
        finish(QStringLiteral("写入文件 %1 失败：%2。它原来的内容没有改动。")
                   .arg(path_.shown, FileDeviceReason(file, error)));
        return;
    }
    finish(QString());
}

SaveJob::~SaveJob() = default;

void SaveJob::writeMore() {
    while (written_ < bytes_.size()) {
        const qsizetype n = sink_.write(QByteArrayView(bytes_).sliced(written_));
        if (n < 0 && written_ == 0) {
            finish(QStringLiteral("无法写入文件 %1：%2").arg(path_.shown, sink_.reason()));
            return;
        }
        if (n < 0) {
            finish(QStringLiteral("写入 %1 失败：%2。只写入了%3字节，共%4字节。")
                       .arg(path_.shown, sink_.reason())
                       .arg(written_)
                       .arg(bytes_.size()));
            return;
        }
        // The reader can take nothing now. written_ keeps the place, and the callback resumes from
        // there.
        if (n == 0) {
            sink_.whenWritable([this] { writeMore(); });
            return;
        }
        written_ += n;
    }
    finish(QString());
}

// The state is complete before done() is emitted, so a slot can read error() at once. The callers
// return right after this call and touch no member again.
void SaveJob::finish(const QString& error) {
    sink_.close();
    bytes_.clear();
    finished_ = true;
    error_ = error;
    emit done();
}

QByteArray TextFileBytes(const QString& text) {
    return QByteArray(Utf8Bom) + text.toUtf8();
}

QString SaveText(const FilePath& path, const QString& text) {
    // The application as parent deletes a job that is still running when it is itself destroyed.
    auto* job = new SaveJob(path, TextFileBytes(text), QCoreApplication::instance());
    // Here done() has already been emitted, so a connection would never fire and the job is
    // deleted directly.
    if (job->finished()) {
        const QString error = job->error();
        delete job;
        return error;
    }
    // From here the job deletes itself when done. The empty string returned then means only that
    // nothing has failed so far; a later failure does not reach the caller.
    QObject::connect(job, &SaveJob::done, job, &QObject::deleteLater);
    return QString();
}

} // namespace kt5830
