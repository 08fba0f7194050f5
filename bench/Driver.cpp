// SPDX-License-Identifier: GPL-3.0-or-later
// kt5830-bench: what the tool's window costs the machine it runs on, measured
// against kt5830-sim on pseudo-terminals, beside mbpoll on the same simulator
// and beside the start-up of a Qt window that does nothing.
//
//   kt5830-bench [--json PATH] [--quick]   the driver: runs everything below,
//                                          prints the table
//   kt5830-bench --profile                 only the callgrind round
//   kt5830-bench --startup                 only the start-ups (offscreen, on X,
//                                          under callgrind)
//   kt5830-bench --wire                    only the verified write and the
//                                          station list against the wire floor
//   kt5830-bench window TASK...            the window role (Window.cpp)
//
// Every count, seed and order is fixed, so two runs do the same things; only
// the clock readings differ. Instructions (callgrind) are the stable figure.

#include "Bench.h"
#include "Figures.h"

#include "Line.h"
#include "Processes.h"
#include "Profile.h"
#include <functional>
#include <memory>

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#ifdef KT5830_BENCH_XCB
#include <xcb/xcb.h>
#endif
#include <unistd.h>

namespace bench {

namespace {

// The counts of one run; --quick takes the reduced one.
struct Plan {
    int profileSeconds = 10;
    int profileWarmupSeconds = 2;
    int cpuRounds = 3;
    int cpuSeconds = 20;
    int startups = 15;
    int cycles = 10000;
    int idleSeconds = 10;
    int lineSeconds = 30;
    int wireRounds = 5;
};

const Plan QuickPlan{.profileSeconds = 3,
                     .profileWarmupSeconds = 1,
                     .cpuRounds = 1,
                     .cpuSeconds = 4,
                     .startups = 3,
                     .cycles = 1000,
                     .idleSeconds = 2,
                     .lineSeconds = 5,
                     .wireRounds = 2};

void say(const QString& what) {
    std::fprintf(stderr, "kt5830-bench: %s\n", qPrintable(what));
}

QJsonObject findTask(const std::vector<QJsonObject>& rs, const char* task) {
    for (const QJsonObject& r : rs) {
        if (r.value(u"task").toString() == QLatin1String(task))
            return r;
    }
    return {};
}

bool have(const char* program) {
    return QProcess::execute(QStringLiteral("sh"),
                             {QStringLiteral("-c"),
                              QStringLiteral("command -v %1 >/dev/null").arg(program)}) == 0;
}

struct PollerRound {
    int polls = 0;
    int wrong = 0;
    double cpuMs = nan();
};

// A polling program run for the given time with its output on a
// pseudo-terminal, as in a terminal window; each line it prints is counted by
// `line`, and its whole CPU comes from wait4(). With straceOut, it runs under
// strace -c (ended by timeout: a signal to strace would end the count).
PollerRound pollerRound(const QStringList& args, int seconds,
                        const std::function<void(const QByteArray&, PollerRound&)>& line,
                        const QString& straceOut = {}) {
    PollerRound r;
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return r;
    fcntl(master, F_SETFD, FD_CLOEXEC);
    QStringList command = args;
    if (!straceOut.isEmpty())
        command =
            QStringList{
                QStringLiteral("strace"), "-f", "-c", "-o", straceOut, "timeout", "-s", "INT",
                QString::number(seconds)} +
            command;
    const pid_t pid = spawn(command, slave, environmentWith({}));
    close(slave);
    if (pid < 0) {
        close(master);
        return r;
    }
    QByteArray pending;
    char buf[4096];
    const qint64 end = nowNs() + static_cast<qint64>(seconds) * 1'000'000'000LL;
    auto take = [&](ssize_t n) {
        pending.append(buf, n);
        qsizetype nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            line(pending.left(nl), r);
            pending.remove(0, nl + 1);
        }
    };
    while (nowNs() < end) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        take(n);
    }
    if (straceOut.isEmpty())
        kill(pid, SIGINT);
    int status = 0;
    rusage use{};
    // Drain its last lines so it never blocks on a full terminal; a program
    // that has not ended a minute after its signal is killed and the round
    // left out, so a stuck program cannot hold the bench.
    const qint64 giveUp = nowNs() + 60'000'000'000LL;
    for (;;) {
        if (nowNs() > giveUp) {
            std::fprintf(stderr, "kt5830-bench: %s did not end after its signal: killed\n",
                         qPrintable(args.first()));
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            close(master);
            return PollerRound{};
        }
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 200) > 0) {
            const ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) {
                take(n);
                continue;
            }
        }
        if (wait4(pid, &status, WNOHANG, &use) == pid)
            break;
    }
    close(master);
    const double cpuS = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                        static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    r.cpuMs = cpuS * 1000.0;
    return r;
}

// mbpoll polling the same five registers every 50 ms: a poll is its "[4]:" line.
PollerRound mbpollRound(const QString& device, int seconds, const QString& straceOut = {}) {
    return pollerRound(
        {QStringLiteral("mbpoll"), "-m", "rtu", "-b", "9600", "-P", "none", "-a", "1", "-0", "-r",
         "0", "-c", "5", "-l", QString::number(PollIntervalMs), device},
        seconds,
        [](const QByteArray& line, PollerRound& r) {
            if (line.startsWith("[0]:") && !line.contains("2500"))
                ++r.wrong;
            else if (line.startsWith("[4]:"))
                ++r.polls;
        },
        straceOut);
}

// kt5830-cli poll on the same registers at the same interval: a row a poll.
PollerRound cliPollRound(const QString& device, int seconds, const QString& straceOut = {}) {
    return pollerRound(
        {QStringLiteral(KT5830_CLI), "poll", "--port", device, "--interval",
         QString::number(PollIntervalMs), "--registers", "5"},
        seconds,
        [](const QByteArray& line, PollerRound& r) {
            if (line.contains("寄存器 "))
                ++(line.contains("寄存器 2500 ") ? r.polls : r.wrong);
        },
        straceOut);
}

// Wall time of one run of a program from its start to its exit, output
// thrown away; NaN when it failed.
double oneShotMs(const QStringList& args) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const qint64 start = nowNs();
    const pid_t pid = spawn(args, null, environmentWith({}));
    close(null);
    if (pid < 0)
        return nan();
    int status = 0;
    waitpid(pid, &status, 0);
    const double ms = static_cast<double>(nowNs() - start) / 1e6;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : nan();
}

struct StartupRun {
    double ms = nan();       // exec -> first frame (on X: at the server)
    double mappedMs = nan(); // exec -> the window mapped, as another X client sees it
    double rssKb = nan();
};

#ifdef KT5830_BENCH_XCB
// An X client of its own on the display, told of every window mapped on its
// root: the time a started program's window appears, seen from outside.
class MapWatcher {
public:
    explicit MapWatcher(const QString& display) {
        connection_ = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(connection_))
            return;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        std::free(xcb_request_check(connection_, xcb_change_window_attributes_checked(
                                                     connection_, root, XCB_CW_EVENT_MASK, &mask)));
        ok_ = true;
    }
    ~MapWatcher() { xcb_disconnect(connection_); }
    MapWatcher(const MapWatcher&) = delete;
    MapWatcher& operator=(const MapWatcher&) = delete;

    bool ok() const { return ok_; }
    int fd() const { return xcb_get_file_descriptor(connection_); }
    // Forgets what came before (the last program's windows going away).
    void drain() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(connection_))
            std::free(e);
    }
    // True when a top-level window (no popup, no tooltip) was mapped among
    // the events that have arrived.
    bool mapped() {
        bool seen = false;
        while (xcb_generic_event_t* e = xcb_poll_for_event(connection_)) {
            if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY)
                seen = seen || !reinterpret_cast<xcb_map_notify_event_t*>(e)->override_redirect;
            std::free(e);
        }
        return seen;
    }

private:
    xcb_connection_t* connection_ = nullptr;
    bool ok_ = false;
};
#else
class MapWatcher {
public:
    explicit MapWatcher(const QString&) {}
    bool ok() const { return false; }
    int fd() const { return -1; }
    void drain() {}
    bool mapped() { return false; }
};
#endif

// One start-up of `program` with the start-up probe preloaded: from just
// before exec to the end of its first painted frame, offscreen or, with a
// watcher, on the watcher's display.
StartupRun startOnce(const QString& program, const QString& device, MapWatcher* x = nullptr,
                     const QString& display = {}) {
    StartupRun run;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return run;
    QStringList extra{QStringLiteral("LD_PRELOAD=") + KT5830_STARTUP_PROBE,
                      QStringLiteral("KT5830_COM1=") + device};
    if (x)
        extra << QStringLiteral("QT_QPA_PLATFORM=xcb") << QStringLiteral("DISPLAY=") + display;
    else
        extra << QStringLiteral("QT_QPA_PLATFORM=offscreen");
    const auto env = environmentWith(extra);
    if (x)
        x->drain();
    const qint64 t0 = nowNs();
    const pid_t pid = spawn({program}, fds[1], env);
    close(fds[1]);
    QByteArray out;
    char buf[1024];
    for (bool open = true; open;) {
        pollfd p[2] = {{fds[0], POLLIN, 0}, {x ? x->fd() : -1, POLLIN, 0}};
        if (poll(p, x ? 2 : 1, -1) < 0 && errno != EINTR)
            break;
        if (x && std::isnan(run.mappedMs) && x->mapped())
            run.mappedMs = static_cast<double>(nowNs() - t0) / 1e6;
        if (p[0].revents & (POLLIN | POLLHUP)) {
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n > 0)
                out.append(buf, n);
            else
                open = false;
        }
    }
    close(fds[0]);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    // The map event may still be on its way when the frame's line came.
    for (int i = 0; x && std::isnan(run.mappedMs) && i < 10; ++i) {
        pollfd p{x->fd(), POLLIN, 0};
        if (poll(&p, 1, 20) > 0 && x->mapped())
            run.mappedMs = static_cast<double>(nowNs() - t0) / 1e6;
    }
    for (const QByteArray& line : out.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() == 3 && f[0] == "first-frame") {
            run.ms = static_cast<double>(f[1].toLongLong() - t0) / 1e6;
            run.rssKb = f[2].toDouble();
        }
    }
    if (std::isnan(run.ms)) // the program failed: no figure from it
        run.mappedMs = nan();
    return run;
}

// The first frame end at or after `t`; -1 when none.
qint64 frameAfter(const std::vector<qint64>& frames, qint64 t) {
    const auto it = std::lower_bound(frames.begin(), frames.end(), t);
    return it == frames.end() ? -1 : *it;
}

std::vector<qint64> readFrames(const QString& path) {
    std::vector<qint64> frames;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (!line.isEmpty())
                frames.push_back(line.toLongLong());
        }
    }
    std::sort(frames.begin(), frames.end());
    return frames;
}

// A private X server for the rounds on X; empty display() when none started.
class Xvfb {
public:
    bool start() {
        const int n = 90 + static_cast<int>(getpid() % 100);
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
        pid_ = spawn({QStringLiteral("Xvfb"), QStringLiteral(":%1").arg(n), "-screen", "0",
                      "1280x1024x24", "-nolisten", "tcp"},
                     -1, environmentWith({}));
        for (int i = 0; pid_ > 0 && i < 100 && !QFile::exists(socket); ++i)
            QThread::msleep(50);
        if (pid_ > 0 && QFile::exists(socket))
            display_ = QStringLiteral(":%1").arg(n);
        return !display_.isEmpty();
    }
    ~Xvfb() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    QString display() const { return display_; }

private:
    pid_t pid_ = -1;
    QString display_;
};

// The calls strace -c counted, from its summary's total line.
double straceCalls(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return nan();
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields.last() == "total")
            return fields[3].toDouble();
    }
    return nan();
}

// System calls a poll cycle of the window on X: two runs of different
// lengths under strace, so start-up and warm-up cancel out.
double windowSyscallsPerCycle(const QString& device, const QString& display, int seconds,
                              const QTemporaryDir& logs) {
    double calls[2], cycles[2];
    for (int i = 0; i < 2; ++i) {
        const QString out = logs.filePath(QStringLiteral("strace-%1.txt").arg(i));
        const QJsonObject poll =
            findTask(runWindow(device, {QStringLiteral("poll:%1:1").arg(seconds * (i + 1))},
                               display, {QStringLiteral("strace"), "-f", "-c", "-o", out}),
                     "poll");
        calls[i] = straceCalls(out);
        cycles[i] = num(poll, "cycles");
    }
    return (calls[1] - calls[0]) / (cycles[1] - cycles[0]);
}

// System calls a poll of a polling program: two runs of different lengths
// under strace, so its start-up and exit cancel out as the window's do.
double pollerSyscallsPerPoll(
    const std::function<PollerRound(int seconds, const QString& straceOut)>& round,
    const QString& name, int seconds, const QTemporaryDir& logs) {
    double calls[2], polls[2];
    for (int i = 0; i < 2; ++i) {
        const QString out = logs.filePath(QStringLiteral("strace-%1-%2.txt").arg(name).arg(i));
        polls[i] = round(seconds * (i + 1), out).polls;
        calls[i] = straceCalls(out);
    }
    return polls[1] > polls[0] ? (calls[1] - calls[0]) / (polls[1] - polls[0]) : nan();
}

void addProfile(Figures& f, const Profile& p) {
    f.pollInstructionsPerCycle = p.instructionsPerCycle;
    f.tickHandlerInstructions = p.tickHandler;
    f.receiveHandlerInstructions = p.receiveHandler;
    f.repaintInstructions = p.repaint;
    f.profiledCycles = p.cycles;
}

// The window polling on a line whose bytes travel at their wire time at
// 9600: what the user sees happen, timed at the line.
bool lineRound(Figures& f, const Plan& plan, const QTemporaryDir& logs) {
    Simulator sim;
    if (sim.start({"--steady", "--seed", "1", "--pace", "--verbose"},
                  logs.filePath(QStringLiteral("line.log")))
            .isEmpty())
        return false;
    Line line;
    if (!line.start(sim.path(), 9600))
        return false;
    const QString framesPath = logs.filePath(QStringLiteral("frames.txt"));
    const auto rs =
        runWindow(line.windowPath(), {QStringLiteral("--frames"), framesPath,
                                      QStringLiteral("poll:%1:0").arg(plan.lineSeconds)});
    line.stop();
    sim.stop();
    const QJsonObject poll = findTask(rs, "poll");
    if (poll.isEmpty())
        return false;
    const auto requests = line.requests();
    const auto replies = line.replies();
    const auto frames = readFrames(framesPath);

    std::vector<double> spacing, deviation, toPaint, cycle;
    for (std::size_t i = 1; i < requests.size(); ++i) {
        const double ms = static_cast<double>(requests[i].firstNs - requests[i - 1].firstNs) / 1e6;
        spacing.push_back(ms);
        deviation.push_back(std::abs(ms - PollIntervalMs));
    }
    for (const Burst& reply : replies) {
        const qint64 painted = frameAfter(frames, reply.lastNs);
        if (reply.bytes == 15 && painted >= 0)
            toPaint.push_back(static_cast<double>(painted - reply.lastNs) / 1e3);
    }
    std::size_t next = 0;
    for (const Burst& request : requests) {
        while (next < replies.size() && replies[next].firstNs < request.lastNs)
            ++next;
        if (next == replies.size())
            break;
        const qint64 painted = frameAfter(frames, replies[next].lastNs);
        if (painted >= 0)
            cycle.push_back(static_cast<double>(painted - request.firstNs) / 1e6);
    }
    f.lineSeconds = num(poll, "seconds");
    f.pollTicksExpected = num(poll, "ticks_expected");
    f.pollRequestsSent = num(poll, "sent");
    f.lineRequestsSeen = static_cast<double>(requests.size());
    f.simRequestsSeen = sim.linesInLog(" rx 01 03 00 00 00 05 85 C9");
    f.pollLostTicks = std::max(0.0, f.pollTicksExpected - f.lineRequestsSeen);
    f.pollRepliesDecoded = num(poll, "decoded");
    f.pollWrongValues = num(poll, "wrong");
    f.lineSpacingMsMedian = median(spacing);
    f.lineSpacingMsP99 = percentile(deviation, 99);
    f.lineSpacingMsMax = maximum(deviation);
    f.replyToPaintUsMedian = median(toPaint);
    f.replyToPaintUsP99 = percentile(toPaint, 99);
    f.lineCycleMsMedian = median(cycle);
    f.pacedRowsPerReply = num(poll, "received_rows_per_reply");
    f.messageBoxes = (std::isnan(f.messageBoxes) ? 0 : f.messageBoxes) + num(poll, "messages");
    return true;
}

// Wire time of n characters at 9600 baud, 10 bits a character, in ns.
constexpr qint64 WireBaud = 9600;
qint64 wireNs(qint64 chars) {
    return chars * 10 * 1'000'000'000LL / WireBaud;
}

// One run of kt5830-cli on a watched line at 9600 baud, timed at the line
// from the first request's first byte to the last reply's last byte, beside
// the floor the wire sets for the same exchanges: each request's bytes, the
// device's turnaround (the median over the run, from the request's end on
// the wire to the first reply byte's arrival), the reply's other bytes, and
// 3.5 characters of silence before every request but the first.
struct WireRun {
    double ms = nan();
    double floorMs = nan();
    double turnaroundMs = nan();
    std::vector<double> gapsMs; // a reply's last byte -> the next request's first byte
};

// Runs the program with `args` on the line; the run when it exits 0, prints
// `rows` lines holding `row`, and the line saw one reply for each of
// `exchanges` requests.
WireRun wireRun(Line& line, const QStringList& args, const QString& row, int rows, int exchanges) {
    WireRun run;
    QProcess cli;
    cli.setProcessChannelMode(QProcess::SeparateChannels);
    cli.start(QStringLiteral(KT5830_CLI), args);
    const bool done = cli.waitForFinished(60000);
    line.stop();
    const QString out = QString::fromUtf8(cli.readAllStandardOutput());
    if (!done || cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0 ||
        out.count(row) != rows) {
        say(QStringLiteral("kt5830-cli %1 did not end as it should (exit %2):\n%3%4")
                .arg(args.first())
                .arg(cli.exitCode())
                .arg(out, QString::fromUtf8(cli.readAllStandardError())));
        return run;
    }
    const auto requests = line.requests();
    const auto delivered = line.delivered();
    const auto replies = line.replies();
    const auto n = static_cast<std::size_t>(exchanges);
    if (requests.size() != n || delivered.size() != n || replies.size() != n) {
        say(QStringLiteral("kt5830-cli %1: %2 requests, %3 replies on the line, %4 expected")
                .arg(args.first())
                .arg(requests.size())
                .arg(replies.size())
                .arg(exchanges));
        return run;
    }
    std::vector<double> turnaround;
    const qint64 silenceNs = wireNs(7) / 2; // 3.5 characters
    qint64 floorNs = 0;
    for (std::size_t i = 0; i < n; ++i) {
        turnaround.push_back(static_cast<double>(replies[i].firstNs - delivered[i].lastNs));
        // The first reply byte's arrival ends the turnaround: the reply's
        // other bytes follow it.
        floorNs += wireNs(requests[i].bytes) + wireNs(replies[i].bytes - 1);
        if (i > 0) {
            floorNs += silenceNs;
            run.gapsMs.push_back(static_cast<double>(requests[i].firstNs - replies[i - 1].lastNs) /
                                 1e6);
        }
    }
    const double turnaroundNs = median(turnaround);
    run.turnaroundMs = turnaroundNs / 1e6;
    run.floorMs = (static_cast<double>(floorNs) + turnaroundNs * static_cast<double>(n)) / 1e6;
    run.ms = static_cast<double>(replies.back().lastNs - requests.front().firstNs) / 1e6;
    return run;
}

// The figures of a series of runs: medians over the rounds, the gaps pooled.
struct WireFigures {
    double ms, floorMs, ratio, turnaroundMs, gapMsMin, gapMsMedian, gapMsMax;
};
WireFigures wireFigures(const std::vector<WireRun>& runs) {
    std::vector<double> ms, floor, turnaround, gaps;
    for (const WireRun& r : runs) {
        if (std::isnan(r.ms))
            continue;
        ms.push_back(r.ms);
        floor.push_back(r.floorMs);
        turnaround.push_back(r.turnaroundMs);
        gaps.insert(gaps.end(), r.gapsMs.begin(), r.gapsMs.end());
    }
    const double m = median(ms), f = median(floor);
    return {m,
            f,
            m / f,
            median(turnaround),
            gaps.empty() ? nan() : *std::min_element(gaps.begin(), gaps.end()),
            median(gaps),
            maximum(gaps)};
}

// The six settings written and verified (kt5830-cli write, the settings
// window's verified writer) at station 250 of one paced simulator, and ten
// stations read in one list (kt5830-cli read --station 1-10) on a bus of ten
// paced simulators at addresses 1 to 10, each answering only its own; both
// at 9600 baud on the watched line.
void wireFloorRounds(Figures& f, const Plan& plan, const QTemporaryDir& logs) {
    const QStringList paced{"--steady", "--seed", "1", "--pace"};
    const QStringList writes{
        "delay=5",   "humidity-cal=-3", "baud=9600", "temperature-cal=1234", "humidity-cal-2=-200",
        "da-min=100"};
    constexpr int Stations = 10;
    std::vector<WireRun> writeRuns, listRuns;
    for (int round = 1; round <= plan.wireRounds; ++round) {
        say(QStringLiteral("against the wire floor at 9600 baud: round %1 of %2")
                .arg(round)
                .arg(plan.wireRounds));
        {
            Simulator sim;
            Line line;
            if (sim.start(paced, logs.filePath(QStringLiteral("wire-write.log"))).isEmpty() ||
                !line.start(sim.path(), WireBaud)) {
                say(QStringLiteral("the verified write's line did not start"));
            } else {
                // At the device's own address: through 250 the tool first makes
                // sure one device alone answers it, a wait that is no write's.
                writeRuns.push_back(wireRun(
                    line,
                    QStringList{"write", "--port", line.windowPath(), "--yes", "--station", "1"} +
                        writes,
                    QStringLiteral("已写入并核对"), static_cast<int>(writes.size()),
                    2 * static_cast<int>(writes.size())));
            }
        }
        std::vector<std::unique_ptr<Simulator>> bus;
        QStringList paths;
        for (int station = 1; station <= Stations; ++station) {
            bus.push_back(std::make_unique<Simulator>());
            paths << bus.back()->start(
                paced + QStringList{"--no-service-station", "--address", QString::number(station)},
                logs.filePath(QStringLiteral("wire-bus.log")));
        }
        Line line;
        if (paths.contains(QString()) || !line.start(paths, WireBaud)) {
            say(QStringLiteral("the station list's bus did not start"));
            continue;
        }
        listRuns.push_back(wireRun(line,
                                   {"read", "--port", line.windowPath(), "--station",
                                    QStringLiteral("1-%1").arg(Stations)},
                                   QStringLiteral("寄存器 "), Stations, Stations));
    }
    const WireFigures w = wireFigures(writeRuns);
    f.verifiedWriteMs = w.ms;
    f.verifiedWriteWireFloorMs = w.floorMs;
    f.verifiedWriteMsVsWireFloor = w.ratio;
    f.verifiedWriteTurnaroundMs = w.turnaroundMs;
    f.verifiedWriteGapMsMin = w.gapMsMin;
    f.verifiedWriteGapMsMedian = w.gapMsMedian;
    f.verifiedWriteGapMsMax = w.gapMsMax;
    const WireFigures l = wireFigures(listRuns);
    f.stationListMs = l.ms;
    f.stationListWireFloorMs = l.floorMs;
    f.stationListMsVsWireFloor = l.ratio;
    f.stationListTurnaroundMs = l.turnaroundMs;
    f.stationListGapMsMin = l.gapMsMin;
    f.stationListGapMsMedian = l.gapMsMedian;
    f.stationListGapMsMax = l.gapMsMax;
    f.wireRounds = plan.wireRounds;
}

// Start-ups of kt5830-tool and the Qt floor, interleaved: offscreen, and on
// `display` when one is given.
void startupRounds(Figures& f, const Plan& plan, const QString& device, const QString& display) {
    say(QStringLiteral("start-ups: kt5830-tool and the Qt floor, %1 each").arg(plan.startups));
    std::vector<double> toolMs, floorMs;
    startOnce(QStringLiteral(KT5830_TOOL), device); // warms the file cache for both
    startOnce(QStringLiteral(KT5830_QT_FLOOR), device);
    for (int i = 0; i < plan.startups; ++i) {
        const StartupRun tool = startOnce(QStringLiteral(KT5830_TOOL), device);
        const StartupRun floor = startOnce(QStringLiteral(KT5830_QT_FLOOR), device);
        if (!std::isnan(tool.ms))
            toolMs.push_back(tool.ms);
        if (!std::isnan(floor.ms))
            floorMs.push_back(floor.ms);
    }
    f.startupMs = median(toolMs);
    f.startupMsP99 = percentile(toolMs, 99);
    f.qtFloorStartupMs = median(floorMs);
    f.startupRatioVsQtFloor = f.startupMs / f.qtFloorStartupMs;
    f.startups = plan.startups;

    // The same on X, interleaved: the window mapped as another client sees
    // it, and the first frame in it.
    if (!display.isEmpty()) {
        MapWatcher watcher(display);
        if (watcher.ok()) {
            say(QStringLiteral("start-ups on X (Xvfb), %1 each").arg(plan.startups));
            std::vector<double> toolMapped, floorMapped, toolFrame, floorFrame;
            startOnce(QStringLiteral(KT5830_TOOL), device, &watcher, display);
            startOnce(QStringLiteral(KT5830_QT_FLOOR), device, &watcher, display);
            for (int i = 0; i < plan.startups; ++i) {
                for (const bool isTool : {true, false}) {
                    const StartupRun r =
                        startOnce(QString::fromUtf8(isTool ? KT5830_TOOL : KT5830_QT_FLOOR), device,
                                  &watcher, display);
                    if (!std::isnan(r.mappedMs))
                        (isTool ? toolMapped : floorMapped).push_back(r.mappedMs);
                    if (!std::isnan(r.ms))
                        (isTool ? toolFrame : floorFrame).push_back(r.ms);
                }
            }
            f.startupMsX11 = median(toolMapped);
            f.startupMsX11P99 = percentile(toolMapped, 99);
            f.qtFloorStartupMsX11 = median(floorMapped);
            f.startupRatioVsQtFloorX11 = f.startupMsX11 / f.qtFloorStartupMsX11;
            f.startupFrameMsX11 = median(toolFrame);
            f.qtFloorStartupFrameMsX11 = median(floorFrame);
            f.startupFrameRatioVsQtFloorX11 = f.startupFrameMsX11 / f.qtFloorStartupFrameMsX11;
        } else {
            say(QStringLiteral("no X connection for watching windows: no start-ups on X"));
        }
    }
}

// Instructions from exec to the first frame, kt5830-tool and the Qt floor.
void startupInstructions(Figures& f, const QString& device) {
    say(QStringLiteral("instructions: start-ups under callgrind"));
    f.startupInstructions = profileStartup(QStringLiteral(KT5830_TOOL), device);
    f.qtFloorStartupInstructions = profileStartup(QStringLiteral(KT5830_QT_FLOOR), device);
    f.startupInstructionsRatioVsQtFloor = f.startupInstructions / f.qtFloorStartupInstructions;
}

} // namespace

int driverMain(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString jsonPath;
    bool quick = false, profileOnly = false, startupOnly = false, wireOnly = false;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == u"--json" && i + 1 < args.size())
            jsonPath = args[++i];
        else if (args[i] == u"--quick")
            quick = true;
        else if (args[i] == u"--profile")
            profileOnly = true;
        else if (args[i] == u"--startup")
            startupOnly = true;
        else if (args[i] == u"--wire")
            wireOnly = true;
        else {
            std::fprintf(stderr, "usage: kt5830-bench [--json PATH] [--quick] [--profile | "
                                 "--startup | --wire]\n");
            return 2;
        }
    }
    const Plan plan = quick ? QuickPlan : Plan{};
    QTemporaryDir logs;
    Figures f;
    // Prints the table, writes the JSON where asked; the exit status.
    const auto report = [&jsonPath](const Figures& figures, const QString& heading) {
        figures.print(heading);
        if (jsonPath.isEmpty())
            return 0;
        QFile out(jsonPath);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            say(QStringLiteral("cannot write ") + jsonPath);
            return 1;
        }
        out.write(QJsonDocument(figures.json()).toJson());
        return 0;
    };

    if (wireOnly) {
        wireFloorRounds(f, plan, logs);
        return report(f,
                      QStringLiteral("kt5830-tool benchmark, --wire only%1")
                          .arg(quick ? QStringLiteral(" (--quick: reduced counts)") : QString()));
    }
    Simulator steady;
    if (steady.start({"--steady", "--seed", "1"}, logs.filePath(QStringLiteral("steady.log")))
            .isEmpty()) {
        say(QStringLiteral("the simulator did not start"));
        return 1;
    }
    const bool valgrind = have("valgrind");
    if (startupOnly) {
        if (valgrind)
            startupInstructions(f, steady.path());
        Xvfb x;
        if (!have("Xvfb") || !x.start())
            say(QStringLiteral("Xvfb did not start: no start-ups on X"));
        startupRounds(f, plan, steady.path(), x.display());
        return report(f,
                      QStringLiteral("kt5830-tool benchmark, --startup only%1")
                          .arg(quick ? QStringLiteral(" (--quick: reduced counts)") : QString()));
    }
    if (valgrind) {
        say(QStringLiteral("instructions: %1 s of polling under callgrind")
                .arg(plan.profileSeconds));
        addProfile(f, profilePoll(steady.path(), plan.profileSeconds, plan.profileWarmupSeconds));
    } else {
        say(QStringLiteral("valgrind is not installed: no instruction counts"));
    }
    if (valgrind) {
        Simulator drifting;
        if (!drifting.start({"--seed", "1"}, logs.filePath(QStringLiteral("drifting.log")))
                 .isEmpty())
            f.pollInstructionsPerCycleDrifting =
                profilePoll(drifting.path(), plan.profileSeconds, plan.profileWarmupSeconds)
                    .instructionsPerCycle;
        f.pollInstructionsPerCycleLogOpen =
            profilePoll(steady.path(), plan.profileSeconds, plan.profileWarmupSeconds, true)
                .instructionsPerCycle;
    }
    if (valgrind)
        startupInstructions(f, steady.path());
    if (profileOnly) {
        f.print(QStringLiteral("kt5830-tool benchmark, --profile only"));
        return std::isnan(f.pollInstructionsPerCycle) ? 1 : 0;
    }

    const bool mbpoll = have("mbpoll");
    if (!mbpoll)
        say(QStringLiteral("mbpoll is not installed: its figures stay empty"));
    std::vector<double> windowCpu, mbpollCpu, frames, widgets, lateMax, lateP99;
    double mbWrong = 0, boxes = 0;
    for (int round = 1; round <= plan.cpuRounds; ++round) {
        say(QStringLiteral("CPU round %1 of %2").arg(round).arg(plan.cpuRounds));
        const QJsonObject poll = findTask(
            runWindow(steady.path(), {QStringLiteral("poll:%1:2").arg(plan.cpuSeconds)}), "poll");
        if (!poll.isEmpty()) {
            windowCpu.push_back(num(poll, "cpu_ms_per_cycle"));
            frames.push_back(num(poll, "frames_per_cycle"));
            widgets.push_back(num(poll, "widgets_painted_per_cycle"));
            lateMax.push_back(num(poll, "tick_late_ms_max"));
            lateP99.push_back(num(poll, "tick_late_ms_p99"));
            boxes += num(poll, "messages");
        }
        if (mbpoll) {
            const PollerRound m = mbpollRound(steady.path(), plan.cpuSeconds);
            if (m.polls > 0)
                mbpollCpu.push_back(m.cpuMs / m.polls);
            mbWrong += m.wrong;
        }
    }
    // kt5830-cli beside mbpoll: the same simulator and interval, interleaved.
    std::vector<double> cliCpu, mbpollCpu2, cliReadMs, mbpollReadMs;
    for (int round = 1; round <= plan.cpuRounds; ++round) {
        say(QStringLiteral("kt5830-cli round %1 of %2").arg(round).arg(plan.cpuRounds));
        const PollerRound c = cliPollRound(steady.path(), plan.cpuSeconds);
        if (c.polls > 0)
            cliCpu.push_back(c.cpuMs / c.polls);
        if (mbpoll) {
            const PollerRound m = mbpollRound(steady.path(), plan.cpuSeconds);
            if (m.polls > 0)
                mbpollCpu2.push_back(m.cpuMs / m.polls);
        }
    }
    for (int i = 0; i < plan.startups; ++i) {
        const double c = oneShotMs({QStringLiteral(KT5830_CLI), "read", "--port", steady.path()});
        if (!std::isnan(c))
            cliReadMs.push_back(c);
        if (mbpoll) {
            const double m =
                oneShotMs({QStringLiteral("mbpoll"), "-m", "rtu", "-b", "9600", "-P", "none", "-a",
                           "1", "-0", "-r", "0", "-c", "5", "-1", steady.path()});
            if (!std::isnan(m))
                mbpollReadMs.push_back(m);
        }
    }
    f.cliPollCpuMsPerCycle = median(cliCpu);
    f.cliCpuRatioVsMbpoll = f.cliPollCpuMsPerCycle / median(mbpollCpu2);
    f.cliReadMs = median(cliReadMs);
    f.mbpollReadMs = median(mbpollReadMs);
    f.cliReadRatioVsMbpoll = f.cliReadMs / f.mbpollReadMs;

    // The traffic log records in every round; one more with its window open.
    say(QStringLiteral("CPU with the traffic log window open"));
    const QJsonObject logPoll = findTask(
        runWindow(steady.path(), {QStringLiteral("poll:%1:2:log").arg(plan.cpuSeconds)}), "poll");
    f.pollCpuMsPerCycleLogOpen = num(logPoll, "cpu_ms_per_cycle");
    f.logOpenTickLateMsMax = num(logPoll, "tick_late_ms_max");
    f.logOpenTickLateMsP99 = num(logPoll, "tick_late_ms_p99");
    f.pollTickLateMsMax =
        lateMax.empty() ? nan() : *std::max_element(lateMax.begin(), lateMax.end());
    f.pollTickLateMsP99 = median(lateP99);
    f.pollCpuMsPerCycle = median(windowCpu);
    f.mbpollCpuMsPerCycle = median(mbpollCpu);
    f.cpuRatioVsMbpoll = f.pollCpuMsPerCycle / f.mbpollCpuMsPerCycle;
    f.cpuRounds = plan.cpuRounds;
    f.framesPerCycle = median(frames);
    f.widgetsPaintedPerCycle = median(widgets);
    f.mbpollWrongValues = mbpoll ? mbWrong : nan();
    f.logOpenCpuRatio = f.pollCpuMsPerCycleLogOpen / f.pollCpuMsPerCycle;

    Xvfb x;
    if (have("Xvfb") && x.start()) {
        std::vector<double> xWindow, xMbpoll, xLog, xLateMax, xLateP99;
        for (int round = 1; round <= plan.cpuRounds; ++round) {
            say(QStringLiteral("CPU round %1 of %2 on X (Xvfb)").arg(round).arg(plan.cpuRounds));
            const auto poll = [&](const char* log) {
                return findTask(runWindow(steady.path(),
                                          {QStringLiteral("poll:%1:2%2")
                                               .arg(plan.cpuSeconds)
                                               .arg(QLatin1String(log))},
                                          x.display()),
                                "poll");
            };
            xWindow.push_back(num(poll(""), "cpu_ms_per_cycle"));
            const QJsonObject logged = poll(":log");
            xLog.push_back(num(logged, "cpu_ms_per_cycle"));
            xLateMax.push_back(num(logged, "tick_late_ms_max"));
            xLateP99.push_back(num(logged, "tick_late_ms_p99"));
            if (mbpoll) {
                const PollerRound m = mbpollRound(steady.path(), plan.cpuSeconds);
                if (m.polls > 0)
                    xMbpoll.push_back(m.cpuMs / m.polls);
            }
        }
        f.pollCpuMsPerCycleX11 = median(xWindow);
        f.mbpollCpuMsPerCycleX11 = median(xMbpoll);
        f.cpuRatioVsMbpollX11 = f.pollCpuMsPerCycleX11 / f.mbpollCpuMsPerCycleX11;
        f.pollCpuMsPerCycleLogOpenX11 = median(xLog);
        f.logOpenCpuRatioX11 = f.pollCpuMsPerCycleLogOpenX11 / f.pollCpuMsPerCycleX11;
        f.logOpenTickLateMsMaxX11 =
            xLateMax.empty() ? nan() : *std::max_element(xLateMax.begin(), xLateMax.end());
        f.logOpenTickLateMsP99X11 = median(xLateP99);
        if (have("strace")) {
            say(QStringLiteral(
                "system calls: the window on X, mbpoll and kt5830-cli under strace"));
            const int seconds = plan.cpuSeconds / 2;
            f.syscallsPerCycle = windowSyscallsPerCycle(steady.path(), x.display(), seconds, logs);
            const QString device = steady.path();
            if (mbpoll)
                f.mbpollSyscallsPerCycle = pollerSyscallsPerPoll(
                    [&](int s, const QString& out) { return mbpollRound(device, s, out); },
                    QStringLiteral("mbpoll"), seconds, logs);
            f.cliSyscallsPerCycle = pollerSyscallsPerPoll(
                [&](int s, const QString& out) { return cliPollRound(device, s, out); },
                QStringLiteral("cli"), seconds, logs);
        }
    } else {
        say(QStringLiteral("Xvfb did not start: no figures on X"));
    }

    startupRounds(f, plan, steady.path(), x.display());

    say(QStringLiteral("%1 poll cycles, then the idle window").arg(plan.cycles));
    const auto mem =
        runWindow(steady.path(), {QStringLiteral("cycles:%1").arg(plan.cycles),
                                  QStringLiteral("idle:%1:focused").arg(plan.idleSeconds),
                                  QStringLiteral("idle:%1:unfocused").arg(plan.idleSeconds)});
    const QJsonObject cycles = findTask(mem, "cycles");
    const QJsonObject focused = findTask(mem, "idle_focused");
    const QJsonObject unfocused = findTask(mem, "idle_unfocused");
    f.rssMbShown = num(cycles, "rss_shown_kb") / 1024.0;
    f.rssMbAfter10000 = num(cycles, "rss_kb") / 1024.0;
    f.rssGrowthMb = f.rssMbAfter10000 - f.rssMbShown;
    f.memoryCycles = num(cycles, "cycles");
    f.memoryCyclesLost = num(cycles, "lost");
    f.idleCpuPercent = num(focused, "cpu_percent");
    f.idleWidgetsPaintedPerS = num(focused, "widgets_painted_per_s");
    f.idleUnfocusedCpuPercent = num(unfocused, "cpu_percent");
    f.idleUnfocusedEventsPerS = num(unfocused, "events_per_s");
    boxes += num(cycles, "messages");
    steady.stop();
    f.messageBoxes = boxes;

    say(QStringLiteral("on the line: %1 s of polling at 9600 baud").arg(plan.lineSeconds));
    if (!lineRound(f, plan, logs))
        say(QStringLiteral("the line round failed"));
    wireFloorRounds(f, plan, logs);

    return report(f, QStringLiteral("kt5830-tool benchmark%1: the real window (offscreen), "
                                    "kt5830-sim on a pseudo-terminal")
                         .arg(quick ? QStringLiteral(" (--quick: reduced counts)") : QString()));
}

} // namespace bench

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "window") == 0)
        return bench::windowMain(argc, argv);
    return bench::driverMain(argc, argv);
}
