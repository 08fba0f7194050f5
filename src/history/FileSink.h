// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

#include <functional>
#include <memory>

namespace kt5830 {

// A file's name as the system takes it (bytes on Unix, whatever the locale
// makes of them) and as the tool shows it.
struct FilePath {
    FilePath() = default;
    FilePath(const QString& name) : native(QFile::encodeName(name)), shown(name) {}
    static FilePath fromNative(const QByteArray& bytes) {
        FilePath path;
        path.native = bytes;
        path.shown = QFile::decodeName(bytes);
        return path;
    }

    QByteArray native;
    QString shown;

    bool isEmpty() const { return native.isEmpty(); }
};

// What a path names before anything is opened.
enum class FileKind { Missing, Regular, Folder, Pipe, Socket, CharDevice, BlockDevice, Other };
FileKind KindOf(const FilePath& path);

// The reason of a failure that Qt reported for `file` (errorString()), in
// Chinese where the system's error is known; `savedErrno` is errno taken
// right after the failing call (0: not known).
QString FileDeviceReason(const QFileDevice& file, int savedErrno);

// The tool's end of a file it writes: opened and written without ever
// waiting, so that a FIFO or a device that cannot take the bytes says so
// instead of holding up the event loop.
class FileSink {
public:
    FileSink();
    ~FileSink();
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    // Append: rows added at the end, the file made when missing. InPlace: a
    // pipe or device written from where it is (regular files are saved
    // through QSaveFile instead). A folder, a socket, a block device and a
    // FIFO that nobody reads are refused.
    enum class Mode { Append, InPlace };
    bool open(const FilePath& path, Mode mode); // false: reason() says why
    void close();
    bool isOpen() const;

    // A pipe, a terminal or another device: no size, nothing to cut back,
    // and a write may be refused for now while its reader is behind.
    bool isStream() const { return stream_; }
    // Bytes a regular file held when it was opened.
    qint64 size() const { return size_; }

    // Writes what the file takes now without waiting: the count written (0:
    // a stream that cannot take more now), or -1 on failure (reason()).
    qsizetype write(QByteArrayView bytes);
    // A regular file's size now (-1: a stream, or not known).
    qint64 currentSize() const;
    // Cuts a regular file back to `size` bytes.
    bool truncate(qint64 size);
    // Calls `ready` once, when a stream can take bytes again.
    void whenWritable(std::function<void()> ready);

    // The last failure in words.
    QString reason() const { return reason_; }

private:
    struct System;
    std::unique_ptr<System> system_;
    bool stream_ = false;
    qint64 size_ = 0;
    QString reason_;
};

} // namespace kt5830
