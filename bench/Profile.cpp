// SPDX-License-Identifier: GPL-3.0-or-later
// The profile role: the window role polling at 50 ms under callgrind, its
// counters on only inside the measured loop (after the warm-up), so every
// instruction of a poll cycle counts: the tick, the request, the bytes read,
// the receive handler, the repaint and the flush. Instructions, unlike
// seconds, are the same in every run of the same binary on the same input.

#include "Profile.h"

#include "Bench.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace bench {

namespace {

// Inclusive instructions of a function, from callgrind_annotate's listing.
double inclusive(const QList<QByteArray>& lines, const char* function) {
    // The function's own line (not a header inlined into it) has the most.
    double most = nan();
    const QByteArray key = QByteArray(":") + function;
    for (const QByteArray& line : lines) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.endsWith(key) && !trimmed.contains(key + " ["))
            continue;
        const double v = line.trimmed().split(' ').value(0).replace(",", "").toDouble();
        most = std::isnan(most) ? v : std::max(most, v);
    }
    return most;
}

} // namespace

Profile profilePoll(const QString& device, int seconds, int warmupSeconds, bool log) {
    Profile result;
    QTemporaryDir dir;
    // KT5830_BENCH_PROFILE_OUT=PATH keeps callgrind's output there, for
    // callgrind_annotate.
    const QString kept = qEnvironmentVariable("KT5830_BENCH_PROFILE_OUT");
    const QString out = kept.isEmpty() ? dir.filePath(QStringLiteral("callgrind.out")) : kept;
    QProcess vg;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KT5830_COM1"), device);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    vg.setProcessEnvironment(env);
    vg.start(QStringLiteral("valgrind"),
             {QStringLiteral("--tool=callgrind"), QStringLiteral("--collect-atstart=no"),
              QStringLiteral("--toggle-collect=KT5830BenchMeasured*"),
              QStringLiteral("--callgrind-out-file=") + out,
              QCoreApplication::applicationFilePath(), QStringLiteral("window"),
              QStringLiteral("poll:%1:%2%3")
                  .arg(seconds)
                  .arg(warmupSeconds)
                  .arg(log ? QStringLiteral(":log") : QString())});
    if (!vg.waitForFinished(-1) || vg.exitStatus() != QProcess::NormalExit || vg.exitCode() != 0) {
        std::fprintf(stderr, "kt5830-bench: valgrind failed (is it installed?)\n%s\n",
                     vg.readAllStandardError().constData());
        return result;
    }
    QJsonObject poll;
    for (const QByteArray& line : vg.readAllStandardOutput().split('\n')) {
        if (line.startsWith("result "))
            poll = QJsonDocument::fromJson(line.mid(7)).object();
    }
    const double cycles = num(poll, "cycles");
    QProcess annotate;
    annotate.start(QStringLiteral("callgrind_annotate"),
                   {QStringLiteral("--inclusive=yes"), QStringLiteral("--threshold=100"), out});
    annotate.waitForFinished(-1);
    const QList<QByteArray> lines = annotate.readAllStandardOutput().split('\n');
    double total = nan();
    for (const QByteArray& line : lines) {
        // "1,234,567 (100.0%)  PROGRAM TOTALS"
        if (line.contains("PROGRAM TOTALS"))
            total = line.trimmed().split(' ').value(0).replace(",", "").toDouble();
    }
    if (!(cycles > 0))
        return result;
    result.cycles = cycles;
    result.instructionsPerCycle = total / cycles;
    result.tickHandler = inclusive(lines, "QuerySession::tick()") / cycles;
    result.receiveHandler = inclusive(lines, "QuerySession::onComm()") / cycles;
    result.repaint = inclusive(lines, "QWidgetRepaintManager::sync()") / cycles;
    return result;
}

double profileStartup(const QString& program, const QString& device) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("callgrind.out"));
    QProcess vg;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KT5830_COM1"), device);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KT5830_STARTUP_PROBE));
    vg.setProcessEnvironment(env);
    vg.start(QStringLiteral("valgrind"), {QStringLiteral("--tool=callgrind"),
                                          QStringLiteral("--callgrind-out-file=") + out, program});
    if (!vg.waitForFinished(-1) || vg.exitStatus() != QProcess::NormalExit || vg.exitCode() != 0)
        return nan();
    QFile f(out);
    if (!f.open(QIODevice::ReadOnly))
        return nan();
    // "summary: 116137551" in the output's header.
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("summary:"))
            return line.mid(8).trimmed().toDouble();
    }
    return nan();
}

} // namespace bench
