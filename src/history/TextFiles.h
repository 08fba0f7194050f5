// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "history/FileSink.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace kt5830 {

// Text files the history writes are UTF-8 and begin with a byte order mark,
// so spreadsheet programs on Windows read the Chinese header.
inline constexpr char Utf8Bom[] = "\xEF\xBB\xBF";

// One CSV field: quoted when it holds a comma, a quote or a line break.
QString CsvField(const QString& text);
QString CsvLine(const QStringList& fields);

// A file that lines are appended to as they happen, each line handed to the
// system as one write so a crash or an unplug loses nothing written, and
// nothing ever waits for it:
// - a regular file that stops taking a line (disk full, file size limit) is
//   cut back to the end of its last whole line;
// - a pipe or terminal whose reader is behind keeps what it cannot take in
//   a small backlog and drops whole lines beyond it, counted.
// The first failure closes the file and is told once, through onFailure (and
// by the append() that met it, if any); error() keeps it. Dropping lines is
// told through onNotice when it starts, and with the count when the reader
// has caught up again.
class AppendFile {
public:
    // What a pipe may hold back beyond what the system holds for it.
    static constexpr qsizetype StreamBacklog = 4096;

    AppendFile() = default;
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Opens path for appending; a new or empty file, or a pipe, gets the byte
    // order mark and the header lines, a file that holds lines already gets
    // the resumed lines (a mark between two runs). On failure error() says
    // why, and onFailure is not called.
    bool open(const FilePath& path, const QStringList& header = {},
              const QStringList& resumed = {});
    // What ends each line: "\n" (the default) or "\r\n" for CSV.
    void setLineEnd(const QByteArray& end) { lineEnd_ = end; }
    void close();
    // false: it failed now or before (error()).
    bool append(const QString& line);

    void onFailure(std::function<void(const QString&)> told) { failed_ = std::move(told); }
    void onNotice(std::function<void(const QString&)> told) { notice_ = std::move(told); }

    bool isOpen() const { return sink_.isOpen(); }
    QString path() const { return path_.shown; }
    QString error() const { return error_; }
    qint64 linesWritten() const { return lines_; }
    qint64 linesDropped() const { return dropped_; }

private:
    enum class Outcome { Written, Dropped, Failed };
    Outcome write(const QByteArray& bytes);
    bool writeWhole(const QByteArray& bytes);
    void drain();
    void fail(qsizetype written);

    FileSink sink_;
    FilePath path_;
    QString error_;
    QByteArray lineEnd_ = "\n";
    qint64 end_ = 0;      // a regular file's size after its last whole line
    QByteArray backlog_;  // a stream's lines not taken yet, from a whole line on
    qint64 lines_ = 0;    // lines written since open
    qint64 dropped_ = 0;  // lines dropped since open
    qint64 dropping_ = 0; // of them, since the reader was last caught up
    std::function<void(const QString&)> failed_;
    std::function<void(const QString&)> notice_;
};

// Writes bytes to a file the user named, without waiting for it: a regular
// file (or a new one) through QSaveFile, replaced only when every byte was
// written; a pipe or device in place (never replaced by a regular file),
// what its reader cannot take now following as it reads.
class SaveJob : public QObject {
    Q_OBJECT
public:
    SaveJob(const FilePath& path, QByteArray bytes, QObject* parent = nullptr);
    ~SaveJob() override;

    bool finished() const { return finished_; }
    // Once finished: the reason of a failure, or empty.
    QString error() const { return error_; }
    QString path() const { return path_.shown; }

signals:
    // A save that went on after its start has finished.
    void done();

private:
    void writeMore();
    void finish(const QString& error);

    FilePath path_;
    QByteArray bytes_;
    qsizetype written_ = 0;
    FileSink sink_;
    bool finished_ = false;
    QString error_;
};

// The byte order mark and the text as UTF-8.
QByteArray TextFileBytes(const QString& text);

// Saves the whole text (byte order mark first) as SaveJob does. Returns the
// reason of a failure, or an empty string; the rest of a save into a pipe
// whose reader is behind follows in the background.
QString SaveText(const FilePath& path, const QString& text);

} // namespace kt5830
