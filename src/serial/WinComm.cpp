// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/WinComm.h"

#include "serial/PortMap.h"
#include "serial/PortTexts.h"
#include "serial/SystemComm.h"

#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include <windows.h>

namespace kt5830 {

namespace {

// A read returns as soon as bytes have come, or empty after this long.
constexpr DWORD ReadWaitMs = 200;
// A write that has not gone out after this long (plus its time on the line
// at the baud rate, doubled) has failed.
constexpr DWORD WriteSlackMs = 2000;
// Reads that come back empty long before their time, in a row: the line is
// taken as hung up. (Windows and Wine fail the read of a device that has gone,
// Wine with ERROR_BROKEN_PIPE for a closed pseudo-terminal; this is for a
// driver that does neither.)
constexpr int MaxEmptyReads = 50;

// The system's message for an error code, without its line break.
QString SystemText(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString s = n ? QString::fromWCharArray(text, static_cast<int>(n)).trimmed()
                  : QStringLiteral("错误 %1").arg(code);
    if (text)
        LocalFree(text);
    return s;
}

// Whether a failed read or write means the device is gone rather than broken.
bool DeviceGone(DWORD code) {
    switch (code) {
    case ERROR_ACCESS_DENIED: // a pulled USB adapter, on most drivers
    case ERROR_BAD_COMMAND:   // the same, on others
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_HANDLE:
    case ERROR_GEN_FAILURE:
    case ERROR_HANDLE_EOF:
    case ERROR_BROKEN_PIPE:
        return true;
    default:
        return false;
    }
}

QString OpenFailureText(DWORD code, const QString& name) {
    switch (code) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return QStringLiteral("%1 已被其他程序占用，或没有权限打开。").arg(name);
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return DeviceNotFoundText(name);
    default:
        return QStringLiteral("无法打开 %1：%2").arg(name, SystemText(code));
    }
}

BYTE ToDcb(Parity p) {
    switch (p) {
    case Parity::Even:
        return EVENPARITY;
    case Parity::Odd:
        return ODDPARITY;
    case Parity::Mark:
        return MARKPARITY;
    case Parity::Space:
        return SPACEPARITY;
    case Parity::None:
        break;
    }
    return NOPARITY;
}

BYTE ToDcb(StopBits s) {
    switch (s) {
    case StopBits::OneAndHalf:
        return ONE5STOPBITS;
    case StopBits::Two:
        return TWOSTOPBITS;
    case StopBits::One:
        break;
    }
    return ONESTOPBIT;
}

} // namespace

struct WinComm::Line {
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE wake = nullptr; // output queued, or the line is closing
    OVERLAPPED readOp{};
    OVERLAPPED writeOp{};

    // Shared between the window's thread and the reader; guarded by mutex.
    std::mutex mutex;
    QByteArray in;
    QByteArray arrived; // come in and not yet passed to the traffic log
    QByteArray out;
    qsizetype writing = 0; // bytes of the write under way
    bool overrun = false;
    unsigned discards = 0; // counts discardInput calls; a read begun before one is dropped
    bool stop = false;

    std::atomic<bool> arrivalPosted{false};
    std::thread reader;

    ~Line() {
        if (readOp.hEvent)
            CloseHandle(readOp.hEvent);
        if (writeOp.hEvent)
            CloseHandle(writeOp.hEvent);
        if (wake)
            CloseHandle(wake);
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }

    // The reader thread: one read pending at all times, queued output written
    // when the window's thread asks. Returns on closing or on the first failure,
    // which it reports to `comm`.
    void run(WinComm* comm, unsigned session);
    void write(const QByteArray& bytes, DWORD& failure);
};

void WinComm::Line::write(const QByteArray& bytes, DWORD& failure) {
    DWORD done = 0;
    ResetEvent(writeOp.hEvent);
    if (!WriteFile(handle, bytes.constData(), static_cast<DWORD>(bytes.size()), nullptr,
                   &writeOp) &&
        GetLastError() != ERROR_IO_PENDING) {
        failure = GetLastError();
        return;
    }
    if (!GetOverlappedResult(handle, &writeOp, &done, TRUE)) {
        const DWORD code = GetLastError();
        if (code != ERROR_OPERATION_ABORTED)
            failure = code;
        return;
    }
    if (done < static_cast<DWORD>(bytes.size()))
        failure = ERROR_TIMEOUT;
}

void WinComm::Line::run(WinComm* comm, unsigned session) {
    char buffer[512];
    bool reading = false;
    unsigned readTag = 0;
    ULONGLONG readStart = 0;
    int emptyReads = 0;
    DWORD failure = 0;
    bool failedWriting = false; // whether the failure came from a write

    const auto postArrival = [&] {
        if (!arrivalPosted.exchange(true))
            QMetaObject::invokeMethod(
                comm, [comm, session] { comm->onArrival(session); }, Qt::QueuedConnection);
    };

    while (failure == 0) {
        {
            std::lock_guard lock(mutex);
            if (stop)
                break;
            if (!reading) {
                // Issued under the lock, so a discard either drops this read's
                // bytes by its tag or cancels the read itself.
                readTag = discards;
                readStart = GetTickCount64();
                ResetEvent(readOp.hEvent);
                if (!ReadFile(handle, buffer, sizeof buffer, nullptr, &readOp) &&
                    GetLastError() != ERROR_IO_PENDING) {
                    failure = GetLastError();
                    break;
                }
                reading = true;
            }
        }
        HANDLE events[] = {readOp.hEvent, wake};
        const DWORD which = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        if (which == WAIT_OBJECT_0) {
            DWORD n = 0;
            reading = false;
            if (!GetOverlappedResult(handle, &readOp, &n, FALSE)) {
                const DWORD code = GetLastError();
                if (code == ERROR_OPERATION_ABORTED) // cancelled by a discard
                    continue;
                // Wine ends a read that runs out of time so, with what it got.
                if (code != ERROR_TIMEOUT) {
                    failure = code;
                    break;
                }
            }
            if (n == 0) {
                if (GetTickCount64() - readStart < ReadWaitMs / 2 && ++emptyReads >= MaxEmptyReads)
                    failure = ERROR_HANDLE_EOF;
                continue;
            }
            emptyReads = 0;
            std::lock_guard lock(mutex);
            if (readTag != discards)
                continue;
            in.append(buffer, static_cast<qsizetype>(n));
            arrived.append(buffer, static_cast<qsizetype>(n));
            if (in.size() > InBufferSize) {
                in.remove(0, in.size() - InBufferSize);
                overrun = true;
            }
            postArrival();
        } else if (which == WAIT_OBJECT_0 + 1) {
            QByteArray bytes;
            {
                std::lock_guard lock(mutex);
                if (stop)
                    break;
                bytes.swap(out);
                writing = bytes.size();
            }
            if (!bytes.isEmpty()) {
                write(bytes, failure);
                failedWriting = failure != 0;
                std::lock_guard lock(mutex);
                writing = 0;
            }
        } else {
            failure = GetLastError();
        }
    }

    if (reading) {
        // The buffer must outlive the read.
        DWORD n = 0;
        CancelIoEx(handle, &readOp);
        GetOverlappedResult(handle, &readOp, &n, TRUE);
    }
    if (failure != 0) {
        const int code = DeviceGone(failure) ? CommEventCode::Resource
                         : failedWriting     ? CommEventCode::WriteError
                                             : CommEventCode::ReadError;
        const QString why = SystemText(failure);
        QMetaObject::invokeMethod(
            comm, [comm, session, code, why] { comm->onFailure(session, code, why); },
            Qt::QueuedConnection);
    }
}

WinComm::WinComm(QObject* parent) : PortComm(parent) {}

WinComm::~WinComm() {
    close();
}

bool WinComm::setPortOpen(bool open) {
    if (!open) {
        close();
        lastError_.clear(); // closed on purpose: nothing to explain
        return true;
    }
    if (line_) {
        lastError_ = AlreadyOpenText();
        return false;
    }
    const auto device = ResolvePort(commPort());
    if (!device) {
        lastError_ = NoDeviceText(commPort(), SystemPortCount());
        return false;
    }
    // Messages name what was opened: COMn, or the device path given for it.
    const QString name = PortPathName(device->path);
    name_ = name;
    auto line = std::make_unique<Line>();
    const LineSettings settings = this->settings();
    line->handle = CreateFileW(reinterpret_cast<const wchar_t*>(device->path.utf16()),
                               GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED, nullptr);
    if (line->handle == INVALID_HANDLE_VALUE) {
        lastError_ = OpenFailureText(GetLastError(), name);
        return false;
    }
    line->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    line->readOp.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    line->writeOp.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!line->wake || !line->readOp.hEvent || !line->writeOp.hEvent) {
        lastError_ = QStringLiteral("无法打开 %1：%2").arg(name, SystemText(GetLastError()));
        return false;
    }

    // The line settings, as far as the device takes them: a pseudo-terminal
    // under Wine refuses some, and that must not fail the open.
    SetupComm(line->handle, 4096, 4096);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(line->handle, &dcb)) {
        // Something that is not a serial port answers to the name.
        lastError_ = QStringLiteral("无法打开 %1：%2").arg(name, SystemText(GetLastError()));
        return false;
    }
    dcb.BaudRate = static_cast<DWORD>(settings.baud);
    dcb.ByteSize = static_cast<BYTE>(settings.dataBits);
    dcb.Parity = ToDcb(settings.parity);
    dcb.StopBits = ToDcb(settings.stopBits);
    dcb.fBinary = TRUE;
    dcb.fParity = settings.parity != Parity::None;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    SetCommState(line->handle, &dcb);
    // A read returns what has come once the line has been quiet for about
    // three and a half characters after it, else empty after ReadWaitMs: no
    // comm events are needed. (The usual "return at once with what is there"
    // setting, MAXDWORD for both the interval and the multiplier, leaves reads
    // pending for ever under Wine.)
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout =
        std::max<DWORD>(5, static_cast<DWORD>(35000 / settings.baud + 1));
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = ReadWaitMs;
    // Twice the time of a byte of ten bits on the line, in whole milliseconds.
    timeouts.WriteTotalTimeoutMultiplier = static_cast<DWORD>(20000 / settings.baud + 1);
    timeouts.WriteTotalTimeoutConstant = WriteSlackMs;
    SetCommTimeouts(line->handle, &timeouts);
    PurgeComm(line->handle, PURGE_RXCLEAR | PURGE_TXCLEAR);

    line_ = std::move(line);
    ++session_;
    lastError_.clear();
    line_->reader = std::thread(&Line::run, line_.get(), this, session_);
    return true;
}

void WinComm::close() {
    dropPendingReceive();
    if (!line_)
        return;
    logArrivals();
    {
        std::lock_guard lock(line_->mutex);
        line_->stop = true;
    }
    SetEvent(line_->wake);
    CancelIoEx(line_->handle, &line_->writeOp);
    if (line_->reader.joinable())
        line_->reader.join();
    line_.reset();
}

void WinComm::discardInput() {
    if (!line_)
        return;
    logArrivals();
    std::lock_guard lock(line_->mutex);
    ++line_->discards;
    line_->in.clear();
    line_->overrun = false;
    CancelIoEx(line_->handle, &line_->readOp);
    PurgeComm(line_->handle, PURGE_RXCLEAR);
}

void WinComm::discardOutput() {
    if (!line_)
        return;
    std::lock_guard lock(line_->mutex);
    line_->out.clear();
    PurgeComm(line_->handle, PURGE_TXCLEAR);
}

bool WinComm::output(const QByteArray& bytes) {
    if (!line_)
        return false;
    {
        std::lock_guard lock(line_->mutex);
        if (!outputFits(line_->out.size() + line_->writing, bytes.size()))
            return false;
        line_->out += bytes;
    }
    passOut(bytes);
    SetEvent(line_->wake);
    return true;
}

qint64 WinComm::outBufferCount() const {
    if (!line_)
        return 0;
    std::lock_guard lock(line_->mutex);
    return line_->out.size() + line_->writing;
}

QByteArray WinComm::input() {
    if (!line_)
        return QByteArray();
    logArrivals();
    QByteArray all;
    {
        std::lock_guard lock(line_->mutex);
        all.swap(line_->in);
    }
    return passIn(all);
}

void WinComm::logArrivals() {
    QByteArray bytes;
    {
        std::lock_guard lock(line_->mutex);
        bytes.swap(line_->arrived);
    }
    passArrived(bytes);
}

qint64 WinComm::waiting() const {
    if (!line_)
        return 0;
    std::lock_guard lock(line_->mutex);
    return line_->in.size();
}

void WinComm::onArrival(unsigned session) {
    if (session != session_ || !line_)
        return;
    line_->arrivalPosted = false;
    logArrivals();
    bool overrun = false;
    {
        std::lock_guard lock(line_->mutex);
        std::swap(overrun, line_->overrun);
    }
    if (overrun)
        raise(CommEventCode::Overrun);
    checkThreshold();
}

void WinComm::onFailure(unsigned session, int code, const QString& why) {
    if (session != session_ || !line_)
        return;
    // The device is gone or broken: close once and tell once.
    close();
    lastError_ = PortLostText(name_, commPort(), code == CommEventCode::Resource, why);
    deliver(code);
}

std::unique_ptr<CommControl> MakeSystemComm(QObject* parent) {
    return std::make_unique<WinComm>(parent);
}

} // namespace kt5830
