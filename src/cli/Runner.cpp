// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Runner.h"

#include "cli/Arguments.h"
#include "cli/Output.h"
#include "cli/Profile.h"
#include "cli/Prompt.h"
#include "cli/QueryChecks.h"
#include "cli/Termination.h"
#include "commands/AddressCommands.h"
#include "commands/DeviceLimits.h"
#include "commands/ParameterWrite.h"
#include "commands/Polling.h"
#include "commands/RegisterQuery.h"
#include "history/BusStatistics.h"
#include "history/Readings.h"
#include "history/TextFiles.h"
#include "history/TrafficImport.h"
#include "modbus/Answer.h"
#include "modbus/Crc16.h"
#include "text/Numeric.h"

#include "serial/CommControl.h"
#include "serial/PortMap.h"
#include "session/VerifiedWrite.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kt5830 {

namespace {

// The station a write goes to: 250 unless --station names the device's own
// address (on a bus of several, where 250 reaches them all); nullopt when the
// text names none.
std::optional<int> WriteStation(const CliOptions& options) {
    if (!options.has(QStringLiteral("station")))
        return AnyStation;
    bool ok = false;
    const int station = options.value(QStringLiteral("station")).trimmed().toInt(&ok);
    // 0 is the Modbus broadcast address, which gets no answer, so no echo could confirm a write to
    // it. Text that is not a whole number, such as "1-3", leaves ok false and ends here too.
    if (!ok || station < 1 || station > 247) {
        PrintErr(QStringLiteral("--station 须为设备自己的地址 1-247：%1\n")
                     .arg(options.value(QStringLiteral("station"))));
        return std::nullopt;
    }
    return station;
}

// Nearest rank: the value at place ceil(p * n), counted from 1, in a sorted copy; the caller's
// list keeps its order. With 10 values p = 0.5 takes the 5th smallest, and p = 0.95 gives 9.5,
// rounded up to the 10th, the largest. The clamp keeps a p of 0 on the first value, and an empty
// list gives 0.
double Percentile(QList<double> values, double p) {
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<qsizetype>(std::ceil(p * static_cast<double>(values.size())));
    return values[std::clamp<qsizetype>(rank - 1, 0, values.size() - 1)];
}

QString Ms(double ms) {
    return QString::number(ms, 'f', 1);
}

// A plain char may be signed, and a byte such as 0xFF would then read as -1 and spoil register
// sums and map keys. The index is the caller's duty: it must lie within the array.
std::uint8_t At(const QByteArray& b, qsizetype i) {
    return static_cast<std::uint8_t>(b[i]);
}

// Four upper-case hex digits with leading zeros, so register 0x0A05 reads "0A05".
QString RegisterName(int reg) {
    return QStringLiteral("%1").arg(reg, 4, 16, QLatin1Char('0')).toUpper();
}

} // namespace

// Raises the request count and the one counter of the result's kind. Only answers give a response
// time, so the median and the 95% figure in summary() leave out exceptions and damaged replies.
void RunStats::add(const ExchangeResult& r) {
    ++requests;
    switch (r.kind) {
    case ExchangeResult::Kind::Answer:
        ++answers;
        responseMs << r.responseMs;
        break;
    case ExchangeResult::Kind::Exception:
        ++exceptions;
        break;
    case ExchangeResult::Kind::BadCrc:
        ++badCrc;
        break;
    case ExchangeResult::Kind::NoAnswer:
        ++noAnswer;
        break;
    case ExchangeResult::Kind::OtherStation:
        ++otherStation;
        break;
    case ExchangeResult::Kind::CutShort:
        ++cutShort;
        break;
    case ExchangeResult::Kind::NotSent:
        ++notSent;
        break;
    }
}

QString RunStats::summary() const {
    QString text = QStringLiteral("请求 %1，应答 %2，无应答 %3，校验错误 %4，异常 %5，不完整 %6")
                       .arg(requests)
                       .arg(answers)
                       .arg(noAnswer)
                       .arg(badCrc)
                       .arg(exceptions)
                       .arg(cutShort);
    // These two counts appear only when they are not zero; the six above are printed even as 0, so
    // an ordinary summary keeps the same shape.
    if (otherStation)
        text += QStringLiteral("，应答来自他站 %1").arg(otherStation);
    if (notSent)
        text += QStringLiteral("，未发出 %1").arg(notSent);
    if (!responseMs.isEmpty())
        text += QStringLiteral("；响应时间 中位数 %1 ms，95%% %2 ms，最大 %3 ms")
                    .arg(Ms(Percentile(responseMs, 0.5)), Ms(Percentile(responseMs, 0.95)),
                         Ms(*std::max_element(responseMs.begin(), responseMs.end())));
    // QString::arg gives "%%" no special meaning, so the pair written above survives the
    // substitutions and is folded into a single sign here.
    return text.replace(QStringLiteral("%%"), QStringLiteral("%")) + QLatin1Char('\n');
}

// Members are built in the order the class declares them, not the order written here. comm_ must
// therefore be declared before session_, session_ before exchange_, and exchange_ before search_
// and writer_, as each is handed the one before it.
CliRunner::CliRunner(const CliOptions& options, std::unique_ptr<CommControl> comm, QObject* parent)
    : QObject(parent), options_(options), comm_(std::move(comm)), session_(*comm_),
      exchange_(session_), search_(session_, exchange_), writer_(exchange_) {
    format_ = options_.value(QStringLiteral("format"), QStringLiteral("text"));
    // The callback is taken out of then_ before it runs, so it can start the next exchange and
    // store a new callback without having that one wiped afterwards. Results of exchanges run by
    // the search or the writer arrive here too, find then_ empty and pass by.
    connect(&exchange_, &Exchange::finished, this, [this](const ExchangeResult& result) {
        if (auto then = std::exchange(then_, nullptr))
            then(result);
    });
    // Each exchange of the writer is looked at as it comes, not only its final report, so that
    // interrupt() can name a write the device took even when the signal falls between the echo and
    // the check.
    connect(&writer_, &VerifiedWriter::exchanged, this,
            [this](const ExchangeResult& result) { noteTaken(result); });
    // Single shot, as onQueryResult sets the wait anew after each round; a repeating timer could
    // start a round while the last one still waits for an answer.
    pollTimer_.setSingleShot(true);
    connect(&pollTimer_, &QTimer::timeout, this, &CliRunner::queryNext);
    durationTimer_.setSingleShot(true);
}

CliRunner::~CliRunner() = default;

void CliRunner::exchange(const Request& request, const QString& startText,
                         std::function<void(const ExchangeResult&)> then) {
    // Stored before the exchange starts, so a result that comes at once finds its callback. There
    // is one slot: a second call before the result arrived would replace the first callback.
    then_ = std::move(then);
    exchange_.start(request, startText);
}

// Returns an exit status when the command is already over, as after a usage error or for ports and
// stats. nullopt means the work goes on in the event loop and the status comes later with
// finished(). A command that matches none of the names below is run as provision.
std::optional<int> CliRunner::start() {
    if (options_.has(QStringLiteral("turnaround"))) {
        const auto ms = NumericValue(options_.value(QStringLiteral("turnaround")));
        if (!ms || *ms < 0 || *ms > 60000) {
            PrintErr(QStringLiteral("kt5830-cli: 应答等待时间应为0-60000毫秒\n"));
            return CliExit::Usage;
        }
        // Set before the command is chosen, so it holds from the first exchange on. A fraction is
        // cut off: 12.7 becomes 12 ms.
        exchange_.setTurnaroundMs(static_cast<int>(*ms));
    }
    if (options_.has(QStringLiteral("verbose")))
        traceFrames();
    const QString& c = options_.command;
    if (c == QLatin1String("ports"))
        return runPorts();
    if (c == QLatin1String("read"))
        return runRead(false);
    if (c == QLatin1String("poll"))
        return runRead(true);
    if (c == QLatin1String("listen"))
        return runListen();
    if (c == QLatin1String("find"))
        return runFind();
    if (c == QLatin1String("write"))
        return runWrite();
    if (c == QLatin1String("set-address"))
        return runSetAddress();
    if (c == QLatin1String("stats"))
        return runStats();
    return runProvision();
}

// ---- stats

namespace {

#ifdef Q_OS_UNIX
// A FIFO's bytes after the one byte already taken to learn that a writer is there.
class AfterFirstByte : public QIODevice {
public:
    // Opens itself, so the log reader gets a device that is ready to read. Only a reference to
    // rest is kept, so rest must outlive this object; in ReadSpecialFile both are locals and rest
    // is declared first.
    AfterFirstByte(QByteArray first, QIODevice& rest) : first_(std::move(first)), rest_(rest) {
        open(QIODevice::ReadOnly);
    }
    // Tells QIODevice that there is no seeking and no size to rely on, as for any pipe.
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 size) override {
        // The saved byte is given out on its own, without touching the pipe: a read for more in
        // the same call would block and hold the byte back until the writer sends again.
        if (!first_.isEmpty() && size > 0) {
            const qint64 n = std::min<qint64>(size, first_.size());
            std::memcpy(data, first_.constData(), static_cast<std::size_t>(n));
            first_.remove(0, n);
            return n;
        }
        // The blocking read gives 0 only once every writer has gone.
        const qint64 n = rest_.read(data, size);
        // For a sequential device 0 means nothing yet and -1 means the end, so the end of the pipe
        // is passed on as -1.
        return n == 0 ? -1 : n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray first_;
    QIODevice& rest_;
};

// A FIFO or a device at path: read here without blocking in open(). nullopt
// for anything else (the saved-log reading opens it); else the error, or the
// report.
std::optional<SavedLogRead> ReadSpecialFile(const QString& path, bool json, QString& report) {
    // Without O_NONBLOCK the open of a FIFO would hang until a writer comes. A failed open gives
    // nullopt, so that the ordinary reading tries the path again and words the error.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    const bool fifo = ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
    SavedLogRead read;
    if (!fifo) {
        ::close(fd);
        // A regular file matches none of these and goes back as nullopt. So does a failed fstat:
        // st was zeroed, and a zero mode matches no type.
        if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISSOCK(st.st_mode)) {
            read.error = QStringLiteral("无法打开文件 %1：它是一个设备，不是通信记录").arg(path);
            return read;
        }
        return std::nullopt;
    }
    // A writer that opens just after us still counts.
    pollfd ready{fd, POLLIN, 0};
    // Waits up to a second for data or for a writer that has come and gone. A signal caught
    // meanwhile starts the second over.
    while (::poll(&ready, 1, 1000) < 0 && errno == EINTR) {
    }
    QByteArray first;
    // The wait ran out with nothing to read. A one-byte read tells the cases apart: 0 means no
    // writer has the pipe open; an error means a writer is there but has sent nothing, and the
    // reading goes on with first empty; a byte that came just now is kept for AfterFirstByte.
    if (!(ready.revents & (POLLIN | POLLHUP))) {
        char byte = 0;
        const ssize_t n = ::read(fd, &byte, 1);
        if (n == 0) {
            ::close(fd);
            read.error =
                QStringLiteral("无法打开文件 %1：这是一个管道，没有程序向它写入").arg(path);
            return read;
        }
        if (n == 1)
            first.append(byte);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    QFile file;
    // The descriptor is blocking again from here on, so reads wait for the writer. AutoCloseHandle
    // hands it over to file, which is why this path has no close of its own.
    file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    AfterFirstByte in(first, file);
    BusStatistics statistics;
    // Each row goes into the statistics as it is read. The report is made only from a log that
    // ended without an error; otherwise the path is put before the message.
    read = ReadSavedLog(in, QDate::currentDate(),
                        [&statistics](TrafficRow&& row) { statistics.add(row); });
    if (read.error.isEmpty())
        report = SavedLogReport(read.log, statistics, json);
    else
        read.error = QStringLiteral("%1：%2").arg(path, read.error);
    return read;
}
#endif

} // namespace

// The same figures as `kt5830-tool --stats`; a file that is not a log of
// ours is a value refused.
int CliRunner::runStats() {
    // Nothing is held: a signal ends a reading that waits on its writer.
    EndAtOnceOnSignal();
    const QString path = options_.words.first();
    const bool json = format_ == QLatin1String("json");
    QString report;
    std::optional<SavedLogRead> special;
#ifdef Q_OS_UNIX
    special = ReadSpecialFile(path, json, report);
#endif
    // The special reading comes first, because the ordinary one would block on a pipe without a
    // writer. It gives nullopt for a regular file, which is then read here; both ways fill the
    // same report text.
    const SavedLogRead read = special ? *special : SavedLogFileReport(path, json, report);
    if (!read.error.isEmpty()) {
        PrintErr(QStringLiteral("kt5830-cli: %1\n").arg(read.error));
        return CliExit::Usage;
    }
    PrintOut(report);
    return CliExit::Done;
}

// The frames go to stderr, so results on stdout can still be piped and parsed with --verbose on.
void CliRunner::traceFrames() {
    connect(comm_.get(), &CommControl::traffic, this, [](const TrafficPiece& piece) {
        if (piece.kind == TrafficPiece::Kind::Sent)
            PrintErr(QStringLiteral("发送 %1\n").arg(HexBytes(piece.bytes)));
        else if (piece.kind == TrafficPiece::Kind::Received)
            PrintErr(QStringLiteral("接收 %1\n").arg(HexBytes(piece.bytes)));
    });
}

// The common way out of a command that runs in the event loop. The first status wins, as later
// calls find ended_ set.
void CliRunner::end(int status) {
    if (ended_)
        return;
    // Set before anything is stopped: a handler that runs because of the cancels below, such as
    // the one for the search's finished signal, sees it and returns instead of ending the run
    // again.
    ended_ = true;
    pollTimer_.stop();
    durationTimer_.stop();
    listenQuiet_.stop();
    listenSilence_.stop();
    writer_.cancel();
    exchange_.cancel();
    search_.stop();
    // The line gets back what it had before the open.
    session_.closePort();
    // Queued, because end() is often called from inside a signal of the search, the writer or the
    // exchange. Whoever receives finished() may take the runner apart only once those calls have
    // returned.
    QMetaObject::invokeMethod(
        this, [this, status] { emit finished(status); }, Qt::QueuedConnection);
}

void CliRunner::interrupt(int signal) {
    if (ended_)
        return;
    // Writes the device has already taken are named first, as they stay in the device whatever
    // happens to the program now.
    if (const QStringList lines = takenLines(); !lines.isEmpty()) {
        for (const QString& line : lines)
            PrintErr(QStringLiteral("已中断，设备已接受写入：%1\n").arg(line));
        if (options_.command == QLatin1String("provision") && stage_ == Stage::Unit) {
            // Set before provisionDone(), which adds it to the unit's reasons, so the unit fails,
            // and which then returns without asking for the next unit. All of this must precede
            // end(), since provisionDone() does nothing once ended_ is set.
            interruptedWhy_ = QStringLiteral("已中断，设备已接受写入：") + lines.join(u'、');
            // A write taken whose check the signal cut off is unchecked, not unwritten.
            for (const RequestFrame& frame : taken_) {
                // Bytes 2 and 3 of a write request are the register, high byte first: 0x0A and
                // 0x05 make 0x0A05. A register that no setting row has leaves row at AddressRow,
                // the slot of the address change.
                const std::uint16_t reg = static_cast<std::uint16_t>(frame[2] << 8 | frame[3]);
                int row = VerifiedWriter::AddressRow;
                for (const SettingRow& setting : SettingRows())
                    row = setting.reg == reg ? setting.index : row;
                auto& report = unit_.reports[static_cast<std::size_t>(row)];
                // A verdict the writer has already given stays; only a slot without one is filled.
                if (!report)
                    report = WriteReport{WriteVerdict::Unchecked, QStringLiteral("已中断")};
            }
            provisionDone();
        }
    }
    if (options_.command == QLatin1String("poll"))
        PrintErr(stats_.summary());
    if (options_.command == QLatin1String("listen") && listenCutter_) {
        // Bytes still held by the cutter are counted and printed before the summary, which would
        // otherwise miss the last frames.
        applyHeard(listenCutter_->giveUp());
        PrintErr(listenSummary());
    }
    // Signal 2 is SIGINT and has a status of its own. Others follow the shell's custom of 128 plus
    // the number, so SIGTERM, 15, gives 143.
    end(signal == 2 ? CliExit::Interrupted : 128 + signal);
}

// Called when stdout can no longer be written. The poll summary can still be given, because it
// goes to stderr.
void CliRunner::outputFailed() {
    if (ended_)
        return;
    if (options_.command == QLatin1String("poll"))
        PrintErr(stats_.summary());
    PrintErr(OutputFailureText());
    end(OutputStatus());
}

// EPIPE means that the reader of the pipe has closed it, as head does when it has enough lines. It
// gets its own status, apart from a full disk or another write error.
int CliRunner::OutputStatus() {
    return OutputError() == EPIPE ? CliExit::OutputGone : CliExit::OutputFailed;
}

// As in the other checks that return an optional status, nullopt means go on and a value is the
// exit status to return. Without --baud the rate is 9600; after a refusal baud may hold the
// refused number, so the caller must not use it.
std::optional<int> CliRunner::usageBaud(int& baud) const {
    baud = 9600;
    if (!options_.has(QStringLiteral("baud")))
        return std::nullopt;
    bool ok = false;
    baud = options_.value(QStringLiteral("baud")).trimmed().toInt(&ok);
    if (!ok || !IsOfferedBaud(baud)) {
        PrintErr(BaudMessage() + QLatin1Char('\n'));
        return CliExit::Usage;
    }
    return std::nullopt;
}

// Writes number only when the option could be read; without the option it is read as COM1. A
// device path is tied to the number ParsePortOption chose for it, so the rest of the program goes
// on dealing in COM numbers.
std::optional<int> CliRunner::portNumber(int& number) const {
#ifdef Q_OS_WIN
    constexpr bool windows = true;
#else
    constexpr bool windows = false;
#endif
    const PortChoice choice =
        ParsePortOption(options_.value(QStringLiteral("port"), QStringLiteral("COM1")), windows);
    if (!choice.error.isEmpty()) {
        PrintErr(choice.error + QLatin1Char('\n'));
        return CliExit::Usage;
    }
    number = choice.number;
    // A device path: COM1 of this process stands for it, and for nothing else.
    if (!choice.path.isEmpty())
        NamePortPath(number, choice.path);
    return std::nullopt;
}

// Opens the port for a command, with nullopt for success. The session's settings and the rate are
// set before selectPort, so the line opens with them already in place.
std::optional<int> CliRunner::openLine(int baud) {
    int number = 1;
    if (auto status = portNumber(number))
        return status;
    // One look at the system's ports for the open, unless a path was given.
    std::optional<PortScan> scan;
    if (!options_.value(QStringLiteral("port")).contains(u'/'))
        scan.emplace();
    session_.configure();
    session_.setBaud(baud);
    if (!session_.selectPort(number)) {
        QString text = QStringLiteral("串口已打开或被占用！\n");
        if (const QString why = comm_->lastError(); !why.isEmpty())
            text += why + QLatin1Char('\n');
        PrintErr(text);
        return CliExit::PortFailed;
    }
    // A warning does not stop the command: the port is open, and the text is only passed on to
    // stderr.
    if (const QString warning = comm_->takeOpenWarning(); !warning.isEmpty())
        PrintErr(warning + QLatin1Char('\n'));
    // Reached only with the port open, so a port that failed to open is reported by the branch
    // above and not as one lost in use.
    watchPort();
    return std::nullopt;
}

// nullopt means go ahead. The commands call this after every value is checked and before the line
// is opened, so a refusal leaves the port and the device untouched.
std::optional<int> CliRunner::confirm(const QString& what) {
    if (options_.has(QStringLiteral("yes")))
        return std::nullopt;
    // Without a terminal, stdin may be a script's data, and a line of it must not be taken for an
    // answer; --yes is asked for instead.
    if (!StdinIsTerminal()) {
        PrintErr(QStringLiteral("写入前需要确认：没有终端时请加 --yes\n"));
        return CliExit::Usage;
    }
    // The question goes to stderr, so it is seen even when stdout is redirected into a file.
    PrintErr(what + QStringLiteral("\n确定写入吗？[y/N] "));
    // The answer is waited for with the signals, so Ctrl+C cancels it.
    if (const int signal = WaitForInputOrSignal(fileno(stdin))) {
        PrintErr(QStringLiteral("\n已取消，未写入\n"));
        return signal == SIGINT ? CliExit::Interrupted : 128 + signal;
    }
    QTextStream in(stdin);
    // End of input gives an empty line, which IsYes takes as a no, so closing the terminal writes
    // nothing.
    if (!IsYes(in.readLine()))
        return CliExit::Usage;
    return std::nullopt;
}

// ---- ports

std::optional<int> CliRunner::runPorts() {
    const PortScan scan;
    const QList<SystemPort> system = PortScan::ports();
    if (format_ == QLatin1String("csv")) {
        PrintBom();
        PrintOut(CsvLine({QStringLiteral("port"), QStringLiteral("path"),
                          QStringLiteral("manufacturer"), QStringLiteral("product"),
                          QStringLiteral("serial"), QStringLiteral("by_id")}) +
                 QLatin1Char('\n'));
    }
    int listed = 0;
    // Walks the numbers COM1 to COM25 and leaves out those that resolve to no device or to one
    // without a description.
    for (int n = 1; n <= 25; ++n) {
        const std::optional<PortDevice> device = ResolvePort(n);
        if (!device || device->description.isEmpty())
            continue;
        ++listed;
        SystemPort info;
        for (const SystemPort& p : system) {
            // A COM number can stand for the device path or for its by-id link, so either may
            // match. The test for an empty byId keeps a port without a link from matching an empty
            // path.
            if (p.path == device->path || (!p.byId.isEmpty() && p.byId == device->path))
                info = p;
        }
        const QString name = QStringLiteral("COM%1").arg(n);
        if (format_ == QLatin1String("json")) {
            QJsonObject o{{QStringLiteral("port"), name},
                          {QStringLiteral("path"), device->path},
                          {QStringLiteral("usb"), info.usb}};
            if (info.usb) {
                o.insert(QStringLiteral("manufacturer"), info.manufacturer);
                o.insert(QStringLiteral("product"), info.product);
                o.insert(QStringLiteral("serial"), info.serialNumber);
            }
            if (!info.byId.isEmpty())
                o.insert(QStringLiteral("by_id"), info.byId);
            PrintJson(o);
        } else if (format_ == QLatin1String("csv")) {
            PrintOut(CsvLine({name, device->path, info.manufacturer, info.product,
                              info.serialNumber, info.byId}) +
                     QLatin1Char('\n'));
        } else {
            QString line = Padded(name, 7) + Padded(device->path, 16);
            if (info.usb)
                line += QStringLiteral("%1 %2 %3 ")
                            .arg(info.manufacturer, info.product, info.serialNumber);
            if (!info.byId.isEmpty())
                line += info.byId;
            else if (!info.usb)
                line += device->description;
            PrintOut(line.trimmed() + QLatin1Char('\n'));
        }
    }
    // Finding no port is not a failure: the message goes to stderr and the status stays Done.
    if (!listed)
        PrintErr(QStringLiteral("没有找到串口\n"));
    return CliExit::Done;
}

// ---- read and poll

std::optional<int> CliRunner::runRead(bool poll) {
    poll_ = poll;
    int baud = 9600;
    if (auto status = usageBaud(baud))
        return status;
    stationTexts_ = StationTexts(options_.value(QStringLiteral("station"), QStringLiteral("1")));
    startText_ = options_.value(QStringLiteral("start"), QStringLiteral("0"));
    // --count has two meanings: for read it is the number of registers, for poll the number of
    // answers to stop after. Poll therefore takes its registers from --registers.
    const QString countText = options_.value(
        poll ? QStringLiteral("registers") : QStringLiteral("count"), QStringLiteral("5"));
    if (const std::optional<QString> refusal = RegisterCountRefusal(countText)) {
        PrintErr(*refusal + QLatin1Char('\n'));
        return CliExit::Usage;
    }
    // Every station is checked and its request built before the port is opened, so a fault in the
    // last one means that nothing was sent to the first. queries_ and stationTexts_ keep the same
    // order, as queryIndex_ points into both.
    for (const QString& station : stationTexts_) {
        const CommandStep step = StationQueryStep(QueryTexts{
            station, options_.value(QStringLiteral("function"), "3"), countText, startText_});
        if (const auto* refusal = std::get_if<Refusal>(&step)) {
            PrintErr(refusal->message + QLatin1Char('\n'));
            return CliExit::Usage;
        }
        queries_ << std::get<Request>(step);
    }
    if (poll) {
        const auto step = PollStartStep(options_.value(QStringLiteral("interval"), "1000"));
        if (std::holds_alternative<Refusal>(step)) {
            PrintErr(IntervalMessage() + QLatin1Char('\n'));
            return CliExit::Usage;
        }
        interval_ = std::get<PollInterval>(step).ms;
        if (options_.has(QStringLiteral("count"))) {
            bool ok = false;
            // Stays 0 without the option, which onQueryResult takes as no limit; a given count
            // must therefore be at least 1.
            wantAnswers_ = options_.value(QStringLiteral("count")).toInt(&ok);
            if (!ok || wantAnswers_ < 1) {
                PrintErr(QStringLiteral("应答次数应为正整数\n"));
                return CliExit::Usage;
            }
        }
        if (options_.has(QStringLiteral("duration"))) {
            const auto s = NumericValue(options_.value(QStringLiteral("duration")));
            if (!s || *s <= 0 || *s > 1e7) {
                PrintErr(QStringLiteral("运行时长应为正数（秒）\n"));
                return CliExit::Usage;
            }
            connect(&durationTimer_, &QTimer::timeout, this, &CliRunner::endPoll);
            durationTimer_.start(static_cast<int>(*s * 1000));
        }
    }
    if (auto status = openLine(baud))
        return status;
    queryIndex_ = 0;
    roundStart_.start();
    // The first query goes out from the event loop, after start() has returned nullopt to its
    // caller, so no result can come before the caller knows that the command is running.
    QTimer::singleShot(0, this, &CliRunner::queryNext);
    return std::nullopt;
}

void CliRunner::queryNext() {
    if (ended_)
        return;
    // The clock starts with the first station of a round only, so the interval runs from round to
    // round and not from one station to the next.
    if (queryIndex_ == 0)
        roundStart_.start();
    exchange(queries_[queryIndex_], startText_,
             [this](const ExchangeResult& r) { onQueryResult(r); });
}

// Drives the whole run: each result is printed and then leads to the next station, the next round
// or the end. Only one request is on the line at a time, because the next one is sent from here.
void CliRunner::onQueryResult(const ExchangeResult& result) {
    const QString station = stationTexts_[queryIndex_];
    stats_.add(result);
    if (result.answered())
        printReading(result, station);
    else {
        anyFailed_ = true;
        printFailure(result, station);
    }
    // An exception counts as well, since the device did reply. Silence and damaged replies do not,
    // so a poll of 10 that meets 2 timeouts sends 12 requests. The run can stop in the middle of a
    // round.
    if (poll_ && wantAnswers_ && stats_.answers + stats_.exceptions >= wantAnswers_) {
        endPoll();
        return;
    }
    ++queryIndex_;
    if (queryIndex_ < queries_.size()) {
        queryNext();
        return;
    }
    queryIndex_ = 0;
    if (!poll_) {
        end(anyFailed_ ? CliExit::DeviceFailed : CliExit::Done);
        return;
    }
    // What is left of the interval after the round: with 1000 ms and a round of 180 ms the wait is
    // 820 ms. A round of 1300 ms gives 0, so the next starts at once and missed rounds are not
    // made up for.
    const qint64 left = interval_ - roundStart_.elapsed();
    pollTimer_.start(static_cast<int>(std::max<qint64>(0, left)));
}

// Reached from the count in onQueryResult and from the duration timer; ended_ keeps the later of
// the two from printing a second summary.
void CliRunner::endPoll() {
    if (ended_)
        return;
    PrintErr(stats_.summary());
    end(stats_.allAnswered() ? CliExit::Done : CliExit::DeviceFailed);
}

void CliRunner::printReading(const ExchangeResult& result, const QString& station) {
    // The texts are kept by the station byte of the request and live on between polls. A reply
    // that fills only some boxes leaves the others as an earlier reply of the same station set
    // them.
    std::array<QString, 8>& boxes = boxes_[At(result.request, 0)];
    for (const BoxText& value : result.effects.values) {
        // The range test keeps an unexpected box number from writing outside the array of 8.
        if (value.box >= 0 && value.box < 8)
            boxes[static_cast<std::size_t>(value.box)] = value.text;
    }
    if (format_ != QLatin1String("csv") && format_ != QLatin1String("json")) {
        printTextRow(result, boxes);
        return;
    }
    std::optional<Reading> reading = ReadingOf(result.reply, result.request, result.wallMs);
    const QStringList captions = ValueCaptions();
    if (!reading) { // a whole answer to another function than the recorder knows
        reading = Reading{result.wallMs, At(result.reply, 0), 0, {}, {}};
    }
    for (int box = 0; box < 5; ++box)
        reading->boxTexts << boxes[static_cast<std::size_t>(box)];
    if (format_ == QLatin1String("csv")) {
        // The mark and the header come with the first reading and not at the start, so a run
        // without an answer leaves stdout empty.
        if (!csvHeaderDone_) {
            csvHeaderDone_ = true;
            PrintBom();
            PrintOut(CsvLine(ReadingColumns()) + QLatin1Char('\n'));
        }
        PrintOut(CsvLine(ReadingFields(*reading)) + QLatin1Char('\n'));
        return;
    }
    QJsonArray registers;
    for (const int v : reading->registers)
        registers.append(v);
    QJsonObject values;
    for (int box = 0; box < 5; ++box) {
        if (!reading->boxTexts[box].isEmpty())
            values.insert(captions[box], reading->boxTexts[box]);
    }
    // Times are rounded to a tenth of a millisecond: 12.34 becomes 123.4, then 123, then 12.3.
    PrintJson(QJsonObject{{QStringLiteral("time"), IsoTime(result.wallMs)},
                          {QStringLiteral("station"), station.trimmed().toInt()},
                          {QStringLiteral("start"), reading->startRegister},
                          {QStringLiteral("registers"), registers},
                          {QStringLiteral("values"), values},
                          {QStringLiteral("response_ms"), std::round(result.responseMs * 10) / 10},
                          {QStringLiteral("reply"), HexBytes(result.reply)}});
}

// The text row, the poll's hot path: one string built in place, no lists.
void CliRunner::printTextRow(const ExchangeResult& result, const std::array<QString, 8>& boxes) {
    // In the order of the first five boxes, as the loop below uses one index for both; moving a
    // caption would label another value with it. Static, so the strings are built once and not for
    // every row.
    static const QString captions[5] = {QStringLiteral("温度值"), QStringLiteral("阀值"),
                                        QStringLiteral("延时值"), QStringLiteral("湿度误差校准"),
                                        QStringLiteral("波特率")};
    const QByteArray& reply = result.reply;
    // A whole answer to a read names its registers; any other leaves them out.
    const bool read = IsWholeAnswer(reply) && result.request.size() >= 4;
    const int station = At(reply, 0);
    QString line;
    line.reserve(160);
    line += IsoTime(result.wallMs);
    line += QStringLiteral("  设备地址 ");
    AppendPadded(line, QString::number(station), 5);
    for (int box = 0; box < 5; ++box) {
        const QString& text = boxes[static_cast<std::size_t>(box)];
        if (text.isEmpty())
            continue;
        line += captions[box];
        line += QLatin1Char(' ');
        AppendPadded(line, text, 8);
    }
    line += QStringLiteral("寄存器 ");
    if (read) {
        // Byte 2 of a read reply counts the data bytes, and each register takes two. The data
        // starts at byte 3, high byte first: 0x01 and 0x2C give 1 * 256 + 44 = 300, and the next
        // register is in bytes 5 and 6.
        const int count = At(reply, 2) / 2;
        for (int j = 0; j < count; ++j) {
            if (j)
                line += QLatin1Char(' ');
            line += QString::number(At(reply, 3 + 2 * j) * 256 + At(reply, 4 + 2 * j));
        }
    }
    line += QLatin1Char(' ');
    line += QLatin1Char('(');
    line += Ms(result.responseMs);
    line += QStringLiteral(" ms)\n");
    PrintOut(line);
}

// Failures go to stdout in the text and JSON forms, in line with the readings. In CSV they go to
// stderr, because the table has no column for them.
void CliRunner::printFailure(const ExchangeResult& result, const QString& station) {
    const QString message = ProblemWords(result);
    if (format_ == QLatin1String("json")) {
        QJsonObject o{{QStringLiteral("time"), IsoTime(result.wallMs)},
                      {QStringLiteral("station"), station.trimmed().toInt()},
                      {QStringLiteral("error"), KindName(result.kind)},
                      {QStringLiteral("message"), message}};
        // The code is added only for an exception, and the reply only when bytes came, so a JSON
        // reader can tell silence from a damaged answer by the missing key.
        if (result.kind == ExchangeResult::Kind::Exception)
            o.insert(QStringLiteral("exception"), result.exceptionCode);
        if (!result.reply.isEmpty())
            o.insert(QStringLiteral("reply"), HexBytes(result.reply));
        PrintJson(o);
        return;
    }
    QString line = QStringLiteral("设备地址 %1：%2").arg(station.trimmed(), ReplyProblem(result));
    if (format_ == QLatin1String("csv"))
        PrintErr(line + QLatin1Char('\n'));
    else
        PrintOut(IsoTime(result.wallMs) + QStringLiteral("  ") + line + QLatin1Char('\n'));
}

// ---- find

std::optional<int> CliRunner::runFind() {
    int baud = 9600;
    if (auto status = usageBaud(baud))
        return status;
    SearchOptions search;
    // --bauds decides alone when it is given. Otherwise --baud only picks the rate to begin with,
    // and without either no starting rate is passed on.
    if (options_.has(QStringLiteral("bauds"))) {
        const auto bauds = BaudList(options_.value(QStringLiteral("bauds")));
        if (!bauds) {
            PrintErr(BaudMessage() + QLatin1Char('\n'));
            return CliExit::Usage;
        }
        search.bauds = *bauds;
    } else {
        search.bauds = SearchOptions::BaudsStartingWith(
            options_.has(QStringLiteral("baud")) ? std::optional<int>(baud) : std::nullopt);
    }
    if (options_.has(QStringLiteral("stations"))) {
        for (const QString& text : StationTexts(options_.value(QStringLiteral("stations")))) {
            bool ok = false;
            const int station = text.trimmed().toInt(&ok);
            // A single station that is no number or lies outside 1 to 247 refuses the whole list,
            // before the port is opened.
            if (!ok || station < 1 || station > 247) {
                PrintErr(QStringLiteral("你输入的设备地址格式有误!\n"));
                return CliExit::Usage;
            }
            search.stations << station;
        }
    }
    search.allBauds = options_.has(QStringLiteral("all-bauds"));
    if (auto status = openLine(search.bauds.first()))
        return status;
    // The bar is drawn only on a terminal; in a log file its carriage returns would pile up as
    // clutter.
    const bool bar = StderrIsTerminal();
    if (format_ == QLatin1String("csv")) {
        PrintBom();
        PrintOut(CsvLine({QStringLiteral("time"), QStringLiteral("address"), QStringLiteral("baud"),
                          QStringLiteral("response_ms")}) +
                 QLatin1Char('\n'));
    }
    connect(&search_, &DeviceSearch::found, this, [this, bar](const FoundDevice& d) {
        // Back to the start of the line and clear it, so that no rest of the bar stands before or
        // after what is printed next.
        if (bar)
            PrintErr(QStringLiteral("\r\033[K"));
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (format_ == QLatin1String("json"))
            PrintJson({{QStringLiteral("time"), IsoTime(now)},
                       {QStringLiteral("address"), d.address},
                       {QStringLiteral("baud"), d.baud},
                       {QStringLiteral("response_ms"), std::round(d.responseMs * 10) / 10}});
        else if (format_ == QLatin1String("csv"))
            PrintOut(CsvLine({IsoTime(now), QString::number(d.address), QString::number(d.baud),
                              Ms(d.responseMs)}) +
                     QLatin1Char('\n'));
        else
            PrintOut(QStringLiteral("找到设备：地址 %1，波特率 %2，响应 %3 ms\n")
                         .arg(d.address)
                         .arg(d.baud)
                         .arg(Ms(d.responseMs)));
    });
    connect(&search_, &DeviceSearch::hint, this,
            [bar](int baud, const QString& text, const QByteArray& bytes) {
                PrintErr(QStringLiteral("%1波特率 %2：%3（%4）\n")
                             .arg(bar ? QStringLiteral("\r\033[K") : QString())
                             .arg(baud)
                             .arg(text, HexBytes(bytes)));
            });
    if (bar)
        connect(&search_, &DeviceSearch::progress, this, [](const SearchProgress& p) {
            const int width = 30;
            // Adding 0.5 rounds to the nearest cell: a fraction of 0.25 gives 7.5 + 0.5 = 8 marks
            // and 22 dots. The fraction must lie within 0 to 1, or the two parts no longer fill
            // the width.
            const int filled = static_cast<int>(p.fraction * width + 0.5);
            PrintErr(QStringLiteral("\r[%1%2] %3%  波特率 %4  站 %5  剩余约 %6 s\033[K")
                         .arg(QString(filled, u'#'), QString(width - filled, u'.'))
                         .arg(static_cast<int>(p.fraction * 100))
                         .arg(p.baud)
                         .arg(p.station)
                         .arg(static_cast<int>(std::ceil(p.secondsLeft))));
        });
    // The search opens the port again when it changes the rate, and that can fail long after the
    // first open went well. The status is the same as for a failed first open.
    connect(&search_, &DeviceSearch::portFailed, this, [this](int, const QString& why) {
        if (ended_)
            return;
        PrintErr(QStringLiteral("串口已打开或被占用！\n") + why + QLatin1Char('\n'));
        end(CliExit::PortFailed);
    });
    connect(&search_, &DeviceSearch::finished, this, [this, bar](bool stopped) {
        if (bar)
            PrintErr(QStringLiteral("\r\033[K"));
        // A stopped search is one that end() or an interruption broke off; it must not be reported
        // as having found nothing.
        if (stopped || ended_)
            return;
        if (search_.devices().isEmpty()) {
            PrintErr(QStringLiteral("没有找到设备\n"));
            end(CliExit::DeviceFailed);
        } else {
            end(CliExit::Done);
        }
    });
    // Started only after all the signals are connected, so nothing it reports early is lost.
    search_.start(search);
    return std::nullopt;
}

// ---- write and set-address

std::optional<int> CliRunner::runWrite() {
    int baud = 9600;
    if (auto status = usageBaud(baud))
        return status;
    if (options_.words.isEmpty()) {
        PrintErr(QStringLiteral("请指定要写入的参数：NAME=VALUE\n"));
        return CliExit::Usage;
    }
    QStringList plan;
    // Every word is checked and turned into a job before the question is asked, so a fault in the
    // last one leaves the device as it was.
    for (const QString& word : options_.words) {
        const qsizetype eq = word.indexOf(u'=');
        // The first "=" divides the word, and eq > 0 asks for a name before it: "=5" and a word
        // without "=" are both refused. Later signs belong to the value, so "a=b=c" has the value
        // "b=c".
        const std::optional<int> row = eq > 0 ? SettingRowOf(word.left(eq)) : std::nullopt;
        if (!row) {
            PrintErr(QStringLiteral("不认识的参数：%1（kt5830-cli write --help 列出参数名）\n")
                         .arg(word));
            return CliExit::Usage;
        }
        const QString value = word.mid(eq + 1);
        const CommandStep step = SettingWriteStep(*row, value);
        if (const auto* refusal = std::get_if<Refusal>(&step)) {
            PrintErr(QStringLiteral("%1：%2\n").arg(word, refusal->message));
            return CliExit::Usage;
        }
        const SettingRow& setting = SettingRows()[static_cast<std::size_t>(*row)];
        // The jobs keep the order of the words. printWrite relies on that, as it pairs the reports
        // with the jobs by counting.
        jobs_ << WriteJob{word.left(eq), value, *row, std::get<Request>(step)};
        plan << QStringLiteral("  %1（%2）= %3")
                    .arg(setting.caption, RegisterName(setting.reg), value);
    }
    const std::optional<int> station = WriteStation(options_);
    if (!station)
        return CliExit::Usage;
    for (WriteJob& job : jobs_) {
        // The station is the first byte of the frame, and the frame's checksum covers it. Sealing
        // must follow the change, or the device would drop the frame as damaged.
        job.request.frame[0] = static_cast<std::uint8_t>(*station);
        SealFrame(job.request.frame);
    }
    if (auto status =
            confirm(QStringLiteral("将在站号 %1 写入：\n").arg(*station) + plan.join(u'\n')))
        return status;
    if (auto status = openLine(baud))
        return status;
    QTimer::singleShot(0, this, &CliRunner::startWrites);
    return std::nullopt;
}

std::optional<int> CliRunner::runSetAddress() {
    int baud = 9600;
    if (auto status = usageBaud(baud))
        return status;
    if (!options_.has(QStringLiteral("from")) || !options_.has(QStringLiteral("to"))) {
        PrintErr(QStringLiteral("请用 --from 和 --to 指定原设备地址和目标设备地址\n"));
        return CliExit::Usage;
    }
    // Both addresses are judged together by the same builder that provision uses, so there is no
    // separate range test here.
    const CommandStep step = AddressWriteStep(options_.value(QStringLiteral("from")),
                                              options_.value(QStringLiteral("to")));
    if (const auto* refusal = std::get_if<Refusal>(&step)) {
        PrintErr(refusal->message + QLatin1Char('\n'));
        return CliExit::Usage;
    }
    const Request request = std::get<Request>(step);
    // Byte 5 is the low byte of the value, which holds the new address, and byte 0 is the station
    // it is sent to. Row -1 marks the job as an address change for startWrites and writeRecord.
    jobs_ << WriteJob{QStringLiteral("address"), QString::number(request.frame[5]), -1, request};
    // The question shows the addresses out of the frame and not the typed text, so what is
    // confirmed is what will be sent.
    if (auto status = confirm(QStringLiteral("将把设备地址 %1 修改为 %2")
                                  .arg(request.frame[0])
                                  .arg(request.frame[5])))
        return status;
    if (auto status = openLine(baud))
        return status;
    QTimer::singleShot(0, this, &CliRunner::startWrites);
    return std::nullopt;
}

// Shared by write and set-address. The signals are connected before the first job is handed over,
// and the jobs go to the writer in list order. The exit status comes from writeFailed_, which
// printWrite gathers over all the reports.
void CliRunner::startWrites() {
    connect(&writer_, &VerifiedWriter::written, this,
            [this](int, const WriteReport& report) { printWrite(report); });
    connect(&writer_, &VerifiedWriter::finished, this,
            [this] { end(writeFailed_ ? CliExit::DeviceFailed : CliExit::Done); });
    for (const WriteJob& job : jobs_) {
        if (job.row < 0)
            writer_.changeAddress(job.request);
        else
            writer_.writeSetting(job.row, job.request);
    }
}

void CliRunner::noteTaken(const ExchangeResult& result) {
    RequestFrame frame{};
    // Only a request of a write frame's length with function 6, write single register, goes on;
    // the reads that check a write end here. The length is tested first, so byte 1 is looked at
    // only when it exists.
    if (result.request.size() != qsizetype(frame.size()) || result.request[1] != 0x06)
        return;
    std::copy(result.request.begin(), result.request.end(), frame.begin());
    // JudgeEcho gives a problem or nothing, so an empty result means that the device repeated the
    // request as it should and has taken the write.
    if (!JudgeEcho(frame, result))
        noteTaken(frame);
}

void CliRunner::noteTaken(const RequestFrame& frame) {
    // A write can be noted twice, by its echo and again by printWrite once it is verified. It must
    // still appear once in what interrupt() prints.
    if (!taken_.contains(frame))
        taken_ << frame;
}

QStringList CliRunner::takenLines() const {
    QStringList lines;
    for (const RequestFrame& frame : taken_) {
        const std::uint16_t reg = static_cast<std::uint16_t>(frame[2] << 8 | frame[3]);
        const auto row = std::find_if(SettingRows().begin(), SettingRows().end(),
                                      [reg](const SettingRow& r) { return r.reg == reg; });
        // A register that no setting row has is the address change: byte 0 is the old address and
        // byte 5 the new one.
        if (row == SettingRows().end())
            lines << QStringLiteral("设备地址 %1 改为 %2").arg(frame[0]).arg(frame[5]);
        else
            lines << QStringLiteral("%1（%2）= %3")
                         .arg(row->caption, RegisterName(row->reg),
                              SettingValueText(row->index, WrittenValue(frame)));
    }
    return lines;
}

QJsonObject CliRunner::writeRecord(const WriteJob& job, const WriteReport& report) const {
    // Indexed by the number of the verdict, so the order must follow WriteVerdict. A verdict added
    // or moved there needs the same change here, or records carry the wrong word.
    static const char* const names[] = {"verified", "not_read_back", "unchecked", "failed"};
    // "value" is the text as the user gave it, and "written" is the number that stands in the
    // frame.
    QJsonObject record{
        {QStringLiteral("time"), IsoTime(QDateTime::currentMSecsSinceEpoch())},
        {QStringLiteral("name"), job.name},
        {QStringLiteral("value"), job.value},
        {QStringLiteral("written"), WrittenValue(job.request.frame)},
        {QStringLiteral("verdict"), QLatin1String(names[static_cast<int>(report.verdict)])}};
    // An address job has no setting row to take the register from, so its register is given here,
    // together with the address the change started from.
    if (job.row >= 0) {
        const SettingRow& setting = SettingRows()[static_cast<std::size_t>(job.row)];
        record.insert(QStringLiteral("register"), RegisterName(setting.reg));
    } else {
        record.insert(QStringLiteral("register"), RegisterName(0x0B00));
        record.insert(QStringLiteral("from"), job.request.frame[0]);
    }
    if (!report.why.isEmpty())
        record.insert(QStringLiteral("why"), report.why);
    return record;
}

void CliRunner::printWrite(const WriteReport& report) {
    // The reports carry no job, so they are matched by count: the first report belongs to the
    // first job. value() gives an empty job past the end of the list instead of reading outside
    // it.
    const WriteJob job = jobs_.value(jobIndex_++);
    // Only a check proves it; an echo that came was noted as it came.
    if (report.verdict == WriteVerdict::Verified)
        noteTaken(job.request.frame);
    // A device that refuses every read of its settings cannot do better; a
    // check that went unanswered can.
    writeFailed_ = writeFailed_ || report.verdict == WriteVerdict::Failed ||
                   report.verdict == WriteVerdict::Unchecked;
    const QJsonObject record = writeRecord(job, report);
    if (format_ == QLatin1String("json")) {
        PrintJson(record);
        return;
    }
    if (format_ == QLatin1String("csv")) {
        if (!csvHeaderDone_) {
            csvHeaderDone_ = true;
            PrintBom();
            PrintOut(CsvLine({"time", "register", "name", "value", "written", "verdict", "why"}) +
                     QLatin1Char('\n'));
        }
        // Time, register and verdict are taken from the JSON record, so both forms give the same
        // words for the same write.
        PrintOut(CsvLine({record.value("time").toString(), record.value("register").toString(),
                          job.name, job.value, QString::number(WrittenValue(job.request.frame)),
                          record.value("verdict").toString(), report.why}) +
                 QLatin1Char('\n'));
        return;
    }
    const QString caption = job.row >= 0 ? SettingRows()[static_cast<std::size_t>(job.row)].caption
                                         : QStringLiteral("设备地址");
    QString line = QStringLiteral("%1（%2）= %3：%4")
                       .arg(caption, record.value("register").toString(), job.value,
                            VerdictText(report.verdict));
    if (!report.why.isEmpty())
        line += QStringLiteral("，") + report.why;
    PrintOut(line + QLatin1Char('\n'));
}

// ---- listen and provision: below

// ---- listen

QString CliRunner::listenSummary() const {
    // The unrecognised figure counts bytes, while the others count frames or events. A broadcast
    // is counted among the requests as well, so the figures are not meant to add up.
    return QStringLiteral("请求 %1，应答 %2，异常 %3，无应答 %4，无法识别的字节 %5，帧内间隔超时 "
                          "%6，广播 %7\n")
        .arg(listenStats_.requests)
        .arg(listenStats_.replies)
        .arg(listenStats_.exceptions)
        .arg(listenStats_.unanswered)
        .arg(listenStats_.garbled)
        .arg(listenStats_.framingFaults)
        .arg(listenStats_.broadcasts);
}

std::optional<int> CliRunner::runListen() {
    if (auto status = usageBaud(listenBaud_))
        return status;
    // Made before the timer and the port, as the handlers connected below use it without a test.
    // interrupt() does test it, because a signal may come before this line has run.
    listenCutter_ = std::make_unique<ListenCutter>(listenBaud_);
    if (options_.has(QStringLiteral("duration"))) {
        const auto s = NumericValue(options_.value(QStringLiteral("duration")));
        if (!s || *s <= 0 || *s > 1e7) {
            PrintErr(QStringLiteral("运行时长应为正数（秒）\n"));
            return CliExit::Usage;
        }
        connect(&durationTimer_, &QTimer::timeout, this, [this] {
            // Whatever the cutter still holds is settled first, so that the summary counts it.
            applyHeard(listenCutter_->giveUp());
            PrintErr(listenSummary());
            end(CliExit::Done);
        });
        durationTimer_.start(static_cast<int>(*s * 1000));
    }
    if (auto status = openLine(listenBaud_))
        return status;
    // No receive events: the session's handler would discard bytes the
    // traffic has not passed on yet. The bytes are drained as they pass.
    comm_->setRThreshold(0);
    connect(comm_.get(), &CommControl::traffic, this, &CliRunner::onListenTraffic);
    listenQuiet_.setSingleShot(true);
    connect(&listenQuiet_, &QTimer::timeout, this, [this] { applyHeard(listenCutter_->giveUp()); });
    listenSilence_.setSingleShot(true);
    // The silence between two frames lasts only a few milliseconds at common rates, and a coarse
    // timer may be late by more than that matters.
    listenSilence_.setTimerType(Qt::PreciseTimer);
    connect(&listenSilence_, &QTimer::timeout, this, &CliRunner::cutHeard);
    return std::nullopt;
}

// The path of a heard byte: the cutter collects it, cutHeard takes out the frames that are
// complete, and applyHeard counts and prints them. Pieces sent by this program are left out.
void CliRunner::onListenTraffic(const TrafficPiece& piece) {
    if (piece.kind != TrafficPiece::Kind::Received)
        return;
    listenCutter_->add(piece.bytes, piece.arrivals, piece.us);
    cutHeard();
    // Empties the receive buffer once the signal has been dealt with, and drops the result: the
    // bytes were already taken from the piece above.
    QMetaObject::invokeMethod(
        this, [this] { comm_->input(); }, Qt::QueuedConnection);
    // A silence this long ends an awaited answer: the master has given up.
    listenQuiet_.start(ExchangeWaitMs(listenBaud_, 8, 21, exchange_.turnaroundMs()));
}

// The frames heard so far, and a look again once the silence after the
// bytes still held would end one.
void CliRunner::cutHeard() {
    const qint64 now = TrafficMicros();
    applyHeard(listenCutter_->take(now));
    const qint64 ends = listenCutter_->silenceEndsUs();
    // A negative time means that no silence is awaited, and the timer is left alone. Otherwise the
    // microseconds are rounded up, so the timer does not look too early: 2500 left gives 2 + 1 = 3
    // ms.
    if (ends >= 0)
        listenSilence_.start(static_cast<int>(std::max<qint64>(0, ends - now) / 1000 + 1));
}

// Goes through the frames in the order they were cut, which the describer in printHeard needs to
// match an answer to its request. An unanswered request is only counted here, as its own row was
// printed when it was heard.
void CliRunner::applyHeard(const QList<HeardFrame>& heard) {
    for (const HeardFrame& frame : heard) {
        switch (frame.kind) {
        case HeardFrame::Kind::Unanswered:
            ++listenStats_.unanswered;
            break;
        case HeardFrame::Kind::Noise:
            // Counted by byte, not by run, and shown on stderr, so the rows on stdout hold whole
            // frames only.
            listenStats_.garbled += static_cast<int>(frame.bytes.size());
            PrintErr(QStringLiteral("无法识别的字节：%1\n").arg(HexBytes(frame.bytes)));
            break;
        case HeardFrame::Kind::Request:
        case HeardFrame::Kind::Reply:
            printHeard(frame);
            break;
        }
    }
}

void CliRunner::printHeard(const HeardFrame& frame) {
    const bool request = frame.kind == HeardFrame::Kind::Request;
    TrafficPiece piece;
    // A request heard on the line is given to the describer as sent and an answer as received, as
    // if this program were the master, so that the same wording serves both.
    piece.kind = request ? TrafficPiece::Kind::Sent : TrafficPiece::Kind::Received;
    piece.bytes = frame.bytes;
    // A request counts from its first byte, an answer to its last.
    piece.us = request ? frame.arrivals.first().us : frame.arrivals.last().us;
    // The frame's time is on the traffic clock, so its age is taken from the present wall time: a
    // frame that is 40000 microseconds old is dated 40 ms back.
    piece.wallMs = QDateTime::currentMSecsSinceEpoch() - (TrafficMicros() - piece.us) / 1000;
    if (!request)
        piece.arrivals = frame.arrivals;
    // A broadcast awaits no answer: the line's describer is not told of it,
    // so the request after it is not taken for one after an unanswered one.
    const TrafficRow row = frame.broadcast ? LineDescriber().describe(piece, listenBaud_)
                                           : describer_.describe(piece, listenBaud_);
    printListenRow(row, request, frame.broadcast);
}

void CliRunner::printListenRow(const TrafficRow& row, bool request, bool broadcast) {
    // Bit 0x80 of the function byte marks an exception: 0x83 is the refusal of function 0x03. Byte
    // 1 is read without a test, so a row must hold at least two bytes.
    if (request)
        ++listenStats_.requests;
    else if (At(row.bytes, 1) & 0x80)
        ++listenStats_.exceptions;
    else
        ++listenStats_.replies;
    if (broadcast)
        ++listenStats_.broadcasts;
    if (row.framingFault)
        ++listenStats_.framingFaults;
    // A negative lastByteUs means that no time is known; -1 carries that on, and the forms below
    // leave the field out or empty.
    const double responseMs = row.lastByteUs >= 0 ? (row.lastByteUs) / 1000.0 : -1;
    if (format_ == QLatin1String("json")) {
        QJsonObject o{{QStringLiteral("time"), IsoTime(row.wallMs)},
                      {QStringLiteral("direction"), request ? "request" : "reply"},
                      {QStringLiteral("station"), At(row.bytes, 0)},
                      {QStringLiteral("function"), At(row.bytes, 1)},
                      {QStringLiteral("bytes"), HexBytes(row.bytes)},
                      {QStringLiteral("words"), row.words}};
        if (!request && responseMs >= 0)
            o.insert(QStringLiteral("response_ms"), std::round(responseMs * 10) / 10);
        if (row.framingFault)
            o.insert(QStringLiteral("framing_fault"), true);
        if (broadcast)
            o.insert(QStringLiteral("broadcast"), true);
        PrintJson(o);
        return;
    }
    if (format_ == QLatin1String("csv")) {
        if (!csvHeaderDone_) {
            csvHeaderDone_ = true;
            PrintBom();
            PrintOut(CsvLine({"time", "direction", "bytes", "words", "response_ms", "framing_fault",
                              "broadcast"}) +
                     QLatin1Char('\n'));
        }
        PrintOut(CsvLine({IsoTime(row.wallMs), request ? "request" : "reply", HexBytes(row.bytes),
                          row.words, !request && responseMs >= 0 ? Ms(responseMs) : QString(),
                          row.framingFault ? "yes" : "", broadcast ? "yes" : ""}) +
                 QLatin1Char('\n'));
        return;
    }
    PrintOut(QStringLiteral("%1  %2 %3  %4\n")
                 .arg(IsoTime(row.wallMs),
                      request ? QStringLiteral("请求") : QStringLiteral("应答"),
                      Padded(HexBytes(row.bytes), 30), row.words));
}

// Prepares everything that can fail without touching a device: the profile, the number of units,
// the question and the report files, then the port. After that the run is a cycle of waiting for a
// unit, writing it, recording it and waiting until it is unplugged.
std::optional<int> CliRunner::runProvision() {
    if (options_.words.size() != 1) {
        PrintErr(QStringLiteral("请指定一个配置文件：kt5830-cli provision PROFILE\n"));
        return CliExit::Usage;
    }
    const FilePath path = PathArgument(options_.words.first());
    const ProfileFile file = ReadProfileFile(path);
    if (!file.error.isEmpty()) {
        PrintErr(QStringLiteral("无法读取配置文件 %1：%2\n").arg(path.shown, file.error));
        return CliExit::Usage;
    }
    const ProfileCheck profile = CheckProfile(file.bytes);
    if (!profile.profile) {
        PrintErr(QStringLiteral("配置文件 %1 有误：%2\n").arg(path.shown, profile.error));
        return CliExit::Usage;
    }
    targetAddress_ = profile.profile->address;
    profileBauds_ = profile.profile->bauds;
    profileSettings_ = profile.profile->settings;
    if (options_.has(QStringLiteral("units"))) {
        bool ok = false;
        // Stays 0 without the option, and provisionDone then asks for further units without end.
        unitsWanted_ = options_.value(QStringLiteral("units")).toInt(&ok);
        if (!ok || unitsWanted_ < 1) {
            PrintErr(QStringLiteral("设备数量应为正整数\n"));
            return CliExit::Usage;
        }
    }
    reportPath_ = options_.value(QStringLiteral("report"));
    reportJsonPath_ = options_.value(QStringLiteral("report-json"));
    QStringList plan{QStringLiteral("每台设备：地址改为 %1").arg(targetAddress_)};
    for (const auto& [row, value] : profileSettings_)
        plan << QStringLiteral("  %1 = %2")
                    .arg(SettingRows()[static_cast<std::size_t>(row)].caption, value);
    if (auto status = confirm(plan.join(u'\n')))
        return status;
    // Tried before any unit is touched: a report that cannot be written stops the run here.
    if (!reportPath_.isEmpty() &&
        !reportCsv_.open(PathArgument(reportPath_), {CsvLine(reportHeader())}, true)) {
        PrintErr(reportCsv_.error() + QLatin1Char('\n'));
        return CliExit::Usage;
    }
    if (!reportJsonPath_.isEmpty() && !reportJson_.open(PathArgument(reportJsonPath_), {}, false)) {
        PrintErr(reportJson_.error() + QLatin1Char('\n'));
        return CliExit::Usage;
    }
    if (auto status = openLine(profileBauds_.first()))
        return status;
    connect(&search_, &DeviceSearch::finished, this, [this](bool stopped) {
        if (stopped || ended_)
            return;
        if (search_.devices().isEmpty()) {
            // An empty search is the normal state while no unit is connected, so it is repeated
            // after 300 ms. QTimer::singleShot is static, so stopping retryTimer_ would not call
            // this off; the test of ended_ in provisionWaitForUnit does that.
            retryTimer_.singleShot(300, this, &CliRunner::provisionWaitForUnit);
            return;
        }
        // From the event loop: the search's last exchange is still being reported.
        const FoundDevice device = search_.devices().first();
        QTimer::singleShot(0, this, [this, device] { provisionUnit(device); });
    });
    // The port did not open again at the next baud: gone, as a port lost under a read.
    connect(&search_, &DeviceSearch::portFailed, this,
            [this](int, const QString& why) { onPortLost(why); });
    connect(&writer_, &VerifiedWriter::settingRead, this,
            [this](int index, std::optional<std::uint16_t> raw, const QString& problem, bool) {
                // The same signal serves both readings of a unit. Phase 0 is the one before the
                // writes; after that the values go to the "after" side. An empty raw value comes
                // with the problem that explains it.
                const std::size_t i = static_cast<std::size_t>(index);
                (unit_.phase == 0 ? unit_.before : unit_.after)[i] = raw;
                (unit_.phase == 0 ? unit_.beforeProblem : unit_.afterProblem)[i] = problem;
            });
    connect(&writer_, &VerifiedWriter::addressRead, this,
            [this](std::optional<int> address, const QString& problem) {
                const std::size_t i = VerifiedWriter::AddressRow;
                // The address read closes the first reading and moves the phase on, so the
                // settings read after it count as "after". It must therefore come last in each
                // reading. -1 stands for an address that could not be read.
                if (unit_.phase == 0) {
                    unit_.addressBefore = address.value_or(-1);
                    unit_.beforeProblem[i] = problem;
                    unit_.phase = 1;
                } else {
                    unit_.addressAfter = address.value_or(-1);
                    unit_.afterProblem[i] = problem;
                }
            });
    connect(&writer_, &VerifiedWriter::written, this, [this](int index, const WriteReport& report) {
        unit_.reports[static_cast<std::size_t>(index)] = report;
    });
    // Put off to the event loop, because provisionDone starts new exchanges and the writer is
    // still in the middle of its own signal here.
    connect(&writer_, &VerifiedWriter::finished, this,
            [this] { QTimer::singleShot(0, this, &CliRunner::provisionDone); });
    QTimer::singleShot(0, this, &CliRunner::provisionWaitForUnit);
    return std::nullopt;
}

// provisionDone fills its fields in this same order, so a change here needs one there. Each
// setting of the profile adds three columns: with two settings there are 6 + 6 + 3 = 15.
QStringList CliRunner::reportHeader() const {
    QStringList header{"time", "port", "adapter_serial", "address_before", "address_after", "baud"};
    for (const auto& [row, value] : profileSettings_) {
        const QString name = QLatin1String(SettingNames()[row].name);
        header << name + QStringLiteral("_before") << name + QStringLiteral("_written")
               << name + QStringLiteral("_after");
    }
    header << "verified"
           << "result"
           << "why";
    return header;
}

void CliRunner::provisionWaitForUnit() {
    // Set ahead of the early return, so the stage is right even while the port is lost and no
    // search can start.
    stage_ = Stage::Searching;
    if (ended_ || portLost_)
        return;
    // Told once for each wait, though the search is started again and again; provisionUnit clears
    // the flag when a unit turns up.
    if (!waitingTold_) {
        waitingTold_ = true;
        PrintErr(QStringLiteral("等待设备接入……\n"));
    }
    SearchOptions search;
    search.bauds = profileBauds_;
    search.serviceTries = 1;
    search_.start(search);
}

// Puts a unit's whole work into the writer in one go: read, change the address, write the
// settings, read again. The results come back through the signals connected in runProvision, and
// provisionDone judges them.
void CliRunner::provisionUnit(const FoundDevice& device) {
    if (portLost_)
        return; // found before the port went: looked for again once it is back
    stage_ = Stage::Unit;
    waitingTold_ = false;
    // Nothing of the last unit may remain: an old report would count for this unit, and an old
    // entry in taken_ would be named as its write if a signal came.
    unit_ = Unit{};
    taken_.clear();
    unit_.startMs = QDateTime::currentMSecsSinceEpoch();
    unit_.baud = device.baud;
    PrintErr(QStringLiteral("找到设备：地址 %1，波特率 %2\n").arg(device.address).arg(device.baud));
    writer_.readSettings();
    const CommandStep change = AddressWriteStep(QString::number(device.address), targetAddress_);
    if (const auto* refusal = std::get_if<Refusal>(&change)) {
        // The reason alone makes the unit fail. The settings are still written and read back, so
        // the report shows what state the unit is in.
        unit_.why << QStringLiteral("地址：") + refusal->message;
    } else if (const Request& request = std::get<Request>(change);
               request.frame[5] != device.address) {
        // Set only when the unit has another address than the target. One that is already right
        // gets no write, and provisionDone then asks for no verdict on it, only for the right
        // address when read again.
        unit_.addressChanged = true;
        writer_.changeAddress(request);
    }
    // Taking the request without a test relies on CheckProfile, which passed the same row and text
    // through the same builder.
    for (const auto& [row, value] : profileSettings_)
        writer_.writeSetting(row, std::get<Request>(SettingWriteStep(row, value)));
    // Read again: the first address read ended "before", so this is "after".
    writer_.readSettings();
}

// Finds the adapter by its path or by its by-id link, as runPorts does. An empty text means that
// the port has gone, is not in the list, or reports no serial number.
QString CliRunner::adapterSerial() const {
    const std::optional<PortDevice> device = ResolvePort(comm_->commPort());
    if (!device)
        return QString();
    for (const SystemPort& p : PortScan::ports()) {
        if (p.path == device->path || (!p.byId.isEmpty() && p.byId == device->path))
            return p.serialNumber;
    }
    return QString();
}

void CliRunner::provisionDone() {
    // Can be reached twice for one unit, from interrupt() and from the call queued when the writer
    // finished. The test of the stage and of ended_ keeps a second record from being written.
    if (ended_ || options_.command != QLatin1String("provision") || stage_ != Stage::Unit)
        return;
    const std::uint8_t target = static_cast<std::uint8_t>(RoundDown(*NumericValue(targetAddress_)));
    // A value read, or why there is none: a report cell is never empty.
    const auto unread = [](const QString& problem) {
        return QStringLiteral("未读到：") +
               (problem.isEmpty() ? QStringLiteral("没有读取") : problem);
    };
    const auto judged = [](const std::optional<WriteReport>& report) {
        if (!report)
            return QStringLiteral("未写入");
        return report->why.isEmpty()
                   ? VerdictText(report->verdict)
                   : VerdictText(report->verdict) + QStringLiteral("，") + report->why;
    };
    // PASS only for a unit whose every write and address was verified.
    QStringList why = unit_.why;
    if (!interruptedWhy_.isEmpty())
        why << interruptedWhy_;
    const auto& addressReport = unit_.reports[VerifiedWriter::AddressRow];
    if (unit_.addressChanged &&
        (!addressReport || addressReport->verdict != WriteVerdict::Verified))
        why << QStringLiteral("地址：") + judged(addressReport);
    // A verified write is not enough: the address read at the end must be the target too. This
    // also covers a unit whose address needed no change.
    if (unit_.addressAfter < 0)
        why << QStringLiteral("地址：写入后") +
                   unread(unit_.afterProblem[VerifiedWriter::AddressRow]);
    else if (unit_.addressAfter != target)
        why << QStringLiteral("地址为 %1，应为 %2").arg(unit_.addressAfter).arg(target);
    QJsonObject parameters;
    QStringList csvParameters;
    for (const auto& [row, value] : profileSettings_) {
        const std::size_t i = static_cast<std::size_t>(row);
        // The number from the frame is kept for the comparison below, as two texts can differ and
        // still mean the same value.
        const std::uint16_t written =
            WrittenValue(std::get<Request>(SettingWriteStep(row, value)).frame);
        const auto& report = unit_.reports[i];
        const QString name = QLatin1String(SettingNames()[row].name);
        const QString before = unit_.before[i] ? SettingValueText(row, *unit_.before[i])
                                               : unread(unit_.beforeProblem[i]);
        const QString after =
            unit_.after[i] ? SettingValueText(row, *unit_.after[i]) : unread(unit_.afterProblem[i]);
        // At most one reason for each setting, the earliest failure first: the write was not
        // verified, then the last reading failed, then it gave another value. The last case
        // catches a setting that a later write changed back.
        if (!report || report->verdict != WriteVerdict::Verified)
            why << QStringLiteral("%1：%2").arg(name, judged(report));
        else if (!unit_.after[i])
            why << QStringLiteral("%1：写入后%2").arg(name, after);
        else if (*unit_.after[i] != written)
            why << QStringLiteral("%1：读回 %2").arg(name, after);
        parameters.insert(
            name, QJsonObject{{QStringLiteral("before"), before},
                              {QStringLiteral("written"), value},
                              {QStringLiteral("after"), after},
                              {QStringLiteral("verdict"),
                               report ? VerdictText(report->verdict) : QStringLiteral("未写入")}});
        csvParameters << before << value << after;
    }
    bool pass = why.isEmpty();
    ++unitsDone_;
    if (!pass)
        ++unitsFailed_;
    // If the port has gone meanwhile, an empty device gives an empty path, and the record is still
    // written.
    const QString port = ResolvePort(comm_->commPort()).value_or(PortDevice{}).path;
    const QString time = IsoTime(unit_.startMs);
    const QString addressBefore = unit_.addressBefore < 0
                                      ? unread(unit_.beforeProblem[VerifiedWriter::AddressRow])
                                      : QString::number(unit_.addressBefore);
    const QString addressAfter = unit_.addressAfter < 0
                                     ? unread(unit_.afterProblem[VerifiedWriter::AddressRow])
                                     : QString::number(unit_.addressAfter);
    // JSON keeps an address a number, and says why when there is none.
    const auto addressValue = [](int address, const QString& text) {
        return address < 0 ? QJsonValue(text) : QJsonValue(address);
    };
    // The order must match reportHeader(): six fixed fields, three for each setting, then
    // verified, result and why.
    const QStringList csvFields =
        QStringList{time,          port,         adapterSerial(),
                    addressBefore, addressAfter, QString::number(unit_.baud)}
        << csvParameters << (pass ? QStringLiteral("yes") : QStringLiteral("no"))
        << (pass ? QStringLiteral("PASS") : QStringLiteral("FAIL")) << why.join(u'；');
    const QJsonObject record{
        {QStringLiteral("time"), time},
        {QStringLiteral("port"), port},
        {QStringLiteral("adapter_serial"), adapterSerial()},
        {QStringLiteral("address_before"), addressValue(unit_.addressBefore, addressBefore)},
        {QStringLiteral("address_after"), addressValue(unit_.addressAfter, addressAfter)},
        {QStringLiteral("baud"), unit_.baud},
        {QStringLiteral("parameters"), parameters},
        {QStringLiteral("verified"), pass},
        {QStringLiteral("result"), pass ? "PASS" : "FAIL"},
        {QStringLiteral("why"), why.join(u'；')}};
    // A unit whose record is not in the report is not done: FAIL, and no more units.
    bool reportFailed = false;
    for (auto [file, line] :
         {std::pair{&reportCsv_, CsvLine(csvFields)},
          std::pair{&reportJson_,
                    QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact))}}) {
        // A report that was not asked for is not open and is passed over. Both files are tried
        // even if the first fails, so each gets the record if it can take it.
        if (file->isOpen() && !file->append(line)) {
            reportFailed = true;
            why << file->error();
            PrintErr(file->error() + QLatin1Char('\n'));
        }
    }
    // Only a unit that had passed is counted as failed here; one that failed before was counted
    // above and must not count twice.
    if (reportFailed && pass) {
        pass = false;
        ++unitsFailed_;
    }
    const bool colour = StderrIsTerminal();
    const QString verdict = pass ? QStringLiteral("PASS") : QStringLiteral("FAIL");
    PrintOut(QStringLiteral("%1 第 %2 台  %3%4%5  地址 %6  %7\n")
                 .arg(time)
                 .arg(unitsDone_)
                 .arg(colour ? (pass ? QStringLiteral("\033[1;42;97m ")
                                     : QStringLiteral("\033[1;41;97m "))
                             : QString(),
                      verdict, colour ? QStringLiteral(" \033[0m") : QString())
                 .arg(addressAfter)
                 .arg(why.join(u'；')));
    // The signal ends the run; nothing more goes on the line.
    if (!interruptedWhy_.isEmpty())
        return;
    // The status looks at the whole run: one failed unit among many gives DeviceFailed even when
    // the last one passed.
    if (reportFailed || (unitsWanted_ && unitsDone_ >= unitsWanted_)) {
        end(unitsFailed_ ? CliExit::DeviceFailed : CliExit::Done);
        return;
    }
    PrintErr(QStringLiteral("请取下这台设备\n"));
    // Starts from 0 for each unit; a count left from the last one would let the first silence pass
    // for an unplugged unit.
    quietTries_ = 0;
    provisionWaitForUnplug();
}

void CliRunner::provisionWaitForUnplug() {
    stage_ = Stage::Unplug;
    if (ended_ || portLost_)
        return;
    Request probe = AddressReadRequest();
    // The probe only asks whether something still answers; its result is judged by kind alone, and
    // the address in the reply is not used.
    probe.mode = ReplyMode::None;
    exchange(probe, QString(), [this](const ExchangeResult& r) {
        // Twice silent in a row: the unit is gone (one lost frame is not enough).
        quietTries_ = r.kind == ExchangeResult::Kind::NoAnswer ? quietTries_ + 1 : 0;
        // Any result other than silence, even a damaged reply, sets the count back to 0: silent,
        // answer, silent, silent counts 1, 0, 1, 2, and only then is the next unit looked for.
        // Without this wait the search would find the finished unit again and write it once more.
        if (quietTries_ >= 2) {
            provisionWaitForUnit();
            return;
        }
        retryTimer_.singleShot(200, this, &CliRunner::provisionWaitForUnplug);
    });
}

} // namespace kt5830
