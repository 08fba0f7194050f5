// kt5830-bench: how fast the tool's window talks to a controller, measured
// against kt5830-sim on a pseudo-terminal, beside mbpoll on the same simulator.
//
// One executable, three roles:
//   kt5830-bench [--json PATH] [--quick]   the driver: starts the simulators,
//                                          runs the roles below and mbpoll,
//                                          prints the table
//   kt5830-bench window [--baud N] TASK..  the real window (offscreen) with the
//                                          real serial comm control on COM1;
//                                          prints one "result {json}" line a task
//   kt5830-bench startup                   start-up exactly as kt5830-tool does
//                                          it; prints the time of the first paint
//
// Tasks of the window role: roundtrip:COUNT:REGISTERS, cycles:COUNT,
// poll:SECONDS, idle:SECONDS. Every count, seed and order is fixed, so two runs
// do the same things; only the clock readings differ.

#include "ProcessFigures.h"
#include "app/Application.h"
#include "app/MainWindow.h"
#include "serial/SerialComm.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

// Passed to posix_spawnp in spawn(), so whatever startups() sets with qputenv reaches its
// children.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Monotonic nanoseconds; the same clock in every process of the machine.
qint64 nowNs() {
    // steady_clock never steps back when the system time is set. The driver and its child
    // processes read the same clock, which is why startups() may subtract its own reading from one
    // a child printed.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// Nearest-rank percentile of unsorted values; NaN for none.
double percentile(std::vector<double> v, double p) {
    // NaN stands for "no samples" all through the harness: it turns into null in the JSON and
    // comes back as NaN in num(), so a figure without data cannot pass for a measured zero.
    if (v.empty())
        return std::nan("");
    // The vector was taken by value, so sorting leaves the caller's samples in their order of
    // arrival.
    std::sort(v.begin(), v.end());
    const auto rank =
        static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size())));
    // Ranks start at 1. With 15 values, p = 99 gives ceil(14.85) = 15, the largest, and p = 50
    // gives ceil(7.5) = 8, the middle one. The clamp covers p = 0, whose rank 0 would index before
    // the start.
    return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
}
// For an even count this is the lower of the two middle values, not their mean: of 4 values, rank
// 2 is taken.
double median(const std::vector<double>& v) {
    return percentile(v, 50);
}
// max_element returns the end iterator for an empty range, which must not be dereferenced, hence
// the NaN first.
double maximum(const std::vector<double>& v) {
    return v.empty() ? std::nan("") : *std::max_element(v.begin(), v.end());
}

// The summary object that rowOf() reads back by these same key names in the driver process;
// renaming a key here turns its column there into nan.
QJsonObject stats(const std::vector<double>& v) {
    return {{"median", median(v)},
            {"p99", percentile(v, 99)},
            {"max", maximum(v)},
            {"n", static_cast<int>(v.size())}};
}

// ---------------------------------------------------------------------------
// The window role

// The real serial comm control; it only notes when and how often the window
// hands it a request.
class BenchComm : public SerialComm {
public:
    bool output(const QByteArray& bytes) override {
        // Counted before the write is tried, so a request that the serial control fails to send is
        // still in the number sent.
        ++sent;
        lastSendNs = nowNs();
        return SerialComm::output(bytes);
    }
    qint64 sent = 0;
    qint64 lastSendNs = 0;
};

// Message boxes are counted, never shown: a modal box would stop the run.
class CountingMessenger : public Messenger {
public:
    // Runs on over all tasks of one window process and is not reset between them, so each result
    // reports the boxes counted up to its end.
    int shown = 0;
    QString last;

protected:
    void present(const Message& message) override {
        ++shown;
        last = message.text;
    }
};

// Sees every event of the thread: counts them, and notes the arrival of each
// timer event of the 50 ms poll timer (the one precise timer at 50 ms).
class EventWatch : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        ++events;
        // Timer events are looked at only while a poll run has watchTicks set, which keeps the
        // cast off the other tasks. The time is taken before the timer's handler runs, so it does
        // not include the handler's work.
        if (event->type() == QEvent::Timer && watchTicks) {
            const auto* timer = qobject_cast<QTimer*>(watched);
            if (timer && timer->timerType() == Qt::PreciseTimer && timer->interval() == 50)
                tickNs.push_back(nowNs());
        }
        // Only a paint event sent to the window itself counts, not one for a child widget.
        // windowMain waits on this flag before it starts the tasks.
        if (event->type() == QEvent::Paint && watched == window)
            painted = true;
        // False lets the event go on to its receiver; true would swallow it and the window would
        // stop working.
        return false;
    }
    qint64 events = 0;
    bool watchTicks = false;
    std::vector<qint64> tickNs;
    QObject* window = nullptr;
    bool painted = false;
};

// State shared by the tasks of one window process. Members are destroyed in reverse order, so the
// window goes before the comm control, messenger and event watch it was given or is watched by;
// keep w below them.
struct Session {
    BenchComm comm;
    CountingMessenger messages;
    EventWatch watch;
    std::unique_ptr<frmMain> w;
    int baud = 9600;
    qint64 commStartNs = 0;            // when the comm control's last event began
    std::function<void()> onReplyDone; // after the window handled a receive event
    std::vector<QString> expected;     // texts of value boxes 0..4 for the steady controller
};

// Waits in an event loop of its own, not in a sleep, so timers, serial events and paints go on
// being handled meanwhile.
void waitMs(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// True when the state box has some text and the first value boxes hold the steady controller's
// texts. Only the boxes listed in `expected` are compared, so with 8 registers the last three go
// unchecked.
bool valuesAsExpected(Session& s) {
    if (s.w->ui.txtState->toPlainText().isEmpty())
        return false;
    for (std::size_t box = 0; box < s.expected.size(); ++box) {
        if (s.w->txtValue[box]->text() != s.expected[box])
            return false;
    }
    return true;
}

// Requests one after the other, each sent as soon as the previous reply has
// been handled and the window has had one pass of its event loop (to paint).
// viaTick runs the poll timer's handler instead of the click's.
QJsonObject runRoundtrip(Session& s, int count, int registers, bool viaTick) {
    frmMain& w = *s.w;
    w.ui.txtDataLength->setText(QString::number(registers));
    // A tenth of the count, at most 50: 300 round trips get 30 more in front, 2000 get 50.
    const int warmup = std::min(50, count / 10);
    struct Sample {
        qint64 t0, t1, t2, t3;
    };
    std::vector<Sample> samples;
    samples.reserve(static_cast<std::size_t>(count));
    Sample cur{};
    // `done` starts below zero, so the warm-up replies bring it up to 0 and the measured ones to
    // `count`. A lost request does not advance it and is therefore made up for by another one.
    int done = -warmup, lost = 0, wrong = 0;
    // Set while a request is outstanding. It makes the watchdog and the reply callback exclusive,
    // so one request is counted either as lost or as done.
    bool waiting = false;
    QEventLoop loop;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // A request without a handled reply after 2 s counts as lost.
    watchdog.setInterval(2000);
    // `fire` and `next` refer to each other, so `fire` is declared first and given its body below.
    // Both capture locals by reference and must not outlive this call.
    std::function<void()> fire;
    auto next = [&] {
        // Ends the run at the full count, or at the 21st loss, so that a dead line cannot keep it
        // going for the whole count at 2 s a request.
        if (done >= count || lost > 20) {
            loop.quit();
            return;
        }
        // Queued, not called directly: the receive handler we are still inside returns first, and
        // the next request does not nest within the previous reply.
        QMetaObject::invokeMethod(&loop, fire, Qt::QueuedConnection);
    };
    fire = [&] {
        cur = {};
        waiting = true;
        // Started before t0 is read, so the cost of arming it is not in the measured time.
        watchdog.start();
        cur.t0 = nowNs();
        if (viaTick)
            w.Timer2_Timer();
        else
            w.comDoOnce_Click();
        // t1 is read as the handler returns, so t1 - t0 is the time spent in the window's query
        // code, including its call to output().
        cur.t1 = nowNs();
    };
    QObject::connect(&watchdog, &QTimer::timeout, &loop, [&] {
        waiting = false;
        ++lost;
        next();
    });
    s.onReplyDone = [&] {
        // A reply that comes when nothing is outstanding, such as after the watchdog gave up on it
        // and before the next request, is ignored.
        if (!waiting)
            return;
        // Read first, before the check of the value boxes, so the harness's own work is not part
        // of the round trip.
        cur.t3 = nowNs();
        // commStartNs was set at the start of this same comm event, ahead of the window's handler,
        // so t3 - t2 is the receive handler's time.
        cur.t2 = s.commStartNs;
        waiting = false;
        watchdog.stop();
        // Warm-up replies are checked too; only their times are thrown away.
        if (!valuesAsExpected(s))
            ++wrong;
        // With 300 round trips, `done` runs from -30 to -1 without samples and then from 0 to 299
        // with them, giving exactly 300.
        if (done >= 0)
            samples.push_back(cur);
        ++done;
        next();
    };
    const double cpu0 = cpuSeconds();
    const qint64 wall0 = nowNs();
    const qint64 sent0 = s.comm.sent;
    // The first request goes out directly; later ones come from next() through the queue.
    fire();
    loop.exec();
    const double cpu = cpuSeconds() - cpu0;
    const double wall = static_cast<double>(nowNs() - wall0) / 1e9;
    // The callback refers to locals of this function, so it has to be cleared before they go out
    // of scope.
    s.onReplyDone = nullptr;

    std::vector<double> rt, query, receive, software, between;
    // Nanoseconds become microseconds. For each sample the round trip is the sum of the software
    // and line parts, but the medians taken over the samples need not add up in the same way.
    for (const Sample& x : samples) {
        rt.push_back(static_cast<double>(x.t3 - x.t0) / 1e3);
        query.push_back(static_cast<double>(x.t1 - x.t0) / 1e3);
        receive.push_back(static_cast<double>(x.t3 - x.t2) / 1e3);
        software.push_back(static_cast<double>((x.t1 - x.t0) + (x.t3 - x.t2)) / 1e3);
        between.push_back(static_cast<double>(x.t2 - x.t1) / 1e3);
    }
    // The CPU time covers the warm-up as well, so the divisor includes it: 300 measured round
    // trips are charged as 330.
    const int cycles = count + warmup;
    return {{"task", viaTick ? "cycles" : "roundtrip"},
            {"registers", registers},
            {"baud", s.baud},
            {"roundtrip_us", stats(rt)},
            {"query_handler_us", stats(query)},
            {"receive_handler_us", stats(receive)},
            {"software_us", stats(software)},
            {"line_us", stats(between)},
            {"lost", lost},
            {"wrong", wrong},
            {"sent", static_cast<double>(s.comm.sent - sent0)},
            {"cpu_s_per_1000", cpu / cycles * 1000.0},
            {"wall_s", wall},
            {"rss_kb", static_cast<double>(statusKiB("VmRSS"))},
            {"hwm_kb", static_cast<double>(statusKiB("VmHWM"))},
            {"messages", s.messages.shown}};
}

// "循环" with "50" in the interval box for the given time, then "停止".
QJsonObject runPoll(Session& s, int seconds) {
    frmMain& w = *s.w;
    w.ui.txtDataLength->setText(QStringLiteral("5"));
    w.ui.txtTimerSet->setText(QStringLiteral("50"));
    int decoded = 0, wrong = 0;
    // Here no request is tied to a reply; each receive event is simply judged by what the value
    // boxes show afterwards.
    s.onReplyDone = [&] {
        if (valuesAsExpected(s))
            ++decoded;
        else
            ++wrong;
    };
    // Cleared because the watch outlives the task; ticks of an earlier poll task would otherwise
    // add a false gap.
    s.watch.tickNs.clear();
    s.watch.watchTicks = true;
    const qint64 sent0 = s.comm.sent;
    const double cpu0 = cpuSeconds();
    const qint64 start = nowNs();
    w.cmdOneM_Click();
    QEventLoop loop;
    QTimer stop;
    stop.setSingleShot(true);
    // A coarse timer may be off by up to 5 percent, which is 3 s in a 60 s run. Its interval is
    // not 50 ms, so the event watch does not take it for the poll timer.
    stop.setTimerType(Qt::PreciseTimer);
    QObject::connect(&stop, &QTimer::timeout, &loop, [&] {
        w.cmdStopOnce_Click();
        loop.quit();
    });
    stop.start(seconds * 1000);
    loop.exec();
    const qint64 stopped = nowNs();
    // Switched off before the grace period, so the ticks cover just the time between start and
    // stop.
    s.watch.watchTicks = false;
    waitMs(300); // the last reply
    const double cpu = cpuSeconds() - cpu0;
    // Cleared only after the grace period, so a reply still under way at the stop is counted. The
    // callback holds references to locals and must not stay set.
    s.onReplyDone = nullptr;

    std::vector<double> spacing, deviation;
    const auto& t = s.watch.tickNs;
    // Differences of neighbouring ticks, so n ticks give n - 1 spacings, and fewer than two give
    // none.
    for (std::size_t i = 1; i < t.size(); ++i) {
        const double ms = static_cast<double>(t[i] - t[i - 1]) / 1e6;
        spacing.push_back(ms);
        // Early and late count alike: spacings of 49.8 ms and 50.2 ms both deviate by 0.2 ms.
        // Since spacings are compared, not absolute times, one late tick shows up in the gaps
        // before and after it.
        deviation.push_back(std::abs(ms - 50.0));
    }
    // The real run time is used, not the one asked for, so a late stop raises the expected count
    // too: 60,000 ms expects 1200 ticks, 60,060 ms expects 1201.
    const double runMs = static_cast<double>(stopped - start) / 1e6;
    return {{"task", "poll"},
            {"seconds", runMs / 1000.0},
            {"ticks_expected", static_cast<int>(std::floor(runMs / 50.0))},
            {"ticks_seen", static_cast<int>(t.size())},
            {"sent", static_cast<double>(s.comm.sent - sent0)},
            {"decoded", decoded},
            {"wrong", wrong},
            {"spacing_ms", stats(spacing)},
            {"deviation_ms", stats(deviation)},
            {"cpu_s", cpu},
            {"cpu_s_per_1000", decoded ? cpu / decoded * 1000.0 : std::nan("")},
            {"counter", w.ui.lblCounter->text()},
            {"events_counter", w.ui.lblErrCounter->text()},
            {"messages", s.messages.shown}};
}

// The open window with the port open and nothing to do.
QJsonObject runIdle(Session& s, int seconds) {
    // Lets the events of the start or of an earlier task settle before the counters are read.
    waitMs(500);
    const qint64 events0 = s.watch.events;
    const double cpu0 = cpuSeconds();
    const qint64 wall0 = nowNs();
    waitMs(seconds * 1000);
    const double cpu = cpuSeconds() - cpu0;
    const double wall = static_cast<double>(nowNs() - wall0) / 1e9;
    return {{"task", "idle"},
            {"seconds", wall},
            {"cpu_s", cpu},
            {"cpu_percent", cpu / wall * 100.0},
            {"events", static_cast<double>(s.watch.events - events0)}};
}

int windowMain(int argc, char** argv) {
    // Declared before the session, so the window is destroyed while the application object still
    // exists.
    QApplication app(argc, argv);
    PrepareApplication("bench"); // as the tool's main() does
    Session s;
    QStringList tasks;
    // Skips the program name and the role word.
    const QStringList args = QCoreApplication::arguments().mid(2);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == u"--baud" && i + 1 < args.size())
            s.baud = args[++i].toInt();
        else
            tasks << args[i];
    }
    // The steady controller's first five registers as the window shows them. The last one is the
    // baud rate, so it follows --baud; the option must match the rate the simulator was started
    // with.
    s.expected = {QStringLiteral("25.00"), QStringLiteral("100"), QStringLiteral("30"),
                  QStringLiteral("0"), QString::number(s.baud)};
    // A filter on the application object sees the events of the objects in the main thread, not
    // only those of the window.
    app.installEventFilter(&s.watch);

    // Connected before the window's own handler, so it runs first.
    QObject::connect(&s.comm, &CommControl::OnComm, [&s] { s.commStartNs = nowNs(); });
    // The window takes the two substitutes by pointer and constructs its own OnComm connection
    // here, between ours before and after it. Qt calls directly connected slots in the order of
    // connection, and the timing of the receive handler depends on that.
    s.w = std::make_unique<frmMain>(&s.comm, &s.messages);
    // Connected after the window was built, so it runs when the window's handler has finished and
    // the value boxes hold the new reply.
    QObject::connect(&s.comm, &CommControl::OnComm, [&s] {
        if (s.comm.commEvent() == CommEventCode::Receive && s.onReplyDone)
            s.onReplyDone();
    });
    frmMain& w = *s.w;
    // Set before the window is shown, or its first paint could go by unnoticed.
    s.watch.window = &w;
    w.Form_Load();
    // 9600 needs no change after Form_Load; another rate is picked in the combo box and its click
    // handler called, since the harness drives the handlers directly.
    if (s.baud != 9600) {
        const int index = w.ui.Combo2->findText(QString::number(s.baud));
        w.ui.Combo2->setCurrentIndex(index);
        w.Combo2_Click();
    }
    ShowCentred(w);
    // At most 200 waits of 10 ms, about 2 s. The tasks go ahead after that even if no paint was
    // seen.
    for (int i = 0; i < 200 && !s.watch.painted; ++i)
        waitMs(10);
    // Without an open port each request would just run into the watchdog, so the role stops here
    // with an exit code the driver notices.
    if (!w.MSComm1.portOpen()) {
        std::fprintf(stderr, "kt5830-bench: COM1 did not open\n");
        return 1;
    }
    // Taken before the first task and attached to each result, so the memory a task adds can be
    // told from that of the shown window.
    const long shownKb = statusKiB("VmRSS");

    for (const QString& task : tasks) {
        const QStringList p = task.split(u':');
        QJsonObject r;
        if (p[0] == u"roundtrip" && p.size() == 3)
            r = runRoundtrip(s, p[1].toInt(), p[2].toInt(), false);
        else if (p[0] == u"cycles" && p.size() == 2)
            r = runRoundtrip(s, p[1].toInt(), 5, true);
        else if (p[0] == u"poll" && p.size() == 2)
            r = runPoll(s, p[1].toInt());
        else if (p[0] == u"idle" && p.size() == 2)
            r = runIdle(s, p[1].toInt());
        else {
            std::fprintf(stderr, "kt5830-bench: unknown task %s\n", qPrintable(task));
            // Results of earlier tasks are already printed, but runWindow() drops them all when
            // the exit code is not 0.
            return 2;
        }
        r[QStringLiteral("rss_shown_kb")] = static_cast<double>(shownKb);
        // The compact form has no line breaks, which the driver relies on when it splits the
        // output into one result a line.
        std::printf("result %s\n", QJsonDocument(r).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The start-up role: kt5830-tool's main(), and a note of the first paint.

class FirstPaintApp : public QApplication {
public:
    using QApplication::QApplication;
    QWidget* target = nullptr;
    qint64 enteredNs = 0;

    bool notify(QObject* receiver, QEvent* event) override {
        // The event is delivered first, so by the time of the check below the window's paint has
        // been done.
        const bool result = QApplication::notify(receiver, event);
        if (!painted_ && target && receiver == target && event->type() == QEvent::Paint) {
            painted_ = true;
            // Queued: runs once the whole frame has been painted and flushed.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    std::printf("startup %lld %lld %ld\n", static_cast<long long>(nowNs()),
                                static_cast<long long>(enteredNs), statusKiB("VmRSS"));
                    std::fflush(stdout);
                    quit();
                },
                Qt::QueuedConnection);
        }
        return result;
    }

private:
    bool painted_ = false;
};

int startupMain(int argc, char** argv) {
    // Read before the application object is built, so the cost of building Qt's application falls
    // between this time and the first paint.
    const qint64 entered = nowNs();
    FirstPaintApp app(argc, argv);
    app.enteredNs = entered;
    PrepareApplication("bench"); // as the tool's main() does
    frmMain window;
    window.Form_Load();
    ShowCentred(window);
    // Until this is set notify() passes events through without looking for a paint.
    app.target = &window;
    // If no paint comes within 20 s the process ends with code 3 and prints no line; startups()
    // then has no sample from that run.
    QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(3); });
    return app.exec();
}

// ---------------------------------------------------------------------------
// The driver

struct Options {
    QString json;
    bool quick = false;
    bool profile = false;
};

// Figures of the plan; --quick scales them down for a try of the bench itself.
struct Plan {
    // The quick plan in driverMain fills these fields by position, so a field added or moved here
    // must be added or moved there too.
    int roundtrips = 2000;
    int roundtrips8 = 1000;
    int pollSeconds = 60;
    int idleSeconds = 10;
    int cycles = 10000;
    int startups = 15;
    int mbpollRuns = 200;
    int mbpollPolls = 1000;
    int paced = 300;
};

// Owns one simulator process. start() must have succeeded before path() is used, and the log is
// best read after stop(), when nothing more is written to it.
class Simulator {
public:
    // Covers the early returns of the driver, so no simulator is left running.
    ~Simulator() { stop(); }
    bool start(const QStringList& options, const QString& logFile) {
        p_.setStandardErrorFile(logFile);
        p_.start(QStringLiteral(KT5830_SIM), options);
        if (!p_.waitForStarted(5000))
            return false;
        // The simulator's first output line is the name of its pseudo-terminal. The loop ends with
        // that line, or when the process exits without one; then the path is empty and start()
        // reports failure.
        while (!p_.canReadLine() && p_.state() == QProcess::Running)
            p_.waitForReadyRead(100);
        path_ = QString::fromLocal8Bit(p_.readLine().trimmed());
        log_ = logFile;
        return !path_.isEmpty();
    }
    void stop() {
        if (p_.state() == QProcess::NotRunning)
            return;
        p_.terminate();
        // A polite request to end first; a process still there after 5 s is killed, so the wait
        // cannot go on for ever.
        if (!p_.waitForFinished(5000)) {
            p_.kill();
            p_.waitForFinished(5000);
        }
    }
    QString path() const { return path_; }
    // Requests of the tool's register query the simulator logged so far.
    int requestsLogged(const QByteArray& frameHex) const {
        QFile f(log_);
        // -1 tells an unreadable log from one without matching requests, which gives 0.
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        int n = 0;
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.contains(" rx " + frameHex))
                ++n;
        }
        return n;
    }

private:
    QProcess p_;
    QString path_;
    QString log_;
};

// Runs a window role and returns its results, one object a task.
std::vector<QJsonObject> runWindow(const QString& device, const QStringList& args) {
    // The child is this same executable in the window role. It gets a process of its own so that
    // its CPU time and memory contain nothing of the driver.
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The window's COM1 is led to the simulator's pseudo-terminal through this variable.
    env.insert(QStringLiteral("KT5830_COM1"), device);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("window")} + args);
    std::vector<QJsonObject> results;
    // -1 waits without limit, because a run of thousands of cycles goes well past QProcess's
    // default of 30 s. After a failure the list is empty and the figures taken from it become NaN.
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "kt5830-bench: window role %s failed\n", qPrintable(args.join(' ')));
        return results;
    }
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        // Other output is passed over; 7 is the length of "result " with its space.
        if (line.startsWith("result "))
            results.push_back(QJsonDocument::fromJson(line.mid(7)).object());
    }
    return results;
}

// posix_spawn with stdout and stderr on `outFd`.
pid_t spawn(const QStringList& args, int outFd) {
    std::vector<QByteArray> bytes;
    for (const QString& a : args)
        bytes.push_back(a.toLocal8Bit());
    // These are bare pointers into `bytes`, which must stay alive and unchanged until posix_spawnp
    // has returned.
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    // The argument list has to end with a null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 do not inherit the close-on-exec flag, so the child keeps 1 and 2
    // while the flagged pipe ends close by themselves.
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, outFd, 2);
    pid_t pid = -1;
    // posix_spawnp returns an error number instead of setting errno. Any failure is handed on as
    // pid -1.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs a command to its end; its output, and the time from spawn to exit.
std::optional<std::pair<QByteArray, double>> runTimed(const QStringList& args) {
    int fds[2];
    // Close-on-exec keeps the read end out of the child.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    const qint64 t0 = nowNs();
    const pid_t pid = spawn(args, fds[1]);
    // The parent must give up its write end, or read() would never report the end of the output
    // and the loop below would hang.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return std::nullopt;
    }
    QByteArray out;
    char buf[4096];
    // Reads to the end before waiting for the child: a child with more output than the pipe holds
    // would block in write() and never exit. An interrupted read is tried again.
    for (;;) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0)
            out.append(buf, n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const qint64 t1 = nowNs();
    close(fds[0]);
    // Death by a signal and a non-zero exit code both mean no sample, so failed runs do not enter
    // the times.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return std::make_pair(out, static_cast<double>(t1 - t0) / 1e3);
}

// Asks slave 1 for five registers from address 0, the same request as the tool's with 5 registers,
// so the two times can be compared. -0 makes the addresses start at 0, and the device has to come
// last.
QStringList mbpollArgs(const QString& device, bool once) {
    QStringList a{QStringLiteral("mbpoll"),
                  "-m",
                  "rtu",
                  "-b",
                  "9600",
                  "-P",
                  "none",
                  "-a",
                  "1",
                  "-0",
                  "-r",
                  "0",
                  "-c",
                  "5"};
    if (once)
        a << "-1";
    else
        a << "-l"
          << "11"; // its shortest poll rate
    a << device;
    return a;
}

// `command` is a shell built-in, hence the sh. If the shell itself cannot start, execute() returns
// a negative value and mbpoll counts as not installed.
bool haveMbpoll() {
    return QProcess::execute(
               QStringLiteral("sh"),
               {QStringLiteral("-c"), QStringLiteral("command -v mbpoll >/dev/null")}) == 0;
}

// mbpoll's own time in its poll loop: from its "-- Polling slave" line, printed
// just before the request goes out, to the line of the last value. Its output
// goes to a pseudo-terminal, so every line is written when it is printed.
std::vector<double> mbpollLoop(const QString& device, int polls, int& wrong) {
    std::vector<double> times;
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return times;
    termios t{};
    tcgetattr(slave, &t);
    // Raw mode stops the terminal from rewriting the output, such as turning each line feed into
    // carriage return and line feed.
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    // openpty sets no such flag itself. A master end held by the child would keep the terminal
    // open from both sides.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    const pid_t pid = spawn(mbpollArgs(device, false), slave);
    // With the slave end held only by the child, reading the master fails once mbpoll has gone,
    // and that ends the loops below.
    close(slave);
    if (pid < 0) {
        close(master);
        return times;
    }
    QByteArray pending;
    qint64 started = 0;
    int seen = 0;
    const int warmup = 10;
    char buf[4096];
    // Allows 100 ms a poll: 1000 polls and 10 for warm-up give up after 101 s, with whatever times
    // were gathered.
    const qint64 limit = nowNs() + static_cast<qint64>(polls + warmup) * 100'000'000LL;
    while (static_cast<int>(times.size()) < polls && nowNs() < limit) {
        pollfd p{master, POLLIN, 0};
        // Wakes at least once a second so that the time limit is checked even when mbpoll is
        // silent.
        if (poll(&p, 1, 1000) <= 0)
            continue;
        const ssize_t n = read(master, buf, sizeof buf);
        // Taken straight after the read and before any parsing. Lines that arrive in one read
        // share this time.
        const qint64 at = nowNs();
        if (n <= 0)
            break;
        pending.append(buf, n);
        qsizetype nl;
        // A read may end in the middle of a line; the rest stays in `pending` until its line feed
        // arrives.
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(nl);
            pending.remove(0, nl + 1);
            if (line.startsWith("-- Polling slave")) {
                // A new poll line replaces an open start time, so a poll that never printed its
                // last value leaves no sample.
                started = at;
            } else if (line.startsWith("[0]:") && !line.contains("2500")) {
                // Register 0 of the steady controller is 2500, which the tool shows as 25.00.
                // Warm-up polls are checked as well.
                ++wrong;
            } else if (line.startsWith("[4]:") && started) {
                // Index 4 is the last of the five values. The first 10 complete polls only raise
                // `seen`.
                if (++seen > warmup)
                    times.push_back(static_cast<double>(at - started) / 1e3);
                started = 0;
            }
        }
    }
    kill(pid, SIGINT);
    // Drains what mbpoll still prints while it ends, so it cannot block on a full terminal buffer
    // and leave waitpid() waiting.
    while (read(master, buf, sizeof buf) > 0) {
    }
    waitpid(pid, nullptr, 0);
    close(master);
    return times;
}

// One entry in each vector for each start-up that printed its line, so a failed start shortens all
// three alike.
struct Startup {
    std::vector<double> paintMs, mainMs, rssMb;
};

Startup startups(const QString& device, int runs) {
    Startup s;
    // Set in the driver's own environment, since spawn() passes that on. It stays set afterwards;
    // runWindow() puts in its own values for its children.
    qputenv("KT5830_COM1", device.toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    for (int i = 0; i < runs; ++i) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            break;
        const qint64 t0 = nowNs();
        const pid_t pid =
            spawn({QCoreApplication::applicationFilePath(), QStringLiteral("startup")}, fds[1]);
        close(fds[1]);
        QByteArray out;
        char buf[1024];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0)
            out.append(buf, n);
        close(fds[0]);
        if (pid > 0)
            waitpid(pid, nullptr, 0);
        for (const QByteArray& line : out.split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            // spawn() sends stderr into the same pipe, so lines of another shape are skipped. The
            // fields are the word, the time after the paint, the time of entry to main and the
            // memory in KiB.
            if (f.size() == 4 && f[0] == "startup") {
                // Both times are clock readings of the child minus the parent's t0, so they
                // include process creation and the loading of libraries.
                s.paintMs.push_back(static_cast<double>(f[1].toLongLong() - t0) / 1e6);
                s.mainMs.push_back(static_cast<double>(f[2].toLongLong() - t0) / 1e6);
                s.rssMb.push_back(f[3].toDouble() / 1024.0);
            }
        }
    }
    return s;
}

// Wire time of n characters at the baud rate, 10 bits a character, in ms.
double wireMs(double chars, int baud) {
    // Ten bits a character are one start bit, eight data bits and one stop bit. A 15-byte reply at
    // 9600 takes 15 * 10 * 1000 / 9600 = 15.625 ms.
    return chars * 10.0 * 1000.0 / baud;
}

// A figure of a result, or with `sub` one inside its summary object. A key that is absent or null
// gives NaN, so the table can be printed even when a role failed.
double num(const QJsonObject& o, const char* key, const char* sub = nullptr) {
    const QJsonValue v = o.value(QLatin1String(key));
    return sub ? v.toObject().value(QLatin1String(sub)).toDouble(std::nan(""))
               : v.toDouble(std::nan(""));
}

// The first result of that name; 0 registers matches any count. Without a match the object is
// empty, which num() turns into NaN.
QJsonObject findTask(const std::vector<QJsonObject>& rs, const char* task, int registers = 0) {
    for (const QJsonObject& r : rs) {
        if (r.value(u"task").toString() == QLatin1String(task) &&
            (registers == 0 || r.value(u"registers").toInt() == registers))
            return r;
    }
    return {};
}

// JSON has no NaN, so a figure without data is written as null explicitly.
QJsonValue jnum(double v) {
    return std::isnan(v) ? QJsonValue() : QJsonValue(v);
}

// Instructions per round trip, counted by callgrind: the query handler, the
// receive handler and the repaints, over 330 round trips (30 of them warm-up).
// Deterministic where the clock is not, so it shows what a change saves.
int profileMain() {
    // Declared before the simulator, so the directory with its log is removed only after the
    // simulator has been stopped.
    QTemporaryDir dir;
    Simulator sim;
    if (!sim.start({"--steady", "--seed", "1"}, dir.filePath("sim.log"))) {
        std::fprintf(stderr, "kt5830-bench: the simulator did not start\n");
        return 1;
    }
    const QString out = dir.filePath("callgrind.out");
    const QStringList functions{QStringLiteral("frmMain::comDoOnce_Click()"),
                                QStringLiteral("frmMain::MSComm1_OnComm()"),
                                QStringLiteral("QWidgetRepaintManager::sync()")};
    QStringList args{QStringLiteral("--tool=callgrind"),
                     QStringLiteral("--callgrind-out-file=") + out};
    // Naming a function here makes callgrind collect only from its entry to its return, which
    // leaves out start-up and the harness's own loop.
    for (const QString& f : functions)
        args << QStringLiteral("--toggle-collect=") + f;
    // 300 round trips bring 30 for warm-up, and callgrind counts those as well. The divisor below
    // is 330 for that reason and has to change together with this count.
    args << QCoreApplication::applicationFilePath() << QStringLiteral("window")
         << QStringLiteral("roundtrip:300:5");
    QProcess vg;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KT5830_COM1"), sim.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    vg.setProcessEnvironment(env);
    // Merged so that the failure message below can show what valgrind and the window printed.
    vg.setProcessChannelMode(QProcess::MergedChannels);
    std::fprintf(stderr, "kt5830-bench: 330 round trips under callgrind\n");
    vg.start(QStringLiteral("valgrind"), args);
    if (!vg.waitForFinished(-1) || vg.exitCode() != 0) {
        std::fprintf(stderr, "kt5830-bench: valgrind failed (is it installed?)\n%s\n",
                     vg.readAll().constData());
        return 1;
    }
    sim.stop();
    QProcess annotate;
    // Inclusive figures contain the functions called from each one; the threshold of 100 percent
    // keeps small functions from being cut off the list.
    annotate.start(QStringLiteral("callgrind_annotate"),
                   {QStringLiteral("--inclusive=yes"), QStringLiteral("--threshold=100"), out});
    annotate.waitForFinished(-1);
    const QList<QByteArray> lines = annotate.readAllStandardOutput().split('\n');
    constexpr double cycles = 330;
    std::printf("Instructions per round trip (callgrind, 330 round trips, 5 registers)\n");
    double total = 0;
    for (const QString& f : functions) {
        // The function's own line (not a header inlined into it) has the most.
        double most = 0;
        // Matches the listing's "file:function [object]" form; the colon and the bracket keep
        // longer names that merely contain this one from matching.
        const QByteArray key = ':' + f.toLatin1() + " [";
        for (const QByteArray& line : lines) {
            if (line.contains(key))
                most =
                    std::max(most, line.trimmed().split(' ').value(0).replace(",", "").toDouble());
        }
        total += most;
        std::printf("  %-40s %12.0f\n", qPrintable(f), most / cycles);
    }
    std::printf("  %-40s %12.0f\n", "together", total / cycles);
    return 0;
}

int driverMain(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options o;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        // --json as the last word has no path after it and falls through to the usage message.
        if (args[i] == u"--json" && i + 1 < args.size())
            o.json = args[++i];
        else if (args[i] == u"--quick")
            o.quick = true;
        else if (args[i] == u"--profile")
            o.profile = true;
        else {
            std::fprintf(stderr, "usage: kt5830-bench [--json PATH] [--quick] [--profile]\n");
            return 2;
        }
    }
    if (o.profile)
        return profileMain();
    Plan plan;
    // By position in the order of Plan's fields: 200 and 100 round trips, 5 s of polling, 2 s
    // idle, 1000 cycles, 3 start-ups, 20 mbpoll runs, 100 mbpoll polls, 50 paced round trips.
    if (o.quick)
        plan = {200, 100, 5, 2, 1000, 3, 20, 100, 50};

    // Declared before the simulators, so it is destroyed after them and their log files stay in
    // place while they run.
    QTemporaryDir logs;
    // The Modbus RTU frame for slave 1, function 3, five registers from address 0, with its
    // checksum, written as the simulator's log prints it. It matches only requests for 5
    // registers, which runPoll() sets.
    const QByteArray queryHex = "01 03 00 00 00 05 85 C9";
    auto say = [](const char* what) { std::fprintf(stderr, "kt5830-bench: %s\n", what); };

    // The steady controller at 9600: round trips, mbpoll, start-up, memory.
    Simulator steady;
    if (!steady.start({"--steady", "--seed", "1"}, logs.filePath("steady.log"))) {
        say("the simulator did not start");
        return 1;
    }
    say("round trips");
    const auto rts =
        runWindow(steady.path(), {QStringLiteral("roundtrip:%1:5").arg(plan.roundtrips),
                                  QStringLiteral("roundtrip:%1:8").arg(plan.roundtrips8)});
    const QJsonObject rt5 = findTask(rts, "roundtrip", 5);
    const QJsonObject rt8 = findTask(rts, "roundtrip", 8);

    const bool mbpoll = haveMbpoll();
    std::vector<double> mbRun, mbLoop;
    int mbWrong = 0;
    if (mbpoll) {
        say("mbpoll");
        for (int i = 0; i < plan.mbpollRuns; ++i) {
            // A run that failed is left out of both the times and the count of wrong values.
            const auto r = runTimed(mbpollArgs(steady.path(), true));
            if (!r)
                continue;
            if (!r->first.contains("[0]: \t2500"))
                ++mbWrong;
            mbRun.push_back(r->second);
        }
        mbLoop = mbpollLoop(steady.path(), plan.mbpollPolls, mbWrong);
    } else {
        say("mbpoll is not installed: its rows stay empty");
    }

    say("start-up");
    const Startup st = startups(steady.path(), plan.startups);
    say("10,000 cycles");
    // In a window process of its own, because the peak memory figure belongs to the whole process
    // and earlier tasks would otherwise have a share in it.
    const auto mem = runWindow(steady.path(), {QStringLiteral("cycles:%1").arg(plan.cycles)});
    const QJsonObject cyc = findTask(mem, "cycles");
    steady.stop();

    // Polling at 50 ms, then the idle window, on a simulator of its own whose
    // log counts the requests that reached it.
    Simulator polled;
    if (!polled.start({"--steady", "--seed", "1", "--verbose"}, logs.filePath("poll.log"))) {
        say("the simulator did not start");
        return 1;
    }
    say("polling at 50 ms, then idle");
    const auto pr = runWindow(polled.path(), {QStringLiteral("poll:%1").arg(plan.pollSeconds),
                                              QStringLiteral("idle:%1").arg(plan.idleSeconds)});
    const QJsonObject poll = findTask(pr, "poll");
    const QJsonObject idle = findTask(pr, "idle");
    polled.stop();
    // Read after stop(), when the log is complete.
    const int simReceived = polled.requestsLogged(queryHex);

    // A line paced at 19200 baud.
    Simulator paced;
    if (!paced.start({"--steady", "--seed", "1", "--pace", "--baud", "19200"},
                     logs.filePath("paced.log"))) {
        say("the simulator did not start");
        return 1;
    }
    say("paced line at 19200");
    const auto pc = runWindow(paced.path(),
                              {"--baud", "19200", QStringLiteral("roundtrip:%1:5").arg(plan.paced),
                               QStringLiteral("roundtrip:%1:8").arg(plan.paced)});
    const QJsonObject pc5 = findTask(pc, "roundtrip", 5);
    const QJsonObject pc8 = findTask(pc, "roundtrip", 8);
    paced.stop();

    // ---- the figures
    const double rtMedian = num(rt5, "roundtrip_us", "median");
    const double mbMedian = median(mbLoop);
    QJsonObject figures{
        {"roundtrip_us_median", jnum(rtMedian)},
        {"roundtrip_us_p99", jnum(num(rt5, "roundtrip_us", "p99"))},
        {"mbpoll_roundtrip_us_median", jnum(mbMedian)},
        {"ratio_vs_mbpoll", jnum(rtMedian / mbMedian)},
        {"poll_ticks_expected", jnum(num(poll, "ticks_expected"))},
        {"poll_requests_sent", jnum(num(poll, "sent"))},
        {"poll_spacing_dev_ms_p99", jnum(num(poll, "deviation_ms", "p99"))},
        {"poll_spacing_dev_ms_max", jnum(num(poll, "deviation_ms", "max"))},
        {"cpu_s_per_1000_cycles", jnum(num(poll, "cpu_s_per_1000"))},
        {"idle_cpu_percent", jnum(num(idle, "cpu_percent"))},
        {"startup_ms", jnum(median(st.paintMs))},
        {"rss_mb_shown", jnum(median(st.rssMb))},
        {"rss_mb_after_10000", jnum(num(cyc, "hwm_kb") / 1024.0)},
    };

    // ---- the table
    auto row = [](const char* label, double med, double p99, double max, double n) {
        std::printf("  %-52s %10.1f %10.1f %10.1f %7.0f\n", label, med, p99, max, n);
    };
    auto rowOf = [&](const char* label, const QJsonObject& o, const char* key) {
        row(label, num(o, key, "median"), num(o, key, "p99"), num(o, key, "max"), num(o, key, "n"));
    };
    auto rowVec = [&](const char* label, const std::vector<double>& v) {
        row(label, median(v), percentile(v, 99), maximum(v), static_cast<double>(v.size()));
    };
    std::printf("kt5830-tool benchmark%s: the real window (offscreen) and kt5830-sim on a "
                "pseudo-terminal, %d cores, Qt %s\n\n",
                o.quick ? " (--quick: reduced counts)" : "", QThread::idealThreadCount(),
                qVersion());
    std::printf("Round trip at 9600 (the line itself adds no delay)    %10s %10s %10s %7s\n",
                "median", "p99", "max", "n");
    std::printf("  microseconds\n");
    rowOf("tool: 单次 entered -> last value box, 5 registers", rt5, "roundtrip_us");
    rowOf("tool: the same, 8 registers (21-byte reply)", rt8, "roundtrip_us");
    rowOf("  of it, the query handler (5 registers)", rt5, "query_handler_us");
    rowOf("  of it, the receive handler (5 registers)", rt5, "receive_handler_us");
    rowOf("  of it, line + simulator + event delivery", rt5, "line_us");
    rowVec("mbpoll poll loop: request -> last value printed", mbLoop);
    rowVec("mbpoll -1 whole run: exec -> exit", mbRun);
    std::printf("  %-52s %10.2f\n", "ratio tool / mbpoll poll loop (medians)", rtMedian / mbMedian);
    std::printf("  %-52s %10.0f %10.0f %10.0f\n",
                "lost / wrong values: tool (5 and 8 regs), mbpoll",
                num(rt5, "lost") + num(rt8, "lost"), num(rt5, "wrong") + num(rt8, "wrong"),
                static_cast<double>(mbWrong));

    std::printf("\nPolling: 循环 at 50 ms for %.1f s\n", num(poll, "seconds"));
    std::printf("  %-52s %10.0f\n", "ticks expected", num(poll, "ticks_expected"));
    std::printf("  %-52s %10.0f\n", "ticks seen", num(poll, "ticks_seen"));
    std::printf("  %-52s %10.0f\n", "requests sent by the window", num(poll, "sent"));
    std::printf("  %-52s %10d\n", "requests received by the simulator", simReceived);
    std::printf("  %-52s %10.0f\n", "replies decoded (values as the controller holds)",
                num(poll, "decoded"));
    std::printf("  %-52s %10s %10s %10s %7s\n", "milliseconds", "median", "p99", "max", "n");
    rowOf("tick spacing", poll, "spacing_ms");
    std::printf("  %-52s %10.3f %10.3f %10.3f %7.0f\n", "deviation of the spacing from 50 ms",
                num(poll, "deviation_ms", "median"), num(poll, "deviation_ms", "p99"),
                num(poll, "deviation_ms", "max"), num(poll, "deviation_ms", "n"));

    std::printf("\nCPU\n");
    std::printf("  %-52s %10.3f\n", "CPU s per 1000 poll cycles (50 ms polling)",
                num(poll, "cpu_s_per_1000"));
    std::printf("  %-52s %10.3f\n", "CPU s per 1000 back-to-back round trips",
                num(rt5, "cpu_s_per_1000"));
    std::printf("  %-52s %10.3f\n", "idle open window: CPU %", num(idle, "cpu_percent"));
    std::printf("  %-52s %10.0f\n", "idle open window: events handled in all", num(idle, "events"));

    std::printf("\nStart-up and memory (%d start-ups)%24s %10s %10s %7s\n", plan.startups, "median",
                "p99", "max", "n");
    rowVec("exec -> window painted, ms", st.paintMs);
    rowVec("exec -> main() entered, ms", st.mainMs);
    rowVec("resident memory once shown, MiB", st.rssMb);
    std::printf("  %-52s %10.1f\n",
                QStringLiteral("peak resident memory after %1 poll cycles, MiB")
                    .arg(plan.cycles)
                    .toUtf8()
                    .constData(),
                num(cyc, "hwm_kb") / 1024.0);

    std::printf("\nWire-time floor: 8-byte request, 3.5-character gap, reply, 3.5-character gap; "
                "10 bits a character\n");
    std::printf("  %6s %6s %9s %9s %9s %9s | %12s %8s\n", "baud", "reply", "request", "gaps",
                "reply", "floor ms", "tool sw ms", "of cycle");
    // The handlers' time was measured once, at 9600 on a line without delay, and is set against
    // the floor of both rates.
    for (int baud : {9600, 19200}) {
        // A reply is 5 bytes plus 2 for each register: 15 for 5 registers, 21 for 8.
        for (int reply : {15, 21}) {
            const QJsonObject& r = reply == 15 ? rt5 : rt8;
            const double sw = num(r, "software_us", "median") / 1000.0;
            // For the 15-byte reply that is 30 characters, 31.25 ms at 9600 and 15.625 ms at
            // 19200.
            const double floor = wireMs(8 + 3.5 + reply + 3.5, baud);
            std::printf("  %6d %6d %9.3f %9.3f %9.3f %9.3f | %12.3f %7.2f%%\n", baud, reply,
                        wireMs(8, baud), wireMs(7, baud), wireMs(reply, baud), floor, sw,
                        sw / (floor + sw) * 100.0);
        }
    }
    std::printf("  (tool sw: the query handler plus the receive handler, medians of the round "
                "trips above)\n");
    std::printf("\nPaced line at 19200: the simulator waits 3.5 characters, then sends its reply "
                "at wire speed;\nthe pseudo-terminal delivers the request at once.\n");
    std::printf("  %6s %12s %12s %12s %12s %12s\n", "reply", "paced ms", "floor ms", "cycle median",
                "cycle p99", "over paced");
    for (int reply : {15, 21}) {
        const QJsonObject& r = reply == 15 ? pc5 : pc8;
        // Only the gap before the reply and the reply itself are paced, so the request and the
        // closing gap are left out: 18.5 characters take about 9.64 ms, against a full floor of
        // 15.625 ms.
        const double pacedMs = wireMs(3.5 + reply, 19200);
        const double med = num(r, "roundtrip_us", "median") / 1000.0;
        std::printf("  %6d %12.3f %12.3f %12.3f %12.3f %12.3f\n", reply, pacedMs,
                    wireMs(8 + 3.5 + reply + 3.5, 19200), med,
                    num(r, "roundtrip_us", "p99") / 1000.0, med - pacedMs);
    }
    std::printf("\nmessage boxes during the run: %.0f\n",
                num(rt5, "messages") + num(poll, "messages") + num(cyc, "messages") +
                    num(pc5, "messages"));

    // Written last, so a path that cannot be opened costs the exit code but not the printed table.
    if (!o.json.isEmpty()) {
        QFile f(o.json);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "kt5830-bench: cannot write %s\n", qPrintable(o.json));
            return 1;
        }
        f.write(QJsonDocument(figures).toJson());
    }
    return 0;
}

} // namespace

// The role is chosen before any Qt application object exists, because each role builds a different
// kind and a process may have only one at a time. Anything else in the first place goes to the
// driver, which checks its own options.
int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "window") == 0)
        return windowMain(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "startup") == 0)
        return startupMain(argc, argv);
    return driverMain(argc, argv);
}
