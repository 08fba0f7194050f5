// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/FileSink.h"

#include <QFileDevice>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kt5830 {

namespace {

// Writes to a file, pipe or device without waiting for a slow reader, and puts system errors into
// Chinese words. open() refuses unsuitable kinds, then records whether the target is a stream,
// which decides what the other methods allow: only a regular file has a size and can be cut back,
// and only a stream may answer a non-empty write with 0. On such a 0 the caller keeps its bytes
// and asks whenWritable() for one call when there is room. Failures of open() and write() leave
// their words in reason_.
struct ErrorText {
    int error;
    const char16_t* text;
};

// What the system's errors mean for a file being written.
constexpr ErrorText ErrorTexts[] = {
    {ENOSPC, u"磁盘已满"},
    {EDQUOT, u"磁盘配额已用完"},
    {EFBIG, u"文件太大（超过了允许的文件大小）"},
    {EACCES, u"没有权限"},
    {EPERM, u"没有权限"},
    {EROFS, u"只读文件系统"},
    {EISDIR, u"它是一个文件夹"},
    {ENOENT, u"路径中的文件夹不存在"},
    {ENOTDIR, u"路径中有一段不是文件夹"},
    {ENAMETOOLONG, u"文件名太长"},
    {ELOOP, u"符号链接层数过多"},
    {EIO, u"输入/输出错误（磁盘或设备出错）"},
    {EPIPE, u"读取它的程序已经关闭了它"},
    {ENXIO, u"设备不存在或没有程序在读它"},
    {ENODEV, u"这个设备不能写入"},
    {EINVAL, u"这个文件不能这样写入"},
    {ETXTBSY, u"它是一个正在运行的程序"},
    {EBUSY, u"设备正忙"},
    {EMFILE, u"打开的文件太多"},
    {ENFILE, u"打开的文件太多"},
    {ENOMEM, u"内存不足"},
    {EAGAIN, u"设备暂时不能写入"},
};

QString FileErrorText(int error) {
    for (const ErrorText& e : ErrorTexts) {
        if (e.error == error)
            return QString::fromUtf16(e.text);
    }
    return QStringLiteral("系统错误 %1").arg(error);
}

// Why a path of this kind cannot take a file (empty: it may).
QString RefusalOf(mode_t mode) {
    if (S_ISDIR(mode))
        return QStringLiteral("它是一个文件夹");
    if (S_ISSOCK(mode))
        return QStringLiteral("它是一个套接字（socket），不能写入文件");
    if (S_ISBLK(mode))
        return QStringLiteral("它是一个块设备（磁盘或分区），不能写入文件");
    return QString();
}

} // namespace

FileKind KindOf(const FilePath& path) {
    struct stat st {};
    // stat() follows symbolic links, so a link to nothing counts as Missing. Other failures, such
    // as a path part that is no folder, give Other.
    if (::stat(path.native.constData(), &st) != 0)
        return errno == ENOENT ? FileKind::Missing : FileKind::Other;
    if (S_ISREG(st.st_mode))
        return FileKind::Regular;
    if (S_ISDIR(st.st_mode))
        return FileKind::Folder;
    if (S_ISFIFO(st.st_mode))
        return FileKind::Pipe;
    if (S_ISSOCK(st.st_mode))
        return FileKind::Socket;
    if (S_ISCHR(st.st_mode))
        return FileKind::CharDevice;
    if (S_ISBLK(st.st_mode))
        return FileKind::BlockDevice;
    return FileKind::Other;
}

// Qt reports a file's failures in the words of strerror(); the same words
// name the error, whatever errno holds by now.
QString FileDeviceReason(const QFileDevice& file, int savedErrno) {
    const QString said = file.errorString();
    // savedErrno is believed only if Qt holds no error of its own or words it the same, so a stale
    // errno does not replace the reason Qt gave.
    if (savedErrno != 0 &&
        (file.error() == QFileDevice::NoError || qt_error_string(savedErrno) == said))
        return FileErrorText(savedErrno);
    for (const ErrorText& e : ErrorTexts) {
        if (qt_error_string(e.error) == said)
            return FileErrorText(e.error);
    }
    return said;
}

struct FileSink::System {
    int fd = -1;
    std::unique_ptr<QSocketNotifier> writable;
    std::function<void()> ready;
};

FileSink::FileSink() : system_(std::make_unique<System>()) {}

FileSink::~FileSink() {
    close();
}

bool FileSink::open(const FilePath& path, Mode mode) {
    close();
    reason_.clear();
    const char* name = path.native.constData();
    struct stat before {};
    // Also tells, after a failed open, whether ENXIO came from a FIFO without a reader or from
    // some other device.
    const bool existed = ::stat(name, &before) == 0;
    if (existed) {
        reason_ = RefusalOf(before.st_mode);
        if (!reason_.isEmpty())
            return false;
    }
    // O_NONBLOCK: a FIFO without a reader fails at once instead of waiting
    // for one, and a full pipe or a stopped terminal refuses a write.
    int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // InPlace goes without O_CREAT, so a path that does not exist fails with ENOENT instead of
    // becoming a new regular file.
    if (mode == Mode::Append)
        flags |= O_APPEND | O_CREAT;
    int fd;
    do {
        fd = ::open(name, flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // Kept at once, because later calls may change errno.
        const int error = errno;
        if (error == ENXIO && existed && S_ISFIFO(before.st_mode))
            reason_ = QStringLiteral("它是一个命名管道（FIFO），没有程序在读它");
        else if (error == ENXIO || error == ENODEV)
            reason_ = QStringLiteral("它是一个不能写入文件的设备");
        else
            reason_ = FileErrorText(error);
        return false;
    }
    // What was opened, which may not be what was looked at a moment before.
    struct stat st {};
    // If fstat() fails, the assignment is skipped and reason_ is still empty, which is how the
    // body tells a system error from a refusal.
    if (::fstat(fd, &st) != 0 || !(reason_ = RefusalOf(st.st_mode)).isEmpty()) {
        if (reason_.isEmpty())
            reason_ = FileErrorText(errno);
        ::close(fd);
        return false;
    }
    system_->fd = fd;
    stream_ = !S_ISREG(st.st_mode);
    size_ = stream_ ? 0 : st.st_size;
    return true;
}

void FileSink::close() {
    // The notifier is switched off before its descriptor is closed, as the system may give the
    // same number to the next file opened.
    if (system_->writable) {
        system_->writable->setEnabled(false);
        // It may be the notifier whose signal is being handled.
        system_->writable.release()->deleteLater();
    }
    system_->ready = nullptr;
    if (system_->fd >= 0)
        ::close(system_->fd);
    system_->fd = -1;
    stream_ = false;
    size_ = 0;
}

bool FileSink::isOpen() const {
    return system_->fd >= 0;
}

qsizetype FileSink::write(QByteArrayView bytes) {
    if (system_->fd < 0) {
        reason_ = FileErrorText(EBADF);
        return -1;
    }
    if (bytes.isEmpty())
        return 0;
    for (;;) {
        const ssize_t n = ::write(system_->fd, bytes.data(), static_cast<size_t>(bytes.size()));
        // This may be fewer bytes than were given; the caller must offer the rest again.
        if (n > 0)
            return n;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN && stream_)
            return 0;
        // A regular file that takes nothing and says nothing is full.
        reason_ = FileErrorText(n < 0 ? errno : ENOSPC);
        return -1;
    }
}

qint64 FileSink::currentSize() const {
    struct stat st {};
    if (system_->fd < 0 || stream_ || ::fstat(system_->fd, &st) != 0)
        return -1;
    return st.st_size;
}

bool FileSink::truncate(qint64 size) {
    if (system_->fd < 0 || stream_)
        return false;
    int result;
    do {
        result = ::ftruncate(system_->fd, static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

void FileSink::whenWritable(std::function<void()> ready) {
    if (system_->fd < 0)
        return;
    // A second call before the first has fired replaces the waiting callback.
    system_->ready = std::move(ready);
    if (!system_->writable) {
        system_->writable = std::make_unique<QSocketNotifier>(system_->fd, QSocketNotifier::Write);
        QSocketNotifier* notifier = system_->writable.get();
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this, notifier] {
            // Off until asked for again, since a descriptor that stays writable would keep
            // signalling. The callback is taken out of ready before it runs, so it may itself call
            // whenWritable() or close().
            notifier->setEnabled(false);
            if (auto ready = std::exchange(system_->ready, nullptr))
                ready();
        });
    }
    system_->writable->setEnabled(true);
}

} // namespace kt5830
