// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/FileSink.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace kt5830 {

// On Windows a file name is no FIFO, and Qt's texts for its errors come from
// the system in the user's language: the file is a QFile, written at once.

FileKind KindOf(const FilePath& path) {
    const QFileInfo info(path.shown);
    // A missing path is sorted out first: isDir and isFile are both false for it, and the last
    // line would call it a CharDevice.
    if (!info.exists())
        return FileKind::Missing;
    if (info.isDir())
        return FileKind::Folder;
    return info.isFile() ? FileKind::Regular : FileKind::CharDevice;
}

QString FileDeviceReason(const QFileDevice& file, int) {
    return file.errorString();
}

struct FileSink::System {
    QFile file;
};

FileSink::FileSink() : system_(std::make_unique<System>()) {}

FileSink::~FileSink() {
    close();
}

bool FileSink::open(const FilePath& path, Mode mode) {
    // QFile takes a new name only while closed, so a file still open from an earlier call goes
    // first.
    close();
    reason_.clear();
    // A folder is refused before QFile tries it, so the reason is this fixed text and not the
    // system's.
    if (KindOf(path) == FileKind::Folder) {
        reason_ = QStringLiteral("它是一个文件夹");
        return false;
    }
    QFile& file = system_->file;
    file.setFileName(path.shown);
    // WriteOnly without Append empties an existing file.
    const QIODevice::OpenMode how =
        mode == Mode::Append ? QIODevice::WriteOnly | QIODevice::Append : QIODevice::WriteOnly;
    if (!file.open(how | QIODevice::Unbuffered)) {
        reason_ = file.errorString();
        return false;
    }
    // A sequential device has no size or end to cut: currentSize then gives -1 and truncate
    // refuses.
    stream_ = file.isSequential();
    size_ = stream_ ? 0 : file.size();
    return true;
}

void FileSink::close() {
    if (system_->file.isOpen())
        system_->file.close();
    stream_ = false;
    size_ = 0;
}

bool FileSink::isOpen() const {
    return system_->file.isOpen();
}

qsizetype FileSink::write(QByteArrayView bytes) {
    QFile& file = system_->file;
    const qint64 n = file.write(bytes.data(), bytes.size());
    // Zero bytes taken from a non-empty write count as a failure too; an empty write leaves
    // reason_ alone.
    if (n <= 0 && !bytes.isEmpty()) {
        reason_ = file.errorString();
        return -1;
    }
    return static_cast<qsizetype>(n);
}

qint64 FileSink::currentSize() const {
    return isOpen() && !stream_ ? system_->file.size() : -1;
}

bool FileSink::truncate(qint64 size) {
    return !stream_ && system_->file.resize(size);
}

void FileSink::whenWritable(std::function<void()> ready) {
    // Even a zero timer fires from the event loop, so ready runs after this call has returned.
    QTimer::singleShot(0, std::move(ready));
}

} // namespace kt5830
