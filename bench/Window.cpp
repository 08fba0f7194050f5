// SPDX-License-Identifier: GPL-3.0-or-later
// The window role: the real window (offscreen) with the real serial comm
// control on COM1, doing one task after the other; one "result {json}" line a
// task on standard output.
//
//   kt5830-bench window [--frames PATH] TASK...
//
//   poll:SECONDS:WARMUP[:log]   "循环" at 50 ms; figures of the SECONDS after
//                         WARMUP; with :log the traffic log window open meanwhile
//   cycles:COUNT          COUNT poll cycles back to back, each one painted
//   idle:SECONDS:focused|unfocused   the open window with nothing to do
//
// --frames writes the end of every painted frame (monotonic ns, one a line),
// for the driver to set against the bytes it saw on the line.

#include "Bench.h"
#include "ProcessFigures.h"
#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/WindowHistory.h"
#include "app/history/LineHistory.h"
#include "app/history/TrafficLogWindow.h"
#include "support/CountingComm.h"
#include "support/CountingMessenger.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace kt5830;

// Everything the window does inside this function is what callgrind counts
// (--toggle-collect=KT5830BenchMeasured*): outside a namespace so its name is
// plain, and never inlined.
__attribute__((noinline)) void KT5830BenchMeasured(QEventLoop& loop) {
    loop.exec();
}

namespace bench {
namespace {

// Notes the end of every frame the window paints: the top-level update (or
// expose) whose handling painted at least one widget has been flushed to the
// backing store when notify() returns.
class FrameWatchApp : public QApplication {
public:
    using QApplication::QApplication;
    QWidget* window = nullptr;
    qint64 paintEvents = 0;
    qint64 events = 0;
    std::vector<qint64> frameEnds;
    std::function<void()> onFrame;

    bool notify(QObject* receiver, QEvent* event) override {
        ++events;
        const QEvent::Type type = event->type();
        if (type == QEvent::Paint)
            ++paintEvents;
        const bool top = window && (type == QEvent::UpdateRequest || type == QEvent::Expose) &&
                         (receiver == window || receiver == window->windowHandle());
        const qint64 paintsBefore = paintEvents;
        const bool result = QApplication::notify(receiver, event);
        if (top && paintEvents != paintsBefore) {
            frameEnds.push_back(nowNs());
            if (onFrame)
                onFrame();
        }
        return result;
    }
};

struct Session {
    FrameWatchApp& app;
    CountingComm comm; // counts the requests it is handed
    CountingMessenger messages;
    std::unique_ptr<frmMain> w;
    LineHistory* history = nullptr;
    std::function<void(bool asExpected)> onReply; // after the window handled a receive event
    long shownKb = -1;
};

void waitMs(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// What the steady controller holds, as the window shows it after a query of
// five registers at 9600.
bool valuesAsExpected(const frmMain& w) {
    static const char* const expected[] = {"25.00", "100", "30", "0", "9600"};
    if (w.ui.txtState->toPlainText().isEmpty())
        return false;
    for (int box = 0; box < 5; ++box) {
        if (w.txtValue[box]->text() != QLatin1String(expected[box]))
            return false;
    }
    return true;
}

struct TickLateness {
    double maxMs = nan();
    double p99Ms = nan();
};

// How late the ticks came against their schedule: the timer keeps a fixed
// period, so tick k is due at the run's earliest phase plus k periods.
TickLateness tickLateness(const std::vector<qint64>& times, int periodMs) {
    if (times.empty())
        return {};
    const qint64 period = qint64{periodMs} * 1000000;
    qint64 base = times[0];
    for (std::size_t k = 0; k < times.size(); ++k)
        base = std::min(base, times[k] - static_cast<qint64>(k) * period);
    std::vector<double> late;
    for (std::size_t k = 0; k < times.size(); ++k)
        late.push_back(static_cast<double>(times[k] - static_cast<qint64>(k) * period - base) /
                       1e6);
    std::sort(late.begin(), late.end());
    return {late.back(), late[std::min(late.size() - 1, late.size() * 99 / 100)]};
}

// "循环" at 50 ms. The warm-up lets the caches, the fonts and the event loop
// settle; the figures cover the measured part only.
QJsonObject runPoll(Session& s, int seconds, int warmupSeconds) {
    frmMain& w = *s.w;
    w.ui.txtDataLength->setText(QStringLiteral("5"));
    w.ui.txtTimerSet->setText(QString::number(PollIntervalMs));
    int decoded = 0, wrong = 0, ticks = 0;
    bool measuring = false, counting = false;
    std::vector<qint64> tickTimes;
    s.onReply = [&](bool ok) {
        if (counting)
            ok ? ++decoded : ++wrong;
    };
    const QMetaObject::Connection ticked = QObject::connect(&w.Timer2, &PollTimer::tick, &w, [&] {
        if (measuring) {
            ++ticks;
            tickTimes.push_back(nowNs());
        }
    });
    w.cmdOneM_Click();
    waitMs(warmupSeconds * 1000);

    QEventLoop loop;
    QTimer stop;
    stop.setSingleShot(true);
    stop.setTimerType(Qt::PreciseTimer);
    QObject::connect(&stop, &QTimer::timeout, &loop, &QEventLoop::quit);
    const qint64 sent0 = s.comm.handed;
    const TrafficRing& ring = s.history->ring();
    const qint64 rows0 = ring.dropped() + ring.size();
    const qint64 paints0 = s.app.paintEvents;
    const std::size_t frames0 = s.app.frameEnds.size();
    measuring = counting = true;
    const double cpu0 = cpuSeconds();
    const qint64 start = nowNs();
    stop.start(seconds * 1000);
    KT5830BenchMeasured(loop);
    const double cpu = cpuSeconds() - cpu0;
    const qint64 stopped = nowNs();
    measuring = false;
    // A drifting controller's replies are not the steady values: every reply is a cycle.
    const int cycles = decoded + wrong;
    double receivedRows = 0;
    for (qint64 i = std::max<qint64>(0, rows0 - ring.dropped()); i < ring.size(); ++i)
        receivedRows += ring.at(i).kind == TrafficPiece::Kind::Sent ? 0 : 1;
    const auto frames = static_cast<double>(s.app.frameEnds.size() - frames0);
    const auto paints = static_cast<double>(s.app.paintEvents - paints0);
    w.cmdStopOnce_Click();
    waitMs(300); // the last reply, counted with the others
    s.onReply = nullptr;
    QObject::disconnect(ticked);
    const TickLateness late = tickLateness(tickTimes, PollIntervalMs);

    const double runMs = static_cast<double>(stopped - start) / 1e6;
    return {{"task", "poll"},
            {"seconds", runMs / 1000.0},
            {"ticks_expected", std::floor(runMs / PollIntervalMs)},
            {"ticks_seen", ticks},
            {"sent", static_cast<double>(s.comm.handed - sent0)},
            {"decoded", decoded},
            {"wrong", wrong},
            {"cpu_ms", cpu * 1000.0},
            {"cycles", cycles},
            {"cpu_ms_per_cycle", cycles ? cpu * 1000.0 / cycles : nan()},
            {"frames_per_cycle", cycles ? frames / cycles : nan()},
            {"widgets_painted_per_cycle", cycles ? paints / cycles : nan()},
            {"received_rows_per_reply", cycles ? receivedRows / cycles : nan()},
            {"tick_late_ms_max", late.maxMs},
            {"tick_late_ms_p99", late.p99Ms},
            {"messages", s.messages.shown}};
}

// Poll cycles one after the other: the tick's handler, the reply, the frame
// painted, then the next tick. What 10,000 cycles leave behind in memory.
QJsonObject runCycles(Session& s, int count) {
    frmMain& w = *s.w;
    w.ui.txtDataLength->setText(QStringLiteral("5"));
    int done = 0, lost = 0, wrong = 0;
    bool replied = false;
    QEventLoop loop;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    watchdog.setInterval(2000);
    auto next = [&] {
        if (done + lost >= count || lost > 20) {
            loop.quit();
            return;
        }
        QMetaObject::invokeMethod(
            &loop,
            [&] {
                replied = false;
                watchdog.start();
                w.Timer2_Timer();
            },
            Qt::QueuedConnection);
    };
    QObject::connect(&watchdog, &QTimer::timeout, &loop, [&] {
        ++lost;
        next();
    });
    s.onReply = [&](bool ok) {
        replied = true;
        wrong += ok ? 0 : 1;
    };
    s.app.onFrame = [&] {
        if (!replied)
            return;
        replied = false;
        watchdog.stop();
        ++done;
        next();
    };
    next();
    loop.exec();
    s.onReply = nullptr;
    s.app.onFrame = nullptr;
    return {{"task", "cycles"},
            {"cycles", done},
            {"lost", lost},
            {"wrong", wrong},
            {"rss_kb", static_cast<double>(statusKiB("VmRSS"))},
            {"hwm_kb", static_cast<double>(statusKiB("VmHWM"))},
            {"messages", s.messages.shown}};
}

// The open window with the port open and nothing to do, active (its focused
// box blinks its cursor) or behind another window.
QJsonObject runIdle(Session& s, int seconds, bool focused) {
    QWidget other;
    if (focused) {
        s.w->activateWindow();
    } else {
        other.resize(100, 100);
        other.show();
        other.activateWindow();
    }
    waitMs(500);
    const qint64 events0 = s.app.events;
    const qint64 paints0 = s.app.paintEvents;
    const double cpu0 = cpuSeconds();
    const qint64 wall0 = nowNs();
    waitMs(seconds * 1000);
    const double cpu = cpuSeconds() - cpu0;
    const double wall = static_cast<double>(nowNs() - wall0) / 1e9;
    const bool active = s.w->isActiveWindow();
    other.hide();
    return {{"task", focused ? "idle_focused" : "idle_unfocused"},
            {"seconds", wall},
            {"active", active},
            {"cpu_percent", cpu / wall * 100.0},
            {"events_per_s", static_cast<double>(s.app.events - events0) / wall},
            {"widgets_painted_per_s", static_cast<double>(s.app.paintEvents - paints0) / wall}};
}

} // namespace

int windowMain(int argc, char** argv) {
    PrepareEventLoop(); // as the tool's main() does
    FrameWatchApp app(argc, argv);
    PrepareApplication("bench"); // as the tool's main() does
    // Places the windows remember go to a folder of this run's own, not the user's.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    Session s{app, {}, {}, {}, nullptr, {}, -1};
    QStringList tasks;
    QString framesPath;
    const QStringList args = QCoreApplication::arguments().mid(2);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == u"--frames" && i + 1 < args.size())
            framesPath = args[++i];
        else
            tasks << args[i];
    }

    s.w = std::make_unique<frmMain>(&s.comm, &s.messages);
    frmMain& w = *s.w;
    // Connected after the window's own handler, so it sees what the window shows.
    QObject::connect(&s.comm, &CommControl::OnComm, &w, [&s] {
        if (s.comm.commEvent() == CommEventCode::Receive && s.onReply)
            s.onReply(valuesAsExpected(*s.w));
    });
    app.window = &w;
    s.history = AttachHistory(w); // recording from start-up on, as the tool's main() does
    w.Form_Load();
    ShowCentred(w);
    for (int i = 0; i < 200 && app.frameEnds.empty(); ++i)
        waitMs(10);
    if (!w.MSComm1.portOpen()) {
        std::fprintf(stderr, "kt5830-bench: COM1 did not open\n");
        return 1;
    }
    waitMs(200);
    s.shownKb = statusKiB("VmRSS");

    for (const QString& task : tasks) {
        const QStringList p = task.split(u':');
        QJsonObject r;
        if (p[0] == u"poll" && p.size() == 3) {
            r = runPoll(s, p[1].toInt(), p[2].toInt());
        } else if (p[0] == u"poll" && p.size() == 4 && p[3] == u"log") {
            s.history->showLog();
            // Its default size, whatever the screen leaves beside the form.
            s.history->logWindow().resize(980, 520);
            r = runPoll(s, p[1].toInt(), p[2].toInt());
            s.history->logWindow().close();
        } else if (p[0] == u"cycles" && p.size() == 2)
            r = runCycles(s, p[1].toInt());
        else if (p[0] == u"idle" && p.size() == 3)
            r = runIdle(s, p[1].toInt(), p[2] == u"focused");
        else {
            std::fprintf(stderr, "kt5830-bench: unknown task %s\n", qPrintable(task));
            return 2;
        }
        r[QStringLiteral("rss_shown_kb")] = static_cast<double>(s.shownKb);
        std::printf("result %s\n", QJsonDocument(r).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
    }
    if (!framesPath.isEmpty()) {
        QFile f(framesPath);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            for (qint64 t : app.frameEnds)
                f.write(QByteArray::number(t) + '\n');
        }
    }
    return 0;
}

} // namespace bench
