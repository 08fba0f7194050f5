// SPDX-License-Identifier: GPL-3.0-or-later
// The silence before every request, as a tap between the tool and the paced
// simulator sees it: the command line's station lists and verified writes,
// and the window's polling, at the slowest and the fastest baud.

#include "support/Simulator.h"
#include "support/Wait.h"
#include "support/WindowFixture.h"

#include "serial/RtuLine.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace kt5830;

namespace {

// One passage of bytes through the tap.
struct Passage {
    qint64 us = 0;
    bool fromMaster = false;
    QByteArray bytes;
};

// The simulator behind a tap that writes down when each passage came.
struct TappedLine {
    Simulator sim;
    QProcess tap;
    QTemporaryDir dir;
    QString bus;

    bool start(int baud) {
        const QString device =
            sim.start({"--steady", "--pace", "--baud", QString::number(baud), "--address", "1"});
        if (device.isEmpty())
            return false;
        tap.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(KT5830_BUS_TAP), device, timesPath()});
        if (!waitFor([&] { return tap.canReadLine(); }, 10000))
            return false;
        bus = QString::fromLocal8Bit(tap.readLine().trimmed());
        return waitFor([&] { return tap.canReadLine(); }, 10000);
    }
    ~TappedLine() {
        tap.kill();
        tap.waitForFinished();
    }
    QString timesPath() const { return dir.filePath(QStringLiteral("times")); }

    QList<Passage> passages() const {
        QList<Passage> all;
        QFile file(timesPath());
        if (!file.open(QIODevice::ReadOnly))
            return all;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 3)
                all << Passage{parts[0].toLongLong(), parts[1] == "M",
                               QByteArray::fromHex(parts[2])};
        }
        return all;
    }
};

// Every request that follows bytes from the device came at least 3.5
// characters after the last of them, as the tap saw both. The tap sees the
// device's bytes before the tool does and the tool's after it wrote them, so
// a slow machine only makes the gaps it measures longer. Returns the
// requests checked, or -1 (with the failure recorded) for one too soon.
int CheckSilences(const QList<Passage>& passages, int baud) {
    int checked = 0;
    for (qsizetype i = 1; i < passages.size(); ++i) {
        const Passage& now = passages[i];
        const Passage& before = passages[i - 1];
        if (!now.fromMaster || before.fromMaster)
            continue;
        const qint64 gap = now.us - before.us;
        if (gap < RtuLine::SilenceUs(baud)) {
            qWarning("%s %lld us after %s", now.bytes.toHex(' ').constData(), gap,
                     before.bytes.toHex(' ').constData());
            return -1;
        }
        ++checked;
    }
    return checked;
}

} // namespace

class TestWire : public QObject {
    Q_OBJECT
private slots:
    void commandLine_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("requests");
        const QStringList list{"read", "--station", "1,250,1,250,1,250", "--count", "8"};
        const QStringList write{"write", "--yes", "delay=3", "humidity-cal=-2", "da-min=800"};
        QTest::newRow("station list at 2400") << 2400 << list << 6;
        QTest::newRow("station list at 19200") << 19200 << list << 6;
        QTest::newRow("verified writes at 2400") << 2400 << write << 6;
        QTest::newRow("verified writes at 19200") << 19200 << write << 6;
    }
    void commandLine() {
        QFETCH(int, baud);
        QFETCH(QStringList, args);
        QFETCH(int, requests);
        TappedLine line;
        QVERIFY(line.start(baud));
        QProcess cli;
        cli.start(QStringLiteral(KT5830_CLI),
                  args + QStringList{"--port", line.bus, "--baud", QString::number(baud)});
        QVERIFY(cli.waitForFinished(60000));
        QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
        const QList<Passage> passages = line.passages();
        const int checked = CheckSilences(passages, baud);
        // Each request but the first follows an answer.
        QVERIFY2(checked >= requests - 1, qPrintable(QString::number(checked)));
    }

    // 循环 at its shortest interval: every tick's request waits for the
    // answer before it to end and the silence after it (at 2400 baud eight
    // registers take longer than the interval, so no answer is ever shown:
    // each request drops the one before it, as the traffic log explains).
    void windowPolling_data() {
        QTest::addColumn<int>("baud");
        QTest::newRow("2400") << 2400;
        QTest::newRow("19200") << 19200;
    }
    void windowPolling() {
        QFETCH(int, baud);
        TappedLine line;
        QVERIFY(line.start(baud));
        ToolWindow window(line.bus);
        window.w().session.setBaud(baud);
        window.ui().txtDataLength->setText(QStringLiteral("8"));
        window.ui().txtTimerSet->setText(QStringLiteral("50"));
        window.w().cmdOneM_Click();
        QVERIFY(waitFor([&] { return window.w().session.requests() > 20; }, 60000));
        window.w().cmdStopOnce_Click();
        QVERIFY(waitFor([&] { return !window.w().session.line().waiting(); }));
        const int checked = CheckSilences(line.passages(), baud);
        QVERIFY2(checked >= 5, qPrintable(QString::number(checked)));
    }
};

QTEST_MAIN(TestWire)
#include "test_wire.moc"
