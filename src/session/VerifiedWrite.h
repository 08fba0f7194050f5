// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "commands/Command.h"
#include "commands/ParameterWrite.h"
#include "session/Exchange.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace kt5830 {

// Settings written and then checked: the parameter write's frame, its echo,
// and the register read back; the address change and the read-address
// request after it. The decisions here are pure; VerifiedWriter (below, once
// an exchange is there) runs them on the line.

// One of the six setting rows of the form: "设置" i writes register 0A00 + 2i.
struct SettingRow {
    int index = 0;
    std::uint16_t reg = 0;
    QString caption; // the form's row label
    QString limits;  // what the write accepts, as the settings window shows it
};
const std::array<SettingRow, ParameterRows>& SettingRows();

// Function 3, one register, at the station.
RequestFrame RegisterReadFrame(std::uint8_t station, std::uint16_t reg);

// The setting a register value stands for, the write's scaling undone: rows 0
// and 1 are hundredths, and a register that holds signed values (the delay
// and the calibrations) is read in two's complement.
QString SettingValueText(int index, std::uint16_t raw);

// The value of an answer to a one-register read, if it is one.
std::optional<std::uint16_t> OneRegister(const ExchangeResult& result);

// Why a reply is no use, in words ("设备无应答" ...); empty for an answer. The
// command line, the settings window and the write reports all say it so.
QString ProblemWords(const ExchangeResult& result);
// The same, with the bytes that came when they are what went wrong (a bad CRC,
// a cut reply, another station's).
QString ReplyProblem(const ExchangeResult& result);

// The device refused the read (exception 01 or 02): the register cannot be
// read, as opposed to a read that got no usable answer.
bool ReadRefused(const ExchangeResult& result);

// The outcome of a write, as each row of the settings window says it.
enum class WriteVerdict {
    Verified,    // 已写入并核对
    NotReadBack, // 已写入，设备不支持回读: the device refused the read (exception 01 or 02)
    Unchecked, // 未核对: the echo came, but no answer to the check proves the value stored
    Failed,    // 失败
};
QString VerdictText(WriteVerdict verdict);

struct WriteReport {
    WriteVerdict verdict = WriteVerdict::Failed;
    QString why; // empty when verified
};

// The echo of a write: the request itself, byte for byte, except that a
// request to station 250 is answered from the device's own address (and so
// with its own CRC). nullopt when it is that echo, else the failure.
std::optional<WriteReport> JudgeEcho(const RequestFrame& request, const ExchangeResult& echo);

// The register read back after the write: it must hold the value written. A
// device that refuses the read (exception 01 or 02) was written and cannot
// tell; any other outcome that is not an answer leaves the write unchecked.
WriteReport JudgeReadBack(std::uint16_t written, const ExchangeResult& readBack);

// The read-address request after an address change: the device must answer
// from the new address; the rest is judged as a read-back is.
WriteReport JudgeAddressCheck(std::uint8_t newAddress, const ExchangeResult& reply);

// Whether a write's echo went missing on the way (silence, a cut or garbled
// reply, another station's): the write may have been taken all the same, so
// its check still runs and decides.
bool EchoLost(const ExchangeResult& echo);
// The check of a write whose echo went missing: it is verified only when the
// check proves the value; otherwise nothing says it was written.
WriteReport JudgeAfterLostEcho(const ExchangeResult& echo, const WriteReport& check);

// The read-address request at station 250, watched whole, before a write
// through 250: exactly one device must answer it. nullopt when one did (its
// address in `own`), else why nothing may be written ("至少两台设备应答站号250：1、7…").
std::optional<WriteReport> JudgeBusCheck(const ExchangeResult& reply, int* own = nullptr);

// A read at the new address before the address change: any reply there means
// a device already has it. nullopt when nothing answered.
std::optional<WriteReport> JudgeAddressFree(std::uint8_t newAddress, const ExchangeResult& reply);

// The register value a setting request writes (bytes 4 and 5).
inline std::uint16_t WrittenValue(const RequestFrame& frame) {
    return static_cast<std::uint16_t>(frame[4] << 8 | frame[5]);
}

// The settings window's and the command line's verified writes on the line,
// one exchange at a time: reads of the settings and the address, writes each
// followed by its read-back, the address change followed by the read-address
// request. Row AddressRow is the address.
class VerifiedWriter : public QObject {
    Q_OBJECT
public:
    static constexpr int AddressRow = ParameterRows;

    explicit VerifiedWriter(Exchange& exchange, QObject* parent = nullptr);

    // Register 0A00 + 2i of each row at station 250, then the read-address request.
    void readSettings();
    // A request from ParameterWriteStep for the row, then its read-back. A
    // write through station 250 goes only once exactly one device answers
    // 250, and is read back from that device's own address.
    void writeSetting(int index, const Request& request);
    // A request from AddressChangeStep, then the read-address request. It
    // goes only when nothing answers at the new address, and, from 250, once
    // exactly one device answers 250.
    void changeAddress(const Request& request);
    // Drops what is queued and the exchange running; finished() does not follow.
    void cancel();
    bool busy() const { return !queue_.isEmpty() || running_; }

signals:
    // A setting row read: the register's value, or why not (the problem, and
    // whether the device refused the read).
    void settingRead(int index, std::optional<std::uint16_t> raw, const QString& problem,
                     bool refused);
    // The address the device answered the read-address request from.
    void addressRead(std::optional<int> address, const QString& problem);
    // A write (or the address change, row AddressRow) and how its check went.
    void written(int index, const WriteReport& report);
    // Every exchange, for a trace.
    void exchanged(const ExchangeResult& result);
    // Nothing is left to do.
    void finished();

private:
    enum class Step {
        ReadSetting,
        ReadAddress,
        CheckBus,
        CheckFree,
        Write,
        ReadBack,
        ChangeAddress,
        CheckAddress
    };
    struct Job {
        Step step;
        int index;
        Request request;
        std::uint16_t written = 0;
        std::uint8_t newAddress = 0;
        std::optional<ExchangeResult> lostEcho =
            std::nullopt;            // the write's echo, when it went missing
        bool throughService = false; // a check for a change from station 250
    };
    void enqueue(Job job);
    void next();
    void onFinished(const ExchangeResult& result);
    void refuseQueued(const WriteReport& report, bool throughServiceOnly);
    bool checkQueued(Step step) const;

    Exchange& exchange_;
    QList<Job> queue_;
    std::optional<Job> running_;
    std::optional<int> ownAddress_; // the one device that answered 250, for this run
};

} // namespace kt5830
