// SPDX-License-Identifier: GPL-3.0-or-later
// kt5830-cli and a port that goes away: the "adapter" is a socat pair of
// pseudo-terminals under fixed link names, pulled by ending socat and put
// back by starting it again; kt5830-sim (or the test itself) is the device
// on the other end. And what --port names, on either platform.

#include "cli/CliOptions.h"

#include "support/Crc.h"
#include "support/Frames.h"
#include "support/Processes.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

using namespace kt5830;

namespace {

// The line between the program and the device, as a USB adapter that can be
// pulled and plugged in again under the same names.
class Adapter {
public:
    Adapter()
        : device_(dir_.filePath(QStringLiteral("device"))),
          line_(dir_.filePath(QStringLiteral("line"))) {}
    ~Adapter() { pull(); }

    bool plug() {
        socat_.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + device_,
                                               QStringLiteral("pty,raw,echo=0,link=") + line_});
        return waitFor([&] { return QFile::exists(device_) && QFile::exists(line_); }, 10000);
    }
    // Ends socat: both ends hang up and the names go.
    bool pull() {
        if (socat_.state() == QProcess::NotRunning)
            return true;
        socat_.terminate();
        return socat_.waitForFinished(10000) &&
               waitFor([&] { return !QFile::exists(line_); }, 10000);
    }
    QString device() const { return device_; }
    QString line() const { return line_; }
    QString dir() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QString device_;
    QString line_;
    QProcess socat_;
};

// A child program whose output is gathered as it comes.
class Child {
public:
    ~Child() { stop(); }
    bool start(const QString& program, const QStringList& args) {
        process_.setStandardInputFile(QProcess::nullDevice());
        process_.start(program, args);
        return process_.waitForStarted(10000);
    }
    const QString& out() {
        out_ += QString::fromUtf8(process_.readAllStandardOutput());
        return out_;
    }
    const QString& err() {
        err_ += QString::fromUtf8(process_.readAllStandardError());
        return err_;
    }
    bool finished(int ms = 20000) {
        const bool done = process_.waitForFinished(ms);
        out();
        err();
        return done;
    }
    int status() const {
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    qint64 pid() const { return process_.processId(); }
    void stop() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }

private:
    QProcess process_;
    QString out_;
    QString err_;
};

// The far end of the line, played by the test: reads what the program sent.
class DeviceEnd {
public:
    explicit DeviceEnd(const QString& path)
        : fd_(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
    ~DeviceEnd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool isOpen() const { return fd_ >= 0; }
    // Waits until `count` bytes have come; returns them.
    QByteArray read(qsizetype count, int ms = 20000) {
        QByteArray all;
        waitFor(
            [&] {
                char buf[256];
                const ssize_t n = ::read(fd_, buf, sizeof buf);
                if (n > 0)
                    all.append(buf, n);
                return all.size() >= count;
            },
            ms);
        return all;
    }
    bool write(const QByteArray& bytes) {
        return ::write(fd_, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
    }

private:
    int fd_;
};

// What the window says of a device that went away.
const QString Gone = QStringLiteral("已断开（USB 转换器被拔出，或设备已关闭）");

QStringList Words(const char* text) {
    return QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts);
}

} // namespace

class TestCliPorts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty())
            QSKIP("socat is not installed (scripts/install-deps --test)");
    }

    // --port: a number as the window numbers it, a path opened as it is;
    // Windows reaches the ports past COM25 by their device names.
    void portOption_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("windows");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("refused");
        QTest::newRow("COM1") << "COM1" << false << 1 << "" << false;
        QTest::newRow("com25 Windows") << "com25" << true << 25 << "" << false;
        QTest::newRow("COM9 blanks") << "  COM9 " << true << 9 << "" << false;
        QTest::newRow("COM0") << "COM0" << true << 1 << "" << true;
        QTest::newRow("COM26 Linux") << "COM26" << false << 1 << "" << true;
        QTest::newRow("COM26 Windows") << "COM26" << true << 1 << "\\\\.\\COM26" << false;
        // Past what Windows numbers: a name opened as it is, which fails with the reason.
        QTest::newRow("COM300 Windows") << "COM300" << true << 1 << "COM300" << false;
        QTest::newRow("COMx") << "COMx" << true << 1 << "" << true;
        QTest::newRow("empty") << " " << false << 1 << "" << true;
        QTest::newRow("device path Linux")
            << "/dev/ttyUSB0" << false << 1 << "/dev/ttyUSB0" << false;
        QTest::newRow("\\\\.\\COM9") << "\\\\.\\COM9" << true << 1 << "\\\\.\\COM9" << false;
        QTest::newRow("\\\\.\\CNCA0") << "\\\\.\\CNCA0" << true << 1 << "\\\\.\\CNCA0" << false;
        QTest::newRow("COM9 path on Linux") << "COM9x" << false << 1 << "" << true;
    }
    void portOption() {
        QFETCH(QString, text);
        QFETCH(bool, windows);
        QFETCH(int, number);
        QFETCH(QString, path);
        QFETCH(bool, refused);
        const PortChoice choice = ParsePortOption(text, windows);
        QCOMPARE(!choice.error.isEmpty(), refused);
        if (refused)
            return;
        QCOMPARE(choice.number, number);
        QCOMPARE(choice.path, path);
    }

    // The adapter pulled under a run that needs the line: the reason once,
    // the summary, status 3, and nothing asked of the gone port for ever.
    void portRemoved_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("device");   // the simulator plays the device
        QTest::addColumn<QString>("ready"); // on stdout once the run is under way
        QTest::addColumn<QString>("summary");
        QTest::newRow("poll") << Words("poll --port @ --interval 100") << true << "温度值"
                              << "请求 ";
        QTest::newRow("listen") << Words("listen --port @") << false << ""
                                << "请求 ";
        // Every station at every baud: far longer than the test.
        QTest::newRow("find") << Words("find --port @ --stations 1-247") << false << ""
                              << "";
    }
    void portRemoved() {
        QFETCH(QStringList, args);
        QFETCH(bool, device);
        QFETCH(QString, ready);
        QFETCH(QString, summary);
        Adapter adapter;
        QVERIFY(adapter.plug());
        Child sim;
        if (device)
            QVERIFY(
                sim.start(QStringLiteral(KT5830_SIM), {"--device", adapter.device(), "--steady"}));
        for (QString& a : args)
            a.replace(QStringLiteral("@"), adapter.line());
        Child cli;
        QVERIFY(cli.start(QStringLiteral(KT5830_CLI), args));
        const QString pts = QFileInfo(adapter.line()).canonicalFilePath();
        QVERIFY2(waitFor([&] { return HoldsOpen(cli.pid(), pts); }, 20000), qPrintable(cli.err()));
        if (!ready.isEmpty())
            QVERIFY2(waitFor([&] { return cli.out().contains(ready); }, 20000),
                     qPrintable(cli.err()));
        QVERIFY(adapter.pull());
        QVERIFY2(cli.finished(), qPrintable(cli.err()));
        QCOMPARE(cli.status(), 3);
        const QString err = cli.err();
        QCOMPARE(err.count(Gone), 1);
        QVERIFY2(err.contains(adapter.line()), qPrintable(err));
        if (!summary.isEmpty())
            QVERIFY2(err.indexOf(summary) > err.indexOf(Gone), qPrintable(err));
    }

    // provision with the adapter pulled in the middle of a unit: that unit is
    // FAIL, the run waits, and once the adapter is back (and the unit seen
    // gone) the next unit is done as ever.
    void provisionPortRemoved() {
        Adapter adapter;
        QVERIFY(adapter.plug());
        QFile profile(QDir(adapter.dir()).filePath("profile.json"));
        QVERIFY(profile.open(QIODevice::WriteOnly));
        profile.write(R"({"address": 7, "bauds": [9600], "parameters": {"delay": 3}})");
        profile.close();
        const QString report = QDir(adapter.dir()).filePath("report.csv");
        Child cli;
        QVERIFY(cli.start(QStringLiteral(KT5830_CLI),
                          {"provision", profile.fileName(), "--port", adapter.line(), "--yes",
                           "--units", "2", "--report", report}));
        {
            // The first unit is the test: it answers the search from address
            // 1, and the adapter goes while the run waits for its next answer.
            DeviceEnd unit(adapter.device());
            QVERIFY(unit.isOpen());
            const QByteArray search = unit.read(8);
            QCOMPARE(search, Framed(Hex("FA 03 00 00 00 01")));
            QVERIFY(unit.write(Framed(Hex("01 03 02 00 01"))));
            QVERIFY2(waitFor([&] { return cli.err().contains("找到设备"); }, 20000),
                     qPrintable(cli.err()));
            QCOMPARE(unit.read(8).size(), 8);
            QVERIFY(adapter.pull());
        }
        QVERIFY2(waitFor([&] { return cli.err().contains("端口丢失，等待它回来"); }, 20000),
                 qPrintable(cli.err()));
        QVERIFY2(waitFor([&] { return cli.out().contains("第 1 台"); }, 20000),
                 qPrintable(cli.err()));
        QVERIFY2(cli.out().contains("FAIL"), qPrintable(cli.out()));
        QVERIFY(adapter.plug());
        // Back, with no unit on it: the unit is seen gone, the next one awaited.
        QVERIFY2(waitFor([&] { return cli.err().count("等待设备接入") == 2; }, 30000),
                 qPrintable(cli.err()));
        Child sim;
        QVERIFY(sim.start(QStringLiteral(KT5830_SIM),
                          {"--device", adapter.device(), "--address", "12"}));
        QVERIFY2(cli.finished(60000), qPrintable(cli.err()));
        QCOMPARE(cli.status(), 1); // one of the two units failed
        const QString err = cli.err();
        QCOMPARE(err.count(Gone), 1);
        QCOMPARE(err.count("端口丢失，等待它回来"), 1);
        QVERIFY(err.indexOf("端口已恢复") > err.indexOf("端口丢失"));
        QFile csv(report);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = csv.readAll().mid(3).trimmed().split('\n');
        QCOMPARE(lines.size(), 3);
        const QList<QByteArray> header = lines[0].split(',');
        const auto field = [&](int row, const char* name) {
            return lines[row].split(',').value(header.indexOf(name));
        };
        QCOMPARE(field(1, "result"), QByteArray("FAIL"));
        QCOMPARE(field(1, "verified"), QByteArray("no"));
        QVERIFY2(field(1, "why").contains("端口丢失"), lines[1].constData());
        QCOMPARE(field(2, "result"), QByteArray("PASS"));
        QCOMPARE(field(2, "address_before"), QByteArray("12"));
        QCOMPARE(field(2, "address_after"), QByteArray("7"));
    }
};

QTEST_GUILESS_MAIN(TestCliPorts)
#include "test_cli_ports.moc"
