// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/CliOptions.h"
#include "cli/ListenCutter.h"
#include "cli/ReportFile.h"
#include "commands/Command.h"
#include "history/LineDescriber.h"
#include "session/DeviceSearch.h"
#include "session/Exchange.h"
#include "session/QuerySession.h"
#include "session/VerifiedWrite.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace kt5830 {

class CommControl;

// Exit statuses of kt5830-cli.
namespace CliExit {
constexpr int Done = 0;
constexpr int DeviceFailed = 1;
constexpr int Usage = 2;
constexpr int PortFailed = 3;    // the port cannot be opened, or went away under the run
constexpr int OutputFailed = 4;  // stdout did not take the results, or was closed
constexpr int OutputGone = 141;  // stdout's reader has gone (128 + SIGPIPE, as a shell counts it)
constexpr int Interrupted = 130; // after Ctrl+C; other signals 128 + their number
} // namespace CliExit

// Counts of a run of requests, for the summary.
struct RunStats {
    int requests = 0;
    int answers = 0;
    int noAnswer = 0;
    int badCrc = 0;
    int exceptions = 0;
    int cutShort = 0;
    int notSent = 0;
    int otherStation = 0; // only another station answered
    QList<double> responseMs;

    void add(const ExchangeResult& result);
    QString summary() const;
    bool allAnswered() const { return requests > 0 && answers == requests; }
};

// One subcommand run on the session, from the event loop. finished() gives
// the exit status once it is done (the port is closed by then).
class CliRunner : public QObject {
    Q_OBJECT
public:
    CliRunner(const CliOptions& options, std::unique_ptr<CommControl> comm,
              QObject* parent = nullptr);
    ~CliRunner() override;

    // Starts the subcommand; the status when it ended at once (a usage error,
    // a port that did not open), else nullopt and finished() follows.
    std::optional<int> start();
    // A termination signal: stops, closes the port, ends with 128 + signal.
    void interrupt(int signal);
    // Standard output failed (OutputError()): ends the run, quietly when its reader has gone.
    void outputFailed();
    // The status of a run whose output failed.
    static int OutputStatus();

signals:
    void finished(int status);

private:
    // The line.
    std::optional<int> usageBaud(int& baud) const;
    std::optional<int> portNumber(int& number) const;
    std::optional<int> openLine(int baud);
    void end(int status);
    // nullopt when the write may go, else the status to end with.
    std::optional<int> confirm(const QString& what);
    void traceFrames();

    std::optional<int> runPorts();
    std::optional<int> runRead(bool poll);
    std::optional<int> runListen();
    std::optional<int> runFind();
    std::optional<int> runWrite();
    std::optional<int> runSetAddress();
    std::optional<int> runProvision();
    int runStats();

    // read and poll
    void queryNext();
    void onQueryResult(const ExchangeResult& result);
    void printReading(const ExchangeResult& result, const QString& station);
    void printTextRow(const ExchangeResult& result, const std::array<QString, 8>& boxes);
    void printFailure(const ExchangeResult& result, const QString& station);
    void endPoll();

    // listen
    void onListenTraffic(const TrafficPiece& piece);
    void cutHeard();
    void applyHeard(const QList<HeardFrame>& heard);
    void printHeard(const HeardFrame& frame);
    void printListenRow(const TrafficRow& row, bool request, bool broadcast);

    // write and set-address
    struct WriteJob {
        QString name;
        QString value;
        int row = -1; // -1: the address change
        Request request;
    };
    void startWrites();
    // The writes the device took (their echo came, or the check proved them),
    // told when a signal ends the run under them.
    void noteTaken(const ExchangeResult& result);
    void noteTaken(const RequestFrame& frame);
    QStringList takenLines() const;
    void printWrite(const WriteReport& report);
    QJsonObject writeRecord(const WriteJob& job, const WriteReport& report) const;

    // provision
    struct Unit {
        qint64 startMs = 0;
        int addressBefore = -1;
        int addressAfter = -1;
        int baud = 0;
        std::array<std::optional<std::uint16_t>, 6> before{};
        std::array<std::optional<std::uint16_t>, 6> after{};
        // Why a read of the row, then of the address, gave no value.
        std::array<QString, 7> beforeProblem{};
        std::array<QString, 7> afterProblem{};
        std::array<std::optional<WriteReport>, 7> reports{}; // the rows, then the address
        bool addressChanged = false;
        int phase = 0; // 0 before, 1 the writes and after
        QStringList why;
    };
    void provisionWaitForUnit();
    void provisionUnit(const FoundDevice& device);
    void provisionDone();
    void provisionWaitForUnplug();
    QString adapterSerial() const;

    void exchange(const Request& request, const QString& startText,
                  std::function<void(const ExchangeResult&)> then);

    // A port that went away under the run (PortLoss.cpp).
    void watchPort();
    void onPortLost(const QString& why);
    void provisionPortLost();
    void provisionReopen();

    CliOptions options_;
    std::unique_ptr<CommControl> comm_;
    QuerySession session_;
    Exchange exchange_;
    DeviceSearch search_;
    VerifiedWriter writer_;
    QString format_;
    bool ended_ = false;
    std::function<void(const ExchangeResult&)> then_;

    // read, poll
    QList<Request> queries_;
    QStringList stationTexts_;
    QString startText_;
    qsizetype queryIndex_ = 0;
    bool poll_ = false;
    int interval_ = 1000;
    int wantAnswers_ = 0; // 0: no limit
    QTimer pollTimer_;
    QTimer durationTimer_;
    QElapsedTimer roundStart_;
    RunStats stats_;
    QHash<int, std::array<QString, 8>> boxes_; // per station, as the window's boxes stand
    bool csvHeaderDone_ = false;
    bool anyFailed_ = false;

    // listen
    LineDescriber describer_;
    int listenBaud_ = 9600;
    std::unique_ptr<ListenCutter> listenCutter_;
    QString listenSummary() const;
    QTimer listenQuiet_;   // the master's wait for an answer
    QTimer listenSilence_; // the silence that ends a frame
    struct ListenStats {
        int requests = 0, replies = 0, exceptions = 0, unanswered = 0, garbled = 0,
            framingFaults = 0, broadcasts = 0;
    } listenStats_;

    // write, set-address, provision
    QList<WriteJob> jobs_;
    qsizetype jobIndex_ = 0;
    bool writeFailed_ = false;
    QString targetAddress_;
    QList<int> profileBauds_;
    QList<std::pair<int, QString>> profileSettings_; // row, value text
    QList<RequestFrame> taken_;
    QString interruptedWhy_; // a unit recorded as the signal found it
    QString reportPath_, reportJsonPath_;
    ReportFile reportCsv_, reportJson_;
    QStringList reportHeader() const;
    int unitsWanted_ = 0;
    int unitsDone_ = 0;
    int unitsFailed_ = 0;
    int quietTries_ = 0;
    bool waitingTold_ = false;
    Unit unit_;
    QTimer retryTimer_;
    // Where provision is, so that a lost port resumes it there.
    enum class Stage { Searching, Unit, Unplug };
    Stage stage_ = Stage::Searching;
    bool portLost_ = false;
    QTimer reopenTimer_;
};

} // namespace kt5830
