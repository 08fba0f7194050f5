#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

// Text files the history writes are UTF-8 and begin with a byte order mark,
// so spreadsheet programs on Windows read the Chinese header.
inline constexpr char Utf8Bom[] = "\xEF\xBB\xBF";

// One CSV field: quoted when it holds a comma, a quote or a line break.
QString CsvField(const QString& text);
QString CsvLine(const QStringList& fields);

// A file that lines are appended to as they happen, each pushed to the
// system at once so a crash or an unplug loses nothing written. The first
// failure to write is kept in error() and closes the file: later lines are
// refused quietly, so it is reported once.
class AppendFile {
public:
    // Opens path for appending; a new or empty file gets the byte order mark
    // and header (a line, when not empty). On failure error() says why.
    bool open(const QString& path, const QString& header = QString());
    void close();
    bool append(const QString& line);

    bool isOpen() const { return file_.isOpen(); }
    QString path() const { return file_.fileName(); }
    QString error() const { return error_; }

private:
    bool write(const QByteArray& bytes);

    QFile file_;
    QString error_;
};

// Writes the whole text (byte order mark first) to path, replacing a regular
// file only when every byte was written; a device or pipe is written into.
// Returns the reason of a failure, or an empty string.
QString SaveText(const QString& path, const QString& text);
