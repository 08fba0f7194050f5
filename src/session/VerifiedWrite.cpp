// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/VerifiedWrite.h"

#include "commands/AddressCommands.h"
#include "commands/DeviceLimits.h"
#include "modbus/Crc16.h"

#include <algorithm>

namespace kt5830 {

namespace {

// The number itself is printed by ProblemWords, so a code outside 1 to 4 still reaches the user
// even though its name here is only the general one.
QString ExceptionName(int code) {
    switch (code) {
    case 1:
        return QStringLiteral("功能码不支持");
    case 2:
        return QStringLiteral("寄存器地址无效");
    case 3:
        return QStringLiteral("数据值无效");
    case 4:
        return QStringLiteral("设备故障");
    default:
        return QStringLiteral("未知异常");
    }
}

QString Hex(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QString RangeText(int index) {
    const ValueRange range = SettingRange(index);
    return QStringLiteral("%1到%2").arg(range.low).arg(range.high);
}

} // namespace

// The table is built once, on the first call. Position i must hold index i, because onFinished
// picks a row's register for the read-back by position. The registers step by two: row 3 is 0x0A00
// + 6 = 0x0A06.
const std::array<SettingRow, ParameterRows>& SettingRows() {
    static const std::array<SettingRow, ParameterRows> rows{{
        {0, 0x0A00, QStringLiteral("延时值"), QStringLiteral("-10到10")},
        {1, 0x0A02, QStringLiteral("湿度误差校准"), QStringLiteral("-10到10")},
        {2, 0x0A04, QStringLiteral("波特率"), QStringLiteral("2400,4800,9600或19200")},
        {3, 0x0A06, QStringLiteral("温度误差校准"), RangeText(3)},
        {4, 0x0A08, QStringLiteral("湿度误差校准"), RangeText(4)},
        {5, 0x0A0A, QStringLiteral("DA输出最小值"), RangeText(5)},
    }};
    return rows;
}

// The register goes high byte first, so 0x0A02 becomes 0A 02, followed by the count 00 01.
RequestFrame RegisterReadFrame(std::uint8_t station, std::uint16_t reg) {
    RequestFrame frame{station,
                       FunctionCode::ReadHoldingRegisters,
                       static_cast<std::uint8_t>(reg >> 8),
                       static_cast<std::uint8_t>(reg & 0xFF),
                       0,
                       1};
    // Sealing comes last because the checksum covers the bytes before it; a byte changed
    // afterwards would no longer match.
    SealFrame(frame);
    return frame;
}

QString SettingValueText(int index, std::uint16_t raw) {
    // Only a row whose lower limit is negative is read as signed. There raw 0xFF9C is 65436 -
    // 65536 = -100, which rows 0 and 1 then show as -1.00; in an unsigned row the same raw value
    // stays 65436.
    const int value = SettingRange(index).low < 0 && raw >= 0x8000 ? int(raw) - 0x10000 : int(raw);
    if (index <= 1)
        return QString::number(value / 100.0, 'f', 2);
    return QString::number(value);
}

QString ProblemWords(const ExchangeResult& result) {
    using K = ExchangeResult::Kind;
    switch (result.kind) {
    case K::NoAnswer:
        return QStringLiteral("设备无应答");
    case K::NotSent:
        return QStringLiteral("请求未能发出（端口未打开或发送缓冲已满）");
    case K::BadCrc:
        return QStringLiteral("应答无法校验");
    case K::CutShort:
        return QStringLiteral("应答不完整");
    case K::Exception:
        // The code is padded to two decimal digits, so exception 2 reads as 02.
        return QStringLiteral("设备拒绝：异常码%1（%2）")
            .arg(result.exceptionCode, 2, 10, QLatin1Char('0'))
            .arg(ExceptionName(result.exceptionCode));
    case K::OtherStation:
        // The cast to an unsigned byte matters: where char is signed, station 250 would otherwise
        // print as -6. An empty request has no first byte to read and shows station 0.
        return QStringLiteral("应答来自站%1，不是请求的站%2")
            .arg(result.otherStation)
            .arg(result.request.isEmpty() ? 0 : static_cast<std::uint8_t>(result.request[0]));
    case K::Answer:
        break;
    }
    return QString();
}

QString ReplyProblem(const ExchangeResult& result) {
    using K = ExchangeResult::Kind;
    const QString words = ProblemWords(result);
    const bool showBytes =
        result.kind == K::BadCrc || result.kind == K::CutShort || result.kind == K::OtherStation;
    // With no bytes to show, the plain words stand alone rather than with an empty pair of
    // brackets.
    if (showBytes && !result.reply.isEmpty())
        return QStringLiteral("%1（%2）").arg(words, Hex(result.reply));
    return words;
}

// Codes 3 and 4 are left out on purpose: they do not say that the register is unreadable, so
// NotAnswered turns them into Unchecked instead of NotReadBack.
bool ReadRefused(const ExchangeResult& result) {
    return result.kind == ExchangeResult::Kind::Exception &&
           (result.exceptionCode == 1 || result.exceptionCode == 2);
}

QString VerdictText(WriteVerdict verdict) {
    switch (verdict) {
    case WriteVerdict::Verified:
        return QStringLiteral("已写入并核对");
    case WriteVerdict::NotReadBack:
        return QStringLiteral("已写入，设备不支持回读");
    case WriteVerdict::Unchecked:
        return QStringLiteral("未核对");
    case WriteVerdict::Failed:
        break;
    }
    return QStringLiteral("失败");
}

std::optional<WriteReport> JudgeEcho(const RequestFrame& request, const ExchangeResult& echo) {
    // An exception, silence or a damaged reply ends here with its own words. The caller then uses
    // EchoLost to tell a definite failure from an echo that merely went missing.
    if (!echo.answered())
        return WriteReport{WriteVerdict::Failed, QStringLiteral("写入：") + ReplyProblem(echo)};
    const QByteArray sent = FrameBytes(request);
    // first() must not be asked for more bytes than there are, hence the minimum. Bytes after the
    // eighth take no part in the comparison, but the failure text shows them.
    const QByteArray got = echo.reply.first(std::min<qsizetype>(echo.reply.size(), 8));
    const bool fromAnyStation = request[0] == AnyStation;
    // For station 250 only bytes 1 to 5 are compared: the function, the register and the value.
    // Byte 0 is the device's own address, say 7 instead of 250, and bytes 6 and 7 are a CRC
    // computed over that different byte. A reply shorter than 8 bytes never matches.
    const bool same =
        got.size() == 8 && (fromAnyStation ? got.mid(1, 5) == sent.mid(1, 5) : got == sent);
    if (!same)
        return WriteReport{WriteVerdict::Failed,
                           QStringLiteral("应答与请求不一致（%1）").arg(Hex(echo.reply))};
    return std::nullopt;
}

std::optional<std::uint16_t> OneRegister(const ExchangeResult& result) {
    const QByteArray& r = result.reply;
    // Seven bytes are the least a one-register answer can have: station, function 3, byte count 2,
    // two data bytes and two CRC bytes. The size test comes first so that the indexing after it
    // stays in range.
    if (!result.answered() || r.size() < 7 || std::uint8_t(r[1]) != 3 || std::uint8_t(r[2]) != 2)
        return std::nullopt;
    // High byte first: data bytes 01 2C give 0x012C = 300. The unsigned casts keep a byte of 0x80
    // or more from spreading its sign into the other half.
    return static_cast<std::uint16_t>(std::uint8_t(r[3]) << 8 | std::uint8_t(r[4]));
}

namespace {

// A check that got no answer: the device's own refusal says it cannot be
// read; anything else (silence, a bad CRC, another station, any other
// exception) proves nothing about what it stored.
WriteReport NotAnswered(const QString& check, const ExchangeResult& reply) {
    return {ReadRefused(reply) ? WriteVerdict::NotReadBack : WriteVerdict::Unchecked,
            check + ReplyProblem(reply)};
}

} // namespace

WriteReport JudgeReadBack(std::uint16_t written, const ExchangeResult& readBack) {
    if (!readBack.answered())
        return NotAnswered(QStringLiteral("回读："), readBack);
    // An answer of the wrong shape counts as Failed, not Unchecked: the device did reply, but not
    // with the one register asked for.
    const std::optional<std::uint16_t> held = OneRegister(readBack);
    if (!held)
        return {WriteVerdict::Failed,
                QStringLiteral("回读：应答不是一个寄存器（%1）").arg(Hex(readBack.reply))};
    // Both sides are raw 16-bit register values, so negative settings compare correctly without
    // undoing any scaling. The message shows them raw as well, so -100 would appear as 65436.
    if (*held != written)
        return {WriteVerdict::Failed,
                QStringLiteral("回读值为%1，写入的是%2").arg(*held).arg(written)};
    return {WriteVerdict::Verified, QString()};
}

WriteReport JudgeAddressCheck(std::uint8_t newAddress, const ExchangeResult& reply) {
    if (!reply.answered() || reply.reply.isEmpty())
        return NotAnswered(QStringLiteral("读地址："), reply);
    // The first byte of a reply is the sender's station, and that alone decides; the data in the
    // reply is not looked at.
    const int from = std::uint8_t(reply.reply[0]);
    if (from != newAddress)
        return {WriteVerdict::Failed,
                QStringLiteral("读地址应答来自地址%1，不是新地址%2").arg(from).arg(newAddress)};
    return {WriteVerdict::Verified, QString()};
}

std::optional<WriteReport> JudgeBusCheck(const ExchangeResult& reply, int* own) {
    const QString nothing = QStringLiteral("；未写入");
    // Several known stations are tested before a collision, because that message can name them,
    // for example 1、7. Both tests come before the reply's kind, since even a well-formed answer
    // does not prove that only one device spoke.
    if (reply.stations.size() > 1) {
        QStringList found;
        for (const int station : reply.stations)
            found << QString::number(station);
        return WriteReport{WriteVerdict::Failed,
                           QStringLiteral("至少两台设备应答站号250：%1%2，请改用设备自己的地址")
                               .arg(found.join(QStringLiteral("、")), nothing)};
    }
    if (reply.collided)
        return WriteReport{
            WriteVerdict::Failed,
            QStringLiteral("至少两台设备应答站号250（应答相互冲突）%1").arg(nothing)};
    // An exception reply serves as well as a normal one here: it still shows that a device is
    // there and carries its station in the first byte.
    const bool answered =
        reply.kind == ExchangeResult::Kind::Answer || reply.kind == ExchangeResult::Kind::Exception;
    if (!answered || reply.reply.isEmpty())
        return WriteReport{WriteVerdict::Failed,
                           QStringLiteral("读地址：") + ReplyProblem(reply) + nothing};
    // The address is handed out only on success; on each refusal above, the caller's variable
    // keeps its old value.
    if (own)
        *own = std::uint8_t(reply.reply[0]);
    return std::nullopt;
}

std::optional<WriteReport> JudgeAddressFree(std::uint8_t newAddress, const ExchangeResult& reply) {
    using K = ExchangeResult::Kind;
    // A reply from another station does not come from the new address, so it counts as free just
    // as silence does.
    if (reply.kind == K::NoAnswer || reply.kind == K::OtherStation)
        return std::nullopt;
    // A request that never went out proves nothing about the address, so the change is refused
    // rather than tried.
    if (reply.kind == K::NotSent)
        return WriteReport{WriteVerdict::Failed, ReplyProblem(reply) + QStringLiteral("；未更改")};
    // What is left includes exceptions and damaged or cut replies: something spoke when the new
    // address was asked, and that is enough to treat it as taken.
    return WriteReport{WriteVerdict::Failed,
                       QStringLiteral("地址%1已有设备应答；未更改").arg(newAddress)};
}

// NotSent and Exception are absent because the outcome is known: nothing went out, or the device
// said no. An answer that differs from the request is not a lost echo either, so it fails without
// a read-back.
bool EchoLost(const ExchangeResult& echo) {
    using K = ExchangeResult::Kind;
    return echo.kind == K::NoAnswer || echo.kind == K::CutShort || echo.kind == K::BadCrc ||
           echo.kind == K::OtherStation;
}

WriteReport JudgeAfterLostEcho(const ExchangeResult& echo, const WriteReport& check) {
    const QString lost = QStringLiteral("写入的回显：") + ReplyProblem(echo);
    switch (check.verdict) {
    case WriteVerdict::Verified:
        return {WriteVerdict::Verified, lost + QStringLiteral("；回读的值与写入的一致")};
    // NotReadBack is lowered to Unchecked here. That verdict claims the value was written, and
    // with the echo gone and the read refused nothing supports the claim.
    case WriteVerdict::NotReadBack:
    case WriteVerdict::Unchecked:
        return {WriteVerdict::Unchecked, lost + QStringLiteral("；") + check.why};
    case WriteVerdict::Failed:
        break;
    }
    return {WriteVerdict::Failed, lost + QStringLiteral("；") + check.why};
}

VerifiedWriter::VerifiedWriter(Exchange& exchange, QObject* parent)
    : QObject(parent), exchange_(exchange) {
    // The exchange can have other users, and its signal arrives here for their exchanges too;
    // onFinished ignores those by testing running_.
    connect(&exchange_, &Exchange::finished, this, &VerifiedWriter::onFinished);
}

namespace {

Request ReadRequest(std::uint8_t station, std::uint16_t reg) {
    return MakeRequest(RegisterReadFrame(station, reg), ReplyMode::None, QueryThreshold(1));
}

} // namespace

void VerifiedWriter::readSettings() {
    // When the writer is idle, the first enqueue starts its exchange at once and the remaining
    // rows wait behind it, in table order.
    for (const SettingRow& row : SettingRows())
        enqueue({Step::ReadSetting, row.index, ReadRequest(AnyStation, row.reg)});
    enqueue({Step::ReadAddress, AddressRow, AddressReadRequest()});
}

// The running job has already left the queue, so it has to be tested separately; otherwise a
// second check would be queued while the first is on the line.
bool VerifiedWriter::checkQueued(Step step) const {
    return std::any_of(queue_.begin(), queue_.end(),
                       [step](const Job& job) { return job.step == step; }) ||
           (running_ && running_->step == step);
}

void VerifiedWriter::writeSetting(int index, const Request& request) {
    // One bus check serves a whole run: it is skipped once the device's own address is known or
    // while a check is still pending. Jobs run in order, so the check is done before the write
    // queued behind it.
    if (request.frame[0] == Exchange::ServiceStation && !ownAddress_ &&
        !checkQueued(Step::CheckBus))
        enqueue({Step::CheckBus, index, AddressReadRequest()});
    enqueue({Step::Write, index, request, WrittenValue(request.frame)});
}

void VerifiedWriter::changeAddress(const Request& request) {
    // In the change request, byte 0 is the station addressed and byte 5 the low byte of the value,
    // which is the new address.
    const std::uint8_t from = request.frame[0];
    const std::uint8_t to = request.frame[5];
    if (from == Exchange::ServiceStation && !ownAddress_ && !checkQueued(Step::CheckBus))
        enqueue({Step::CheckBus, AddressRow, AddressReadRequest()});
    // Changing to the address already in use gets no such check, because the device itself would
    // answer and its own change would be refused.
    if (to != from) {
        Job free{Step::CheckFree, AddressRow,
                 MakeRequest(RegisterReadFrame(to, 0x0000), ReplyMode::None, QueryThreshold(1))};
        free.newAddress = to;
        // The check is sent to the new address, not to 250, so its frame does not show where the
        // change goes through. This flag lets refuseQueued drop the check together with its
        // change.
        free.throughService = from == Exchange::ServiceStation;
        enqueue(free);
    }
    Job job{Step::ChangeAddress, AddressRow, request};
    job.newAddress = to;
    enqueue(job);
}

void VerifiedWriter::refuseQueued(const WriteReport& report, bool throughServiceOnly) {
    // Every write still waiting is refused with the check's reason, nothing sent.
    QList<Job> kept;
    QList<int> refused;
    for (const Job& job : std::as_const(queue_)) {
        const bool write = job.step == Step::Write || job.step == Step::ChangeAddress;
        const bool through = job.request.frame[0] == Exchange::ServiceStation || job.throughService;
        // A dropped CheckFree is noted as -1 and reported to nobody, since its address change
        // gives the report for that row. Reads stay queued, as do writes addressed directly when
        // only those through 250 are refused.
        if ((write || job.step == Step::CheckFree) && (through || !throughServiceOnly))
            refused << (write ? job.index : -1);
        else
            kept << job;
    }
    // The queue is replaced before the signals go out, so a slot that calls busy() no longer sees
    // the refused jobs.
    queue_ = kept;
    for (const int index : refused) {
        if (index >= 0)
            emit written(index, report);
    }
}

void VerifiedWriter::cancel() {
    ownAddress_.reset();
    queue_.clear();
    // The exchange is cancelled only when a job of this writer is running, so that another user's
    // exchange is left alone.
    if (running_)
        exchange_.cancel();
    running_.reset();
}

void VerifiedWriter::enqueue(Job job) {
    // A job added while another runs just waits: onFinished calls next() after each step and
    // reaches it in turn.
    queue_.append(std::move(job));
    if (!running_)
        next();
}

void VerifiedWriter::next() {
    if (queue_.isEmpty()) {
        ownAddress_.reset(); // the next run asks the bus again
        emit finished();
        return;
    }
    running_ = queue_.takeFirst();
    // These two requests can draw answers from several devices, so the exchange must keep
    // listening past the first reply to fill in the stations that JudgeBusCheck and onFinished
    // look at.
    exchange_.setWatchWhole(running_->step == Step::CheckBus ||
                            running_->step == Step::CheckAddress);
    if (!exchange_.start(running_->request)) {
        // Someone else's exchange is running: the step fails as not sent.
        ExchangeResult result;
        result.kind = ExchangeResult::Kind::NotSent;
        result.request = FrameBytes(running_->request.frame);
        // The failure is delivered through the event loop, not by a direct call. A caller such as
        // readSettings can therefore queue all its jobs before the first result is signalled, and
        // a run of failed starts does not nest next() inside itself.
        QMetaObject::invokeMethod(
            this, [this, result] { onFinished(result); }, Qt::QueuedConnection);
    }
}

void VerifiedWriter::onFinished(const ExchangeResult& result) {
    if (!running_)
        return;
    // The job is copied because running_ is cleared before the signals and before the follow-up
    // step is queued.
    const Job job = *running_;
    running_.reset();
    // Whole-watching is switched off again at once, so that it does not carry over to an exchange
    // started by someone else.
    exchange_.setWatchWhole(false);
    emit exchanged(result);
    switch (job.step) {
    case Step::CheckBus: {
        int own = 0;
        // Only jobs that go through 250 depend on this answer, so the others stay in the queue.
        if (const auto refused = JudgeBusCheck(result, &own))
            refuseQueued(*refused, true);
        else
            ownAddress_ = own;
        break;
    }
    case Step::CheckFree:
        // The one device on the bus already at the new address: nothing to refuse.
        if (ownAddress_ && *ownAddress_ == job.newAddress)
            break;
        // The first ChangeAddress in the queue is the right one: changeAddress queues the check
        // directly before its change, and jobs run in order.
        if (const auto refused = JudgeAddressFree(job.newAddress, result)) {
            // Only the address change this check was for.
            const auto it = std::find_if(queue_.begin(), queue_.end(), [](const Job& j) {
                return j.step == Step::ChangeAddress;
            });
            if (it != queue_.end()) {
                queue_.erase(it);
                emit written(AddressRow, *refused);
            }
        }
        break;
    case Step::ReadSetting: {
        const auto value = OneRegister(result);
        // The problem text is empty with a value, shows the bytes when an answer had the wrong
        // shape, and otherwise gives the reason no answer came.
        emit settingRead(job.index, value,
                         value ? QString()
                         : result.answered()
                             ? QStringLiteral("应答不是一个寄存器（%1）").arg(Hex(result.reply))
                             : ReplyProblem(result),
                         ReadRefused(result));
        break;
    }
    case Step::ReadAddress:
        if (result.answered() && !result.reply.isEmpty())
            emit addressRead(std::uint8_t(result.reply[0]), QString());
        else
            emit addressRead(std::nullopt, ReplyProblem(result));
        break;
    case Step::Write:
        // Only a definite failure is reported straight away. A good echo and a lost one both lead
        // to the read-back, and the row gets its report from there.
        if (const auto failed = JudgeEcho(job.request.frame, result); failed && !EchoLost(result)) {
            emit written(job.index, *failed);
        } else {
            // Read back from the device's own address when it went through 250.
            const std::uint8_t station =
                job.request.frame[0] == Exchange::ServiceStation && ownAddress_
                    ? std::uint8_t(*ownAddress_)
                    : job.request.frame[0];
            Job back{Step::ReadBack, job.index,
                     ReadRequest(station, SettingRows()[std::size_t(job.index)].reg), job.written};
            // The lost echo travels with the read-back, so the final report can name both what
            // went missing and what the check found.
            if (failed)
                back.lostEcho = result;
            // The read-back goes to the front of the queue. Behind a second write to the same
            // register it would find the newer value and report the first write as failed.
            queue_.prepend(back);
        }
        break;
    case Step::ReadBack: {
        const WriteReport report = JudgeReadBack(job.written, result);
        emit written(job.index, job.lostEcho ? JudgeAfterLostEcho(*job.lostEcho, report) : report);
        break;
    }
    case Step::ChangeAddress:
        if (const auto failed = JudgeEcho(job.request.frame, result); failed && !EchoLost(result)) {
            emit written(job.index, *failed);
        } else {
            // The 0 fills the written value, which an address check does not use; the new address
            // is what it compares.
            Job check{Step::CheckAddress, AddressRow, AddressReadRequest(), 0, job.newAddress};
            if (failed)
                check.lostEcho = result;
            // It runs ahead of the waiting jobs, so ownAddress_ is up to date before the next
            // write picks its read-back station.
            queue_.prepend(check);
        }
        break;
    case Step::CheckAddress: {
        // Watched whole: on a bus of several, the new address among those that answered.
        WriteReport report = JudgeAddressCheck(job.newAddress, result);
        // The reply judged above may come from another device on the bus. With stations 3 and 9
        // answering and 9 the new address, the change is verified even if 3 came first.
        if (result.answered() && result.stations.contains(job.newAddress))
            report = {WriteVerdict::Verified, QString()};
        // The writes after it are read back from where the device is now.
        if (report.verdict == WriteVerdict::Verified && ownAddress_)
            ownAddress_ = job.newAddress;
        emit written(job.index, job.lostEcho ? JudgeAfterLostEcho(*job.lostEcho, report) : report);
        break;
    }
    }
    // Each step ends here, failed ones included, so one refused write does not stop the rest; with
    // an empty queue this call emits finished().
    next();
}

} // namespace kt5830
