// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Output.h"

#include "history/FileSink.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>

#include <cerrno>
#include <cstdio>
#include <limits>

#ifdef Q_OS_WIN
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kt5830 {

namespace {

int outputError = 0;

// The system's error in the words the history's files use.
QString OutputErrorText(int error) {
    const QFile none;
    return FileDeviceReason(none, error);
}

std::function<void()>& OutputFailed() {
    static std::function<void()> failed;
    return failed;
}

bool outputCut = false; // a text written in part was cut off again

#ifdef Q_OS_WIN
void WriteOut(const QByteArray& bytes) {
    if (outputError != 0)
        return;
    errno = 0;
    const std::size_t size = static_cast<std::size_t>(bytes.size());
    if (std::fwrite(bytes.constData(), 1, size, stdout) == size && std::fflush(stdout) == 0)
        return;
    outputError = errno != 0 ? errno : EIO;
    std::clearerr(stdout);
    if (OutputFailed())
        OutputFailed()();
}
#else
// Straight to the descriptor, each text in one write: stdio would keep what
// a full disk refused and try it again at exit.
void WriteOut(const QByteArray& bytes) {
    if (outputError != 0)
        return;
    static const bool regular = [] {
        struct stat st {};
        return ::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode);
    }();
    const off_t start = regular ? ::lseek(STDOUT_FILENO, 0, SEEK_CUR) : -1;
    qsizetype done = 0;
    int waits = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.constData() + done,
                                  static_cast<size_t>(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            // A non-blocking stdout whose reader is behind: waited for, up to half a minute.
            pollfd out{STDOUT_FILENO, POLLOUT, 0};
            if (++waits <= 30) {
                ::poll(&out, 1, 1000);
                continue;
            }
        }
        outputError = n < 0 ? errno : ENOSPC;
        // A file ends at the last whole text, not inside a row.
        if (done > 0 && start >= 0)
            outputCut = ::ftruncate(STDOUT_FILENO, start) == 0;
        if (OutputFailed())
            OutputFailed()();
        return;
    }
}
#endif

} // namespace

int OutputError() {
    return outputError;
}

void OnOutputFailure(std::function<void()> failed) {
    OutputFailed() = std::move(failed);
}

QString OutputFailureText() {
    if (outputError == 0 || outputError == EPIPE)
        return QString();
    return QStringLiteral("写入标准输出失败：%1%2，之后的结果没有输出\n")
        .arg(OutputErrorText(outputError),
             outputCut ? QStringLiteral("（写了一半的最后一行已截去）") : QString());
}

bool GuardStandardStreams() {
#ifdef Q_OS_WIN
    return false;
#else
    bool outClosed = false;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
        if (fd == 1) {
            outClosed = true;
            outputError = EBADF;
        }
    }
    return outClosed;
#endif
}

void PrintOut(const QString& text) {
    WriteOut(text.toUtf8());
}

void PrintBom() {
    WriteOut(QByteArrayLiteral("\xEF\xBB\xBF"));
}

void PrintErr(const QString& text) {
    std::fputs(text.toUtf8().constData(), stderr);
    std::fflush(stderr);
}

void PrintJson(const QJsonObject& object) {
    PrintOut(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) +
             QLatin1Char('\n'));
}

QString IsoTime(qint64 wallMs) {
    // The zone's offset is looked up once a minute, not for every row of a fast poll.
    static qint64 offsetMinute = -1;
    static int offset = 0;
    if (wallMs / 60000 != offsetMinute) {
        offsetMinute = wallMs / 60000;
        offset = QDateTime::fromMSecsSinceEpoch(wallMs).offsetFromUtc();
    }
    // Qt formats the local minute once ("2026-12-31T12:22:" and "+08:00");
    // each row adds its seconds and milliseconds.
    static qint64 cachedMinute = std::numeric_limits<qint64>::min();
    static int cachedOffset = 0;
    static QString head;
    static QString zone;
    const qint64 local = wallMs + qint64(offset) * 1000;
    const qint64 minute = local >= 0 ? local / 60000 : -1;
    if (minute < 0) // before 1970: left to Qt every time
        return QDateTime::fromMSecsSinceEpoch(wallMs, Qt::OffsetFromUTC, offset)
            .toString(Qt::ISODateWithMs);
    if (minute != cachedMinute || offset != cachedOffset) {
        const QString full = QDateTime::fromMSecsSinceEpoch(wallMs, Qt::OffsetFromUTC, offset)
                                 .toString(Qt::ISODateWithMs);
        // Only the usual four-digit years have the seconds at 17..22.
        if (full.size() < 24 || full[16] != u':' || full[19] != u'.')
            return full;
        cachedMinute = minute;
        cachedOffset = offset;
        head = full.left(17);
        zone = full.mid(23);
    }
    const int inMinute = static_cast<int>(local % 60000);
    const int seconds = inMinute / 1000;
    const int ms = inMinute % 1000;
    QString text;
    text.reserve(head.size() + 6 + zone.size());
    text += head;
    text += QLatin1Char(char('0' + seconds / 10));
    text += QLatin1Char(char('0' + seconds % 10));
    text += QLatin1Char('.');
    text += QLatin1Char(char('0' + ms / 100));
    text += QLatin1Char(char('0' + ms / 10 % 10));
    text += QLatin1Char(char('0' + ms % 10));
    text += zone;
    return text;
}

QString HexBytes(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

bool StdinIsTerminal() {
    return isatty(fileno(stdin)) != 0;
}

bool StderrIsTerminal() {
    return isatty(fileno(stderr)) != 0;
}

void AppendPadded(QString& line, QStringView text, int width) {
    int columns = 0;
    for (const QChar c : text)
        columns += c.unicode() >= 0x1100 ? 2 : 1;
    line += text;
    for (int pad = qMax(1, width - columns); pad > 0; --pad)
        line += QLatin1Char(' ');
}

QString Padded(const QString& text, int width) {
    QString line;
    line.reserve(text.size() + qMax(1, width));
    AppendPadded(line, text, width);
    return line;
}

} // namespace kt5830
