// Soak driver: starts kt5830-sim on a pseudo-terminal, points COM1 at it,
// builds the real window with a real serial port, starts "循环" at the given
// interval and lets it run. Prints what went over the line and what the
// process cost, once a minute and at the end, so growth and spinning show up
// as figures.
//
//   kt5830-soak [--seconds N] [--interval MS] [--sim PATH] [-- SIM OPTIONS...]
//
// Defaults: 600 s, 50 ms, the simulator built beside it with --pace (each
// byte at its wire time, as a real controller sends).

#include "app/MainWindow.h"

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

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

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

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int seconds = 600;
    int interval = 50;
    QString sim = QStringLiteral(KT5830_SIM);
    QStringList simOptions{QStringLiteral("--pace")};
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == u"--seconds" && i + 1 < args.size()) {
            seconds = args[++i].toInt();
        } else if (a == u"--interval" && i + 1 < args.size()) {
            interval = args[++i].toInt();
        } else if (a == u"--sim" && i + 1 < args.size()) {
            sim = args[++i];
        } else if (a == u"--") {
            simOptions = args.mid(i + 1);
            break;
        } else {
            std::fprintf(stderr, "usage: kt5830-soak [--seconds N] [--interval MS] [--sim PATH] "
                                 "[-- SIM OPTIONS...]\n");
            return 2;
        }
    }
    if (seconds <= 0 || interval < 50 || interval > 60000) {
        std::fprintf(stderr, "kt5830-soak: seconds above 0 and an interval of 50..60000 ms\n");
        return 2;
    }

    Simulator simulator(sim);
    const QByteArray device =
        simulator.start(simOptions, Simulator::parentsStandardError()).toLocal8Bit();
    if (device.isEmpty()) {
        std::fprintf(stderr, "kt5830-soak: %s did not start\n", qPrintable(sim));
        return 1;
    }
    qputenv("KT5830_COM1", device);

    CountingComm comm;
    CountingMessenger messages;
    frmMain window(&comm, &messages);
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

    std::printf("kt5830-soak: %d s of \"循环\" at %d ms against %s %s on %s\n", seconds, interval,
                qPrintable(sim), qPrintable(simOptions.join(u' ')), device.constData());
    std::printf("%8s %10s %10s %10s %9s %8s\n", "seconds", "requests", "replies", "events",
                "RSS MiB", "CPU s");
    std::fflush(stdout);

    const long rssStart = statusKiB("VmRSS");
    const double cpuStart = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    const auto progress = [&] {
        std::printf("%8.0f %10lld %10lld %10lld %9.1f %8.2f\n", double(clock.elapsed()) / 1000.0,
                    comm.requests, decoded, comm.events, mib(statusKiB("VmRSS")),
                    cpuSeconds() - cpuStart);
        std::fflush(stdout);
    };
    progress();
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
    std::printf("resident memory     start %.1f MiB, end %.1f MiB, peak %.1f MiB\n", mib(rssStart),
                mib(rssEnd), mib(rssPeak));
    if (rssSettled >= 0)
        std::printf("                    after the first minute %.1f MiB, growth since %+.1f MiB\n",
                    mib(rssSettled), mib(rssEnd - rssSettled));
    std::printf("CPU while polling   %.2f s in %.0f s (%.2f %%)\n", cpu, wall, 100.0 * cpu / wall);
    if (simCpu >= 0)
        std::printf("simulator CPU       %.2f s\n", simCpu);
    return decoded > 0 && messages.shown == 0 ? 0 : 1;
}
