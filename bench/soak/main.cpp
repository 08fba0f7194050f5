// SPDX-License-Identifier: GPL-3.0-or-later
// Soak driver: starts kt5830-sim on a pseudo-terminal, points COM1 at it,
// builds the real window with a real serial port and the line's history (as
// the tool has them), starts "循环" at the given interval and lets it run.
// Prints what went over the line, the traffic log's rows and memory and what
// the process cost, once a minute, when the log first drops its oldest rows,
// when the trend is full and at the end, so growth and spinning show up as
// figures: once both are full, memory should stay where it is.
//
//   kt5830-soak [--seconds N] [--interval MS] [--sim PATH] [-- SIM OPTIONS...]
//   kt5830-soak [--seconds N] [--interval MS] --flood BYTES_PER_SECOND
//
// Defaults: 600 s, 50 ms, the simulator built beside it with --pace (each
// byte at its wire time, as a real controller sends). --flood puts no
// controller on the line but random bytes at that rate, and reads away the
// requests.

#include "app/MainWindow.h"
#include "app/WindowHistory.h"

#include "../ProcessFigures.h"
#include "support/CountingComm.h"
#include "support/CountingMessenger.h"
#include "support/Simulator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <random>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace kt5830;

namespace {

// CPU seconds another process has used so far, from /proc/<pid>/stat.
double processCpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (f.size() < 13)
        return -1;
    return double(f[11].toLongLong() + f[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

double mib(long kib) {
    return double(kib) / 1024.0;
}

// A line that carries nothing but random bytes, `rate` a second, written by
// a thread of its own in 10 ms portions; what the tool sends is read away.
class Flood {
public:
    explicit Flood(long rate) : rate_(rate) {
        char name[128] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
            return;
        termios t{};
        ::tcgetattr(slave_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave_, TCSANOW, &t);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        path_ = name;
        thread_ = std::thread([this] { run(); });
    }
    ~Flood() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        for (const int fd : {master_, slave_})
            if (fd >= 0)
                ::close(fd);
    }
    QByteArray path() const { return path_; }
    long long written() const { return written_; }

private:
    void run() {
        using namespace std::chrono;
        std::mt19937 random(5830);
        std::vector<char> portion(static_cast<std::size_t>(std::max(1L, rate_ / 100)));
        char sink[4096];
        auto next = steady_clock::now();
        while (!stop_) {
            while (::read(master_, sink, sizeof sink) > 0) {
            }
            for (char& c : portion)
                c = static_cast<char>(random());
            std::size_t done = 0;
            while (done < portion.size() && !stop_) {
                const ssize_t n = ::write(master_, portion.data() + done, portion.size() - done);
                if (n > 0) {
                    done += static_cast<std::size_t>(n);
                    written_ += n;
                    continue;
                }
                // The line is full: the tool reads slower than the flood comes.
                pollfd room{master_, POLLOUT, 0};
                ::poll(&room, 1, 10);
            }
            next += milliseconds(10);
            std::this_thread::sleep_until(next);
        }
    }

    long rate_;
    int master_ = -1;
    int slave_ = -1; // kept open so the line stays up
    QByteArray path_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<long long> written_{0};
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int seconds = 600;
    int interval = 50;
    long flood = 0;
    QString sim = QStringLiteral(KT5830_SIM);
    QStringList simOptions{QStringLiteral("--pace")};
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == u"--seconds" && i + 1 < args.size()) {
            seconds = args[++i].toInt();
        } else if (a == u"--interval" && i + 1 < args.size()) {
            interval = args[++i].toInt();
        } else if (a == u"--flood" && i + 1 < args.size()) {
            flood = args[++i].toLong();
        } else if (a == u"--sim" && i + 1 < args.size()) {
            sim = args[++i];
        } else if (a == u"--") {
            simOptions = args.mid(i + 1);
            break;
        } else {
            std::fprintf(stderr, "usage: kt5830-soak [--seconds N] [--interval MS] [--sim PATH] "
                                 "[-- SIM OPTIONS...]\n"
                                 "       kt5830-soak [--seconds N] [--interval MS] --flood "
                                 "BYTES_PER_SECOND\n");
            return 2;
        }
    }
    if (seconds <= 0 || interval < 50 || interval > 60000) {
        std::fprintf(stderr, "kt5830-soak: seconds above 0 and an interval of 50..60000 ms\n");
        return 2;
    }

    // The resident memory before anything of the tool is built.
    const long rssBare = statusKiB("VmRSS");
    Simulator simulator(sim);
    std::unique_ptr<Flood> flooding;
    QByteArray device;
    if (flood > 0) {
        flooding = std::make_unique<Flood>(flood);
        device = flooding->path();
    } else {
        device = simulator.start(simOptions, Simulator::parentsStandardError()).toLocal8Bit();
    }
    if (device.isEmpty()) {
        std::fprintf(stderr, "kt5830-soak: %s did not start\n",
                     flood > 0 ? "the flooded line" : qPrintable(sim));
        return 1;
    }
    qputenv("KT5830_COM1", device);

    CountingComm comm;
    CountingMessenger messages;
    frmMain window(&comm, &messages);
    // As the tool has it, recording from before start-up opens the port.
    auto* history = AttachHistory(window);
    const TrafficRing& ring = history->ring();
    window.Form_Load();
    window.show();
    if (!comm.portOpen()) {
        std::fprintf(stderr, "kt5830-soak: COM1 (%s) did not open: %s\n", device.constData(),
                     qPrintable(comm.lastError()));
        return 1;
    }

    // A reply is decoded when its receive event took exactly the bytes the
    // request asked for; runs after the window's own handler.
    long long decoded = 0, otherReceives = 0;
    QObject::connect(&comm, &CommControl::OnComm, [&] {
        if (comm.commEvent() != CommEventCode::Receive)
            return;
        if (comm.lastInput == window.state.RecvLength)
            ++decoded;
        else
            ++otherReceives;
    });

    if (flood > 0)
        std::printf("kt5830-soak: %d s of \"循环\" at %d ms on %s, flooded with %ld random "
                    "bytes a second\n",
                    seconds, interval, device.constData(), flood);
    else
        std::printf("kt5830-soak: %d s of \"循环\" at %d ms against %s %s on %s\n", seconds,
                    interval, qPrintable(sim), qPrintable(simOptions.join(u' ')),
                    device.constData());
    std::printf("%8s %10s %10s %10s %10s %8s %9s %8s\n", "seconds", "requests", "replies", "events",
                "log rows", "log MiB", "RSS MiB", "CPU s");
    std::fflush(stdout);

    const long rssStart = statusKiB("VmRSS");
    const double cpuStart = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    const auto progress = [&] {
        std::printf("%8.0f %10lld %10lld %10lld %10lld %8.1f %9.1f %8.2f\n",
                    double(clock.elapsed()) / 1000.0, comm.requests, decoded, comm.events,
                    static_cast<long long>(ring.size()), double(ring.bytes()) / 1048576.0,
                    mib(statusKiB("VmRSS")), cpuSeconds() - cpuStart);
        std::fflush(stdout);
    };
    progress();

    // The moment the log first drops its oldest rows: from here on it is
    // full, and memory should stay where it is.
    double wrapSeconds = -1;
    long rssWrapped = -1;
    QObject::connect(history, &LineHistory::rowAppended, [&] {
        if (rssWrapped >= 0 || ring.dropped() == 0)
            return;
        wrapSeconds = double(clock.elapsed()) / 1000.0;
        rssWrapped = statusKiB("VmRSS");
        std::printf("%8.0f   the log is full: %lld rows in %.1f MiB, oldest dropped from here on\n",
                    wrapSeconds, static_cast<long long>(ring.size()),
                    double(ring.bytes()) / 1048576.0);
        progress();
    });
    // The same for the trend, a ring of its own that fills with the answers.
    const TrendStore& trend = history->trend();
    double trendFullSeconds = -1;
    long rssTrendFull = -1;
    QObject::connect(history, &LineHistory::readingAdded, [&] {
        if (rssTrendFull >= 0 ||
            static_cast<qsizetype>(trend.points(0).size()) < TrendStore::DefaultCapacity)
            return;
        trendFullSeconds = double(clock.elapsed()) / 1000.0;
        rssTrendFull = statusKiB("VmRSS");
        std::printf("%8.0f   the trend is full: %lld points a line\n", trendFullSeconds,
                    static_cast<long long>(TrendStore::DefaultCapacity));
        progress();
    });
    window.ui.txtTimerSet->setText(QString::number(interval));
    window.cmdOneM_Click();

    // Memory after the first minute, once fonts and caches have settled.
    long rssSettled = -1;
    QTimer minute;
    QObject::connect(&minute, &QTimer::timeout, [&] {
        if (rssSettled < 0)
            rssSettled = statusKiB("VmRSS");
        progress();
    });
    minute.start(60000);
    QTimer::singleShot(seconds * 1000, [&] {
        window.cmdStopOnce_Click();
        minute.stop();
        // The last request's reply is still on its way.
        QTimer::singleShot(500, &app, &QCoreApplication::quit);
    });
    app.exec();

    const double wall = double(clock.elapsed()) / 1000.0;
    const double cpu = cpuSeconds() - cpuStart;
    const double simCpu = processCpuSeconds(simulator.process().processId());
    const long rssEnd = statusKiB("VmRSS");
    const long rssPeak = statusKiB("VmHWM");
    simulator.stop();

    std::printf("\nrequests sent       %lld (lblCounter %s)\n", comm.requests,
                qPrintable(window.ui.lblCounter->text()));
    std::printf("replies decoded     %lld (receive events with the whole reply)\n", decoded);
    std::printf("other receives      %lld (receive events with more or fewer bytes)\n",
                otherReceives);
    std::printf("events counted      %lld (lblErrCounter %s, from 1 at the start)\n", comm.events,
                qPrintable(window.ui.lblErrCounter->text()));
    std::printf("message boxes       %d%s%s\n", messages.shown, messages.shown ? ", first: " : "",
                qPrintable(messages.first));
    std::printf("resident memory     start %.1f MiB, end %.1f MiB, peak %.1f MiB (%.1f MiB before "
                "the window)\n",
                mib(rssStart), mib(rssEnd), mib(rssPeak), mib(rssBare));
    std::printf("                    peak above start %+.1f MiB, end above start %+.1f MiB\n",
                mib(rssPeak - rssStart), mib(rssEnd - rssStart));
    std::printf("traffic log         %lld rows kept in %.1f MiB (budget %.0f MiB, %lld rows), "
                "%lld dropped\n",
                static_cast<long long>(ring.size()), double(ring.bytes()) / 1048576.0,
                double(ring.byteBudget()) / 1048576.0, static_cast<long long>(ring.capacity()),
                static_cast<long long>(ring.dropped()));
    if (rssWrapped >= 0)
        std::printf("                    full after %.0f s at %.1f MiB RSS; growth since %+.1f MiB "
                    "(%+.2f KiB/s)\n",
                    wrapSeconds, mib(rssWrapped), mib(rssEnd - rssWrapped),
                    double(rssEnd - rssWrapped) / std::max(1.0, wall - wrapSeconds));
    std::printf("trend points        %lld a line (at most %lld, %.1f MiB for the five when full)\n",
                static_cast<long long>(trend.points(0).size()),
                static_cast<long long>(TrendStore::DefaultCapacity),
                double(TrendStore::Boxes * TrendStore::DefaultCapacity * sizeof(QPointF)) /
                    1048576.0);
    if (rssTrendFull >= 0) {
        std::printf("                    full after %.0f s at %.1f MiB RSS; growth since %+.1f MiB "
                    "(%+.2f KiB/s)\n",
                    trendFullSeconds, mib(rssTrendFull), mib(rssEnd - rssTrendFull),
                    double(rssEnd - rssTrendFull) / std::max(1.0, wall - trendFullSeconds));
    } else if (!trend.points(0).empty()) {
        const double perSecond = double(trend.points(0).size()) / wall;
        std::printf("                    still filling (%.1f a second): full after about %.0f s\n",
                    perSecond, double(TrendStore::DefaultCapacity) / std::max(perSecond, 1e-9));
    }
    if (flooding)
        std::printf("flood               %.1f MiB written in %.0f s (%.0f bytes a second)\n",
                    double(flooding->written()) / 1048576.0, wall,
                    double(flooding->written()) / wall);
    if (rssSettled >= 0)
        std::printf("                    after the first minute %.1f MiB, growth since %+.1f MiB\n",
                    mib(rssSettled), mib(rssEnd - rssSettled));
    std::printf("CPU while polling   %.2f s in %.0f s (%.2f %%)\n", cpu, wall, 100.0 * cpu / wall);
    if (simCpu >= 0)
        std::printf("simulator CPU       %.2f s\n", simCpu);
    if (flood > 0)
        return messages.shown == 0 ? 0 : 1;
    return decoded > 0 && messages.shown == 0 ? 0 : 1;
}
