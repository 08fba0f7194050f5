// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// kt5830-sim as a child process on a pseudo-terminal of its own, for the
// tests and the bench alike (Qt Core only). The target defines KT5830_SIM as
// the simulator's path.
//
// Its standard error goes to a file, never to a pipe: a simulator that logs
// every frame must not stall because its parent is busy and not reading.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <utility>

class Simulator {
public:
    // The simulator built beside the tests and the bench, or another one.
    explicit Simulator(QString program = QStringLiteral(KT5830_SIM))
        : program_(std::move(program)) {}
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;
    ~Simulator() { stop(); }

    // A log file that is the parent's own standard error.
    static QString parentsStandardError() { return QStringLiteral("/dev/stderr"); }

    // Starts it with the options and returns the path of its line, empty when
    // it did not start. Its standard error is appended to logFile, or goes to
    // a file of its own when none is given, which each start begins afresh.
    QString start(const QStringList& options, const QString& logFile = {}) {
        stop();
        path_.clear();
        logFile_ = logFile;
        if (logFile_.isEmpty()) {
            if (!dir_)
                dir_ = std::make_unique<QTemporaryDir>();
            logFile_ = dir_->filePath(QStringLiteral("sim.log"));
            QFile::remove(logFile_);
        }
        process_.setStandardErrorFile(logFile_, QIODevice::Append);
        process_.start(program_, options);
        if (!process_.waitForStarted(5000))
            return {};
        QDeadlineTimer limit(10000);
        while (!process_.canReadLine() && process_.state() == QProcess::Running &&
               !limit.hasExpired())
            process_.waitForReadyRead(100);
        path_ = QString::fromLocal8Bit(process_.readLine().trimmed());
        return path_;
    }

    // The path of its line, the master's end.
    QString path() const { return path_; }
    QProcess& process() { return process_; }

    // Everything it has written to standard error since the start.
    QByteArray log() const {
        QFile f(logFile_);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Waits until its log holds the text; false at the limit or once it has
    // ended without writing it.
    bool waitForLog(const QByteArray& text, int limitMs) const {
        QDeadlineTimer limit(limitMs);
        for (;;) {
            if (log().contains(text))
                return true;
            if (limit.hasExpired() || process_.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(20);
        }
    }

    // The lines of its log that hold the text.
    int linesInLog(const QByteArray& text) const {
        int n = 0;
        for (const QByteArray& line : log().split('\n'))
            n += line.contains(text) ? 1 : 0;
        return n;
    }

    // Whether, by its log (--verbose), it has dealt with `requests` requests
    // to the end: each heard and then passed over, refused, or answered with
    // the whole reply on the line (a reply's "tx" line follows its sending).
    bool doneWith(int requests) const {
        int heard = 0, done = 0;
        for (const QByteArray& line : log().split('\n')) {
            if (line.contains(" rx ")) {
                ++heard;
                done += line.contains("not ours)") || line.contains("(dropped)");
            } else if (line.contains(" ignored ")) {
                ++heard;
                ++done;
            } else if (line.contains(" no reply")) {
                ++done;
            } else if (line.contains(" tx ") && !line.contains("(noise)")) {
                ++done;
            }
        }
        return heard >= requests && done >= heard;
    }

    // Whether, by its log (--verbose), it has seen its master close the line
    // since the master last opened it; a master that opens the line before
    // then has what it writes first dropped as stale.
    bool sawLineClosed() const {
        return linesInLog("the master closed the line") >=
               linesInLog("the line is open at the far end");
    }

    // Whether every request its log says it heard is dealt with to the end.
    bool idle() const { return doneWith(0); }

    // Every byte its log (--verbose) says it put on the line: replies and noise.
    qsizetype bytesSent() const { return sentIn(log()); }

    // The bytes its log (--verbose) says it put on the line since the last
    // request it heard.
    qsizetype bytesSentSinceLastRequest() const {
        const QByteArray log = this->log();
        const qsizetype last = log.lastIndexOf(" rx ");
        return last < 0 ? 0 : sentIn(log.mid(last));
    }

    // The bytes the "tx" lines of a stretch of its log went out with.
    static qsizetype sentIn(const QByteArray& log) {
        qsizetype bytes = 0;
        for (const QByteArray& line : log.split('\n')) {
            const qsizetype at = line.indexOf(" tx ");
            if (at < 0 || line.contains("(dropped:") || line.contains("would not take it") ||
                line.contains("cut short"))
                continue;
            QByteArray hex = line.mid(at + 4);
            if (const qsizetype note = hex.indexOf("  "); note >= 0)
                hex.truncate(note);
            bytes += QByteArray::fromHex(hex).size();
        }
        return bytes;
    }

    // A count from its closing line of figures ("replies sent: 3, ..."), or -1.
    long long figure(const char* what) const {
        const QByteArray text = log();
        const QByteArray key = QByteArray(what) + ": ";
        const qsizetype at = text.lastIndexOf(key);
        if (at < 0)
            return -1;
        bool ok = false;
        qsizetype end = at + key.size();
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        const long long n = text.mid(at + key.size(), end - at - key.size()).toLongLong(&ok);
        return ok ? n : -1;
    }

    // SIGTERM, as Ctrl+C would; killed if it has not ended within 5 s.
    void stop() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(5000))
            kill();
    }

    void kill() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.kill();
        process_.waitForFinished(5000);
    }

private:
    QString program_;
    QProcess process_;
    QString path_;
    QString logFile_;
    std::unique_ptr<QTemporaryDir> dir_;
};
