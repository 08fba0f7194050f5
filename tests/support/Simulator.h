#pragma once

// kt5830-sim on a pseudo-terminal of its own, for tests that want a real
// MODBUS stack on the other end. The test target defines KT5830_SIM as the
// simulator's path.

#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>
#include <QtDebug>

class Simulator {
public:
    ~Simulator() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000)) {
                process_.kill();
                process_.waitForFinished(5000);
            }
        }
        if (QTest::currentTestFailed())
            qWarning().noquote() << "simulator log:\n" << process_.readAllStandardError();
    }

    // Starts it (logging every request) and returns the path of its line,
    // empty when it did not start.
    QString start(const QStringList& options) {
        process_.start(QStringLiteral(KT5830_SIM),
                       QStringList{QStringLiteral("--verbose")} + options);
        if (!process_.waitForStarted(5000))
            return {};
        QDeadlineTimer limit(10000);
        while (!process_.canReadLine() && process_.state() == QProcess::Running &&
               !limit.hasExpired())
            process_.waitForReadyRead(100);
        return QString::fromLocal8Bit(process_.readLine().trimmed());
    }

private:
    QProcess process_;
};
