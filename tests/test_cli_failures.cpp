// SPDX-License-Identifier: GPL-3.0-or-later
// kt5830-cli's own failures: profiles with typos, reports and standard output
// that cannot take what is written, and the small refusals of the command line.
#include "cli/Prompt.h"
#include "cli/ReportFile.h"

#include "support/Crc.h"
#include "support/Pty.h"
#include "support/Simulator.h"
#include "support/Wait.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kt5830;

namespace {

struct Run {
    // -1 also covers a shell that did not exit by itself, such as one killed after the time limit.
    // A program that dies of a signal inside the script gives 128 plus the signal instead, because
    // bash reports it that way.
    int status = -1;
    // Kept as raw bytes, so that line ends and bytes that are not UTF-8 can still be examined; err
    // is decoded for its Chinese messages.
    QByteArray out;
    QString err;
};

// Runs a shell line to its end: $CLI and $TOOL are the programs, $LINE the
// simulator's line, $DIR the test's folder.
Run Shell(const QString& script, const QString& line, const QString& dir) {
    QProcess p;
    // The system's environment is the base, so the scripts still find mkfifo, head, cat and printf
    // on the PATH.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CLI"), QStringLiteral(KT5830_CLI));
    env.insert(QStringLiteral("TOOL"), QStringLiteral(KT5830_TOOL));
    env.insert(QStringLiteral("LINE"), line);
    env.insert(QStringLiteral("DIR"), dir);
    p.setProcessEnvironment(env);
    // With the null device as standard input, a program that reads an answer meets the end of
    // input at once and cannot hang on the terminal of whoever runs the tests.
    p.setStandardInputFile(QProcess::nullDevice());
    // It must be bash and not a plain sh: some scripts read PIPESTATUS to get the status of the
    // first program in a pipe.
    p.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), script});
    // After two minutes the shell is killed. The second wait lets QProcess take note of that end,
    // so the exit status below is a crash and the run reports -1.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
    }
    return Run{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
               p.readAllStandardOutput(), QString::fromUtf8(p.readAllStandardError())};
}

// QVERIFY can only stand in a function that returns void, and on failure it returns from this
// function alone: the test is marked failed, but the caller goes on. The file is flushed and
// closed as it leaves scope, before a program is started on it.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that is missing or cannot be opened gives the same empty array as an empty file, so
// callers also check the size or the content.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A small tmpfs, unmounted when it goes; empty path() when it cannot be made
// (not root).
class SmallDisk {
public:
    // The tmpfs is mounted over the temporary folder itself. Without root, or when the mount
    // fails, nothing is thrown or reported; a test that needs the disk has to look at path() and
    // skip.
    explicit SmallDisk(const QString& options = QStringLiteral("size=64k")) {
        if (::geteuid() != 0)
            return;
        const QByteArray dir = dir_.path().toUtf8();
        if (::mount("tmpfs", dir.constData(), "tmpfs", 0, options.toUtf8().constData()) == 0)
            mounted_ = true;
    }
    // The destructor's body runs before dir_ is destroyed, so the mount is gone by the time
    // QTemporaryDir removes the folder, which could not be removed while it was a mount point.
    // MNT_DETACH takes the mount away even if a file on it is still open.
    ~SmallDisk() {
        if (mounted_)
            ::umount2(dir_.path().toUtf8().constData(), MNT_DETACH);
    }
    // Empty means there is no small disk, which keeps a test from quietly working on the ordinary
    // disk beneath.
    QString path() const { return mounted_ ? dir_.path() : QString(); }
    // Fills the disk but for `leave` bytes' worth of whole pages.
    void fill(qint64 leave) {
        // The filler stays on the disk after this returns; it is what holds the space.
        QFile filler(dir_.filePath(QStringLiteral("filler")));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray page(4096, 'x');
        // The flush after each page matters: QFile buffers, so write() alone can succeed for bytes
        // the disk has not taken. The loop ends at the first page that does not fit.
        while (filler.write(page) == page.size() && filler.flush()) {
        }
        filler.close();
        // The size is asked of the file system after the close, so it counts what really arrived
        // and not what was handed to write().
        const qint64 size = QFileInfo(filler).size();
        // Cutting the filler's end frees the room. If it had reached 65536 bytes, leave = 8192
        // would cut it to 57344 and free two pages; leave = 0 keeps it as it is. qMax stops a
        // leave larger than the filler from giving a negative size.
        QVERIFY(filler.resize(qMax<qint64>(0, size - leave)));
    }

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
};

// A profile that changes the address and writes one setting.
const char* const GoodProfile = R"({"address": 7, "bauds": [9600], "parameters": {"delay": 3}})";

// The records the simulator's log says it heard.
int Heard(Simulator& simulator) {
    // The count is of log lines holding " rx ". The tests that call it start the simulator with
    // --verbose and wait for the first such line before they compare.
    return simulator.linesInLog(" rx ");
}

} // namespace

// Qt Test runs a slot ending in _data first and then the slot of the same name once for each row,
// so each row gets its own folder and its own simulator or pseudo-terminal. The statuses expected
// are 2 for a refusal, 1 for a unit or poll that failed, 4 for standard output that failed, and
// 128 plus the number for a signal.
class TestCliFailures : public QObject {
    Q_OBJECT
private slots:
    // A profile is checked whole before the line is opened: the key named,
    // exit 2, nothing sent.
    void profileRefused_data() {
        // The column names and types here must match the QFETCH lines of the test, which look them
        // up by name at run time.
        QTest::addColumn<QByteArray>("profile");
        QTest::addColumn<QString>("err");
        // The profile's text is also the row's name, so a failure shows the very JSON that caused
        // it.
        const auto row = [](const char* profile, const char* err) {
            QTest::newRow(profile) << QByteArray(profile) << QString::fromUtf8(err);
        };
        // clang-format off
        row(R"({"address": 7, "parameter": {"delay": 3}})", "不认识的键：parameter");
        // Keys are matched with their case: "Parameters" is as unknown as "parameter".
        row(R"({"address": 7, "Parameters": {"delay": 3}})", "不认识的键：Parameters");
        row(R"({"address": 7, "parameters": [3]})", "parameters：应为对象");
        row(R"({"address": 7, "parameters": {"dealy": 3}})", "parameters.dealy：不认识的参数");
        row(R"({"address": 7, "parameters": {"delay": true}})", "parameters.delay：应为数字");
        row(R"({"address": 7, "parameters": {"delay": null}})", "parameters.delay：应为数字");
        // "delay" and "0A00" are two spellings of one parameter. JSON sees two different keys
        // here, so the repeat can only be found once both are resolved.
        row(R"({"address": 7, "parameters": {"delay": 3, "0A00": 4}})", "同一参数写了两次");
        // 70000 is a valid JSON number but above 65535, the largest value a 16-bit register holds.
        row(R"({"address": 7, "parameters": {"da-min": 70000}})", "parameters.da-min=70000：你输入的值有误，正确的值范围为0到65535!");
        row(R"({"address": [7]})", "address：应为数字");
        row(R"({"address": 0})", "address：请指定正确的设备地址，正确值范围为1-247!");
        row(R"({"bauds": [9600]})", "address：缺少目标地址");
        row(R"({"address": 7, "bauds": 9600})", "bauds：应为波特率的数组");
        row(R"({"address": 7, "bauds": []})", "bauds：你输入的波特率有误");
        // The index counts from 0, so bauds[1] is the 1200 and the valid 9600 before it is not
        // blamed.
        row(R"({"address": 7, "bauds": [9600, 1200]})", "bauds[1]：你输入的波特率有误");
        row(R"({"address": 7, "bauds": ["9600"]})", "bauds[0]：应为数字");
        // This is valid JSON of the wrong shape, so it needs another message than the broken text
        // of the next row.
        row(R"([{"address": 7}])", "应为一个 JSON 对象");
        row(R"({"address": 7,)", "不是有效的 JSON");
        // clang-format on
    }
    void profileRefused() {
        QFETCH(QByteArray, profile);
        QFETCH(QString, err);
        QTemporaryDir dir;
        WriteFile(dir.filePath("p.json"), profile);
        Simulator simulator;
        const QString line = simulator.start({"--steady", "--verbose"});
        QVERIFY(!line.isEmpty());
        // --yes and --units 1 matter if a profile is accepted by mistake: the run then goes
        // through to a wrong status and does not stop at a question.
        const Run run = Shell(QStringLiteral("$CLI provision $DIR/p.json --port $LINE --yes "
                                             "--units 1 --report $DIR/r.csv"),
                              line, dir.path());
        QVERIFY2(run.status == 2, qPrintable(run.err));
        QVERIFY2(run.err.contains(err), qPrintable(run.err));
        // Qt's text for a parse that succeeded is "no error occurred". A profile that parses but
        // has the wrong shape must not be explained with it.
        QVERIFY(!run.err.contains(QLatin1String("no error")));
        QVERIFY(!QFile::exists(dir.filePath("r.csv")));
        // A read after it is the first request the simulator hears.
        QCOMPARE(Shell("$CLI read --port $LINE", line, dir.path()).status, 0);
        // The simulator is another party with its own log, so the line may appear a little after
        // the read has ended; hence the wait.
        QVERIFY(waitFor([&] { return Heard(simulator) >= 1; }, 10000));
        // Anything provision had sent would stand in the log before the read's request and make
        // the count more than 1.
        QCOMPARE(Heard(simulator), 1);
    }

    // A profile that cannot be read ends the run at once with the reason; a
    // FIFO is refused rather than waited on; a name that is not UTF-8 is read.
    void profileUnreadable_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("err");
        const auto row = [](const char* script, int status, const char* err) {
            // The script is the row's name as well, so a failing row can be run again by hand from
            // the report.
            QTest::newRow(script) << QString::fromUtf8(script) << status << QString::fromUtf8(err);
        };
        // clang-format off
        row("$CLI provision $DIR --port $LINE --yes", 2, "它是一个文件夹");
        row("$CLI provision $DIR/none.json --port $LINE --yes", 2, "文件不存在");
        // Opening a FIFO to read normally blocks until a writer comes, and none comes here. Only a
        // check of the file's type lets the run end.
        row("mkfifo $DIR/fifo && $CLI provision $DIR/fifo --port $LINE --yes", 2, "它不是普通文件");
        // The file is 2,000,000 zero bytes, which is over the size limit, and the message is about
        // the size and not about the content being invalid JSON.
        row("head -c 2000000 /dev/zero > $DIR/big && $CLI provision $DIR/big --port $LINE --yes", 2, "文件太大");
        // printf turns \377 into the byte 0xFF, which never occurs in UTF-8. The script removes
        // the file itself by its raw name, and keeps the status in s first because rm would
        // overwrite $?.
        row("n=\"$DIR/$(printf 'p\\377.json')\"; echo '{\"address\": 7, \"bauds\": [9600]}' > \"$n\"; "
            "$CLI provision \"$n\" --port $LINE --yes --units 1; s=$?; rm \"$n\"; exit $s", 0, "");
        // clang-format on
    }
    void profileUnreadable() {
        QFETCH(QString, script);
        QFETCH(int, status);
        QFETCH(QString, err);
        QTemporaryDir dir;
        Simulator simulator;
        // The device starts at station 3 and the last row's profile asks for 7, so that row has a
        // real change of address to carry out.
        const QString line = simulator.start({"--steady", "--address", "3"});
        QVERIFY(!line.isEmpty());
        const Run run = Shell(script, line, dir.path());
        err.replace(QStringLiteral("$DIR"), dir.path());
        QVERIFY2(run.status == status, qPrintable(run.out + run.err));
        QVERIFY2(run.err.contains(err), qPrintable(run.err));
    }

    // A report that cannot be written is found out before any unit: the
    // reason, exit 2, nothing sent, no file left behind.
    void reportRefusedBeforeTheFirstUnit_data() {
        QTest::addColumn<QString>("where"); // full, readonly, dir, none
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("err");
        QTest::newRow("csv, full disk") << "full"
                                        << "--report"
                                        << "磁盘已满";
        QTest::newRow("json, full disk") << "full"
                                         << "--report-json"
                                         << "磁盘已满";
        QTest::newRow("csv, read-only disk") << "readonly"
                                             << "--report"
                                             << "只读文件系统";
        QTest::newRow("json, read-only disk") << "readonly"
                                              << "--report-json"
                                              << "只读文件系统";
        QTest::newRow("csv, a folder") << "dir"
                                       << "--report"
                                       << "它是一个文件夹";
        QTest::newRow("json, no such folder") << "none"
                                              << "--report-json"
                                              << "路径中的文件夹不存在";
        // "devfull" has no branch of its own in the test and lands in the last else. The device
        // opens normally and refuses each write with "no space left", so it needs no root.
        QTest::newRow("csv, /dev/full") << "devfull"
                                        << "--report"
                                        << "磁盘已满";
    }
    void reportRefusedBeforeTheFirstUnit() {
        QFETCH(QString, where);
        QFETCH(QString, option);
        QFETCH(QString, err);
        QTemporaryDir dir;
        WriteFile(dir.filePath("p.json"), GoodProfile);
        // The disk is made for every row, but only the "full" and "readonly" rows use it.
        SmallDisk disk(where == QLatin1String("readonly") ? QStringLiteral("size=64k,mode=0777")
                                                          : QStringLiteral("size=64k"));
        QString report;
        if (where == QLatin1String("full") || where == QLatin1String("readonly")) {
            // The skip stands inside this branch so that the folder, missing folder and /dev/full
            // rows still run without root.
            if (disk.path().isEmpty())
                QSKIP("a tmpfs needs root");
            // No page is left free, so a file may still be created there but cannot take a byte.
            if (where == QLatin1String("full"))
                disk.fill(0);
            else
                QVERIFY(::mount(nullptr, disk.path().toUtf8().constData(), nullptr,
                                MS_REMOUNT | MS_RDONLY, nullptr) == 0);
            report = disk.path() + QStringLiteral("/report");
        } else if (where == QLatin1String("dir")) {
            report = dir.path();
        } else if (where == QLatin1String("none")) {
            // The folder "no" is never made, so it is the path that fails and not the file.
            report = dir.filePath("no/report");
        } else {
            report = QStringLiteral("/dev/full");
        }
        Simulator simulator;
        const QString line = simulator.start({"--steady", "--verbose"});
        QVERIFY(!line.isEmpty());
        // Both marks are replaced by one arg() call, so a % in the report's path is not taken for
        // another mark. The single quotes keep bash from splitting the path.
        const Run run = Shell(QStringLiteral("$CLI provision $DIR/p.json --port $LINE --yes "
                                             "--units 1 %1 '%2'")
                                  .arg(option, report),
                              line, dir.path());
        QVERIFY2(run.status == 2, qPrintable(run.err));
        QVERIFY2(run.err.contains(err), qPrintable(run.err));
        QVERIFY(!run.out.contains("PASS"));
        // A full disk can still let an empty file be created, so a refusal that came only at the
        // first byte would leave one here.
        if (where == QLatin1String("full"))
            QVERIFY(!QFile::exists(report));
        QCOMPARE(Shell("$CLI read --port $LINE", line, dir.path()).status, 0);
        QVERIFY(waitFor([&] { return Heard(simulator) >= 1; }, 10000));
        QCOMPARE(Heard(simulator), 1);
    }

    // A record that cannot be written at a unit: that unit is FAIL, exit 1,
    // and no further unit is taken.
    void reportFailingAtAUnitStopsTheRun() {
        QTemporaryDir dir;
        WriteFile(dir.filePath("p.json"), GoodProfile);
        Simulator simulator;
        const QString line = simulator.start({"--steady", "--verbose", "--address", "3"});
        QVERIFY(!line.isEmpty());
        // With --report, /dev/full is refused before the first unit; with --report-json it is
        // found out only at the first record. That is what lets this run reach unit 1 and fail
        // there.
        const Run run = Shell("$CLI provision $DIR/p.json --port $LINE --yes --units 3 "
                              "--report $DIR/r.csv --report-json /dev/full",
                              line, dir.path());
        QVERIFY2(run.status == 1, qPrintable(run.err));
        QVERIFY2(run.out.contains("第 1 台  FAIL"), run.out.constData());
        // Three units were asked for, so the absence of a second one shows the run stopped and did
        // not merely run out.
        QVERIFY(!run.out.contains("第 2 台"));
        QVERIFY2(run.err.contains("写入报告 /dev/full 失败：磁盘已满"), qPrintable(run.err));
        // The CSV took its record whole.
        const QList<QByteArray> lines = ReadFile(dir.filePath("r.csv")).mid(3).split('\n');
        QCOMPARE(lines.size(), 3);
        // The device took the profile, so the CSV says PASS although the screen says FAIL: the
        // FAIL comes from the JSON report that could not be written. The size check above must
        // come first, as it guards the indexes.
        QVERIFY(lines[1].contains(",PASS,"));
        QCOMPARE(lines[2], QByteArray());
    }

    // A report whose name is not UTF-8 is written under that very name.
    void reportNameKeepsItsBytes() {
        QTemporaryDir dir;
        WriteFile(dir.filePath("p.json"), GoodProfile);
        Simulator simulator;
        const QString line = simulator.start({"--steady", "--address", "3"});
        QVERIFY(!line.isEmpty());
        const Run run = Shell("$CLI provision $DIR/p.json --port $LINE --yes --units 1 "
                              "--report \"$DIR/$(printf 'r\\377.csv')\"",
                              line, dir.path());
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QByteArrayList names;
        // The folder is read with readdir because QDir hands out decoded names, in which the byte
        // 0xFF would be lost.
        if (DIR* d = ::opendir(dir.path().toUtf8().constData())) {
            while (const dirent* e = ::readdir(d))
                names << QByteArray(e->d_name);
            ::closedir(d);
        }
        QVERIFY2(names.contains(QByteArray("r\xff.csv")), names.join(' ').constData());
        // The exact count also rules out a second file under a name with the byte replaced.
        QCOMPARE(names.size(), 4); // ., .., the profile and the report
        // QTemporaryDir removes by decoded names, which miss this one.
        QCOMPARE(::unlink((dir.path().toUtf8() + "/r\xff.csv").constData()), 0);
    }

    // Records appended to a disk that fills up: the file ends at the last
    // whole record, and the failure says it cut the part written.
    void reportCutBackToAWholeRecord() {
        SmallDisk disk;
        if (disk.path().isEmpty())
            QSKIP("a tmpfs needs root");
        // Two pages stay free, 8192 bytes. Eight records of 999 take 7992 of them and a ninth
        // would need 8991, so a record has to fail partway.
        disk.fill(8192);
        const QString path = disk.path() + QStringLiteral("/report.json");
        // Declared after the disk, so it is destroyed first and lets go of its file before the
        // unmount.
        ReportFile report;
        QVERIFY2(report.open(FilePath(path), {}, false), qPrintable(report.error()));
        // Records of 999 bytes: none ends on a page's end.
        const QString record = QString(998, u'r');
        int written = 0;
        while (report.append(record))
            ++written;
        // At least one page's worth must have gone in; otherwise a report failing from the start
        // would pass the checks below with nothing written.
        QVERIFY(written >= 4);
        QVERIFY2(report.error().contains("磁盘已满") && report.error().contains("截去"),
                 qPrintable(report.error()));
        // The report is still open here, so the bytes must already be in the file and not wait in
        // a buffer for the close.
        const QByteArray bytes = ReadFile(path);
        // The size is an exact multiple of the record: a leftover piece of the failed one would
        // add to it, and a cut too deep would take from it.
        QCOMPARE(bytes.size(), qsizetype(written) * 999);
        QCOMPARE(bytes.count('\n'), written);
        // Once a record has failed, the next one is refused too.
        QVERIFY(!report.append(record));
    }

    // Standard output that does not take the results: a message and a
    // status, never 0; a reader that has gone ends the run quietly.
    void outputThatFails_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("err"); // empty: nothing on stderr of it
        QTest::addColumn<bool>("sent");   // whether the device heard a request
        const auto row = [](const char* name, const char* script, int status, const char* err,
                            bool sent) {
            QTest::newRow(name) << QString::fromUtf8(script) << status << QString::fromUtf8(err)
                                << sent;
        };
        const char* const full = "写入标准输出失败：磁盘已满";
        const char* const closed = "标准输出已关闭";
        // clang-format off
        row("read, /dev/full",       "$CLI read --port $LINE > /dev/full", 4, full, true);
        // >&- starts the program with no standard output at all. That can be seen before the line
        // is used, so sent is false; /dev/full shows itself only when a result is written, after
        // the device was asked.
        row("read, closed",          "$CLI read --port $LINE >&-", 4, closed, false);
        row("find, /dev/full",       "$CLI find --port $LINE --bauds 9600 > /dev/full", 4, full, true);
        row("find, closed",          "$CLI find --port $LINE >&-", 4, closed, false);
        // For a write this matters most: the setting must not reach the device when its result
        // could not be shown.
        row("write, closed",         "$CLI write --port $LINE --yes delay=3 >&-", 4, closed, false);
        row("write, /dev/full",      "$CLI write --port $LINE --yes delay=3 > /dev/full", 4, full, true);
        // No --count is given, so it is the failed output that has to end this poll.
        row("poll, /dev/full",       "$CLI poll --port $LINE --interval 50 > /dev/full", 4, full, true);
        // 141 is 128 + 13, the status of a program ended by SIGPIPE. The pipe's own status would
        // be that of head, so the script exits with PIPESTATUS[0], the program's.
        row("poll | head -1",        "$CLI poll --port $LINE --interval 50 | head -1 >/dev/null; exit ${PIPESTATUS[0]}", 141, "", true);
        row("read --format csv | head -c 1", "$CLI read --port $LINE --station 1,1,1,1 --format csv | head -c 1 >/dev/null; exit ${PIPESTATUS[0]}", 141, "", true);
        // The help needs no device, yet it must report a failed output like the other commands.
        row("--help, /dev/full",     "$CLI --help > /dev/full", 4, full, false);
        // clang-format on
    }
    void outputThatFails() {
        QFETCH(QString, script);
        QFETCH(int, status);
        QFETCH(QString, err);
        QFETCH(bool, sent);
        QTemporaryDir dir;
        Simulator simulator;
        const QString line = simulator.start({"--steady", "--verbose"});
        QVERIFY(!line.isEmpty());
        const Run run = Shell(script, line, dir.path());
        QVERIFY2(run.status == status, qPrintable(QString::number(run.status) + run.err));
        // For a reader that has gone, neither the message about standard output nor any line with
        // the program's own prefix may appear.
        if (err.isEmpty())
            QVERIFY2(!run.err.contains("标准输出") && !run.err.contains("kt5830-cli:"),
                     qPrintable(run.err));
        else
            QVERIFY2(run.err.contains(err), qPrintable(run.err));
        // For rows that did send, the number of requests is left open, since a poll may get
        // through several before its output fails.
        if (!sent) {
            // The read after it is the first request the simulator hears.
            QCOMPARE(Shell("$CLI read --port $LINE", line, dir.path()).status, 0);
            QVERIFY(waitFor([&] { return Heard(simulator) >= 1; }, 10000));
            QCOMPARE(Heard(simulator), 1);
        }
    }

    // poll into a disk that fills up ends with the reason, not with a
    // summary of answers nobody kept.
    void pollIntoAFullDisk() {
        SmallDisk disk;
        if (disk.path().isEmpty())
            QSKIP("a tmpfs needs root");
        disk.fill(8192);
        Simulator simulator;
        const QString line = simulator.start({"--steady", "--instant"});
        QVERIFY(!line.isEmpty());
        // $DIR is the small disk here and not a temporary folder, so the rows fill the two pages
        // left free.
        const Run run = Shell("$CLI poll --port $LINE --interval 50 --format csv >> $DIR/r.csv",
                              line, disk.path());
        QVERIFY2(run.status == 4, qPrintable(run.err));
        QVERIFY2(run.err.contains("写入标准输出失败：磁盘已满"), qPrintable(run.err));
        // The file holds whole rows only.
        const QByteArray csv = ReadFile(disk.path() + QStringLiteral("/r.csv"));
        // Rows must have been written before the disk filled; an output failing at its first byte
        // would leave an empty file and prove nothing about whole rows.
        QVERIFY(csv.size() > 1000);
        // A row cut in the middle would leave the file without a line end.
        QVERIFY(csv.endsWith("\r\n") || csv.endsWith('\n'));
    }

    // The small refusals and texts of the command line and the tool's --stats.
    void smallPoints_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out"); // a regular expression
        QTest::addColumn<QString>("err");
        // out is matched as a regular expression and err as plain text, so the dots and slashes in
        // err stand for themselves.
        const auto row = [](const char* script, int status, const char* out, const char* err) {
            QTest::newRow(script) << QString::fromUtf8(script) << status << QString::fromUtf8(out)
                                  << QString::fromUtf8(err);
        };
        // clang-format off
        row("$CLI stats $DIR/log.txt", 0, "，95% \\d", "");
        // The same rows in reverse order must give the same span: the first time is the earliest,
        // not the one that stands first in the file.
        row("$CLI stats $DIR/reversed.txt", 0, "行，2026-12-31 12:16:30.710 至 2026-12-31 12:16:32.731", "");
        row("$CLI stats --format json $DIR/reversed.txt", 0, "\"first_row\": \"2026-12-31 12:16:30.710\"", "");
        row("$CLI stats $DIR", 2, "^$", "它是一个文件夹");
        row("$CLI stats $DIR/none.txt", 2, "^$", "文件不存在");
        row("$TOOL --stats $DIR/none.txt", 2, "^$", "文件不存在");
        row("$TOOL --stats $DIR", 2, "^$", "它是一个文件夹");
        row("mkfifo $DIR/f; $CLI stats $DIR/f", 2, "^$", "无法打开文件 $DIR/f：这是一个管道，没有程序向它写入");
        // The & lets cat and stats run side by side. cat's open blocks until stats opens the other
        // end, and then the log arrives through the FIFO as it would from a file.
        row("mkfifo $DIR/f; cat $DIR/log.txt > $DIR/f & $CLI stats $DIR/f", 0, "，95% \\d", "");
        row("$CLI stats /dev/null", 2, "^$", "无法打开文件 /dev/null：它是一个设备");
        row("$CLI poll --port $LINE --interval abc", 2, "^$", "值范围为50-60000!");
        // 20 is a proper number below the least value of 50; the row above it is no number at all.
        // Both get the same message with the range.
        row("$CLI poll --port $LINE --interval 20", 2, "^$", "值范围为50-60000!");
        row("$CLI read --port $LINE --count 0", 2, "^$", "正确的值应该为1-8!");
        row("$CLI read --port $LINE --count -3", 2, "^$", "正确的值应该为1-8!");
        row("$CLI poll --port $LINE --registers 0 --count 1", 2, "^$", "正确的值应该为1-8!");
        // A dot does not match a newline, so the pattern demands exactly three lines, each with
        // exception 02, and nothing else. The summary that counts them goes to stderr, and the
        // status is 1 since the answers were exceptions.
        row("$CLI poll --port $LINE --start 100 --count 3 --interval 50", 1, "^(.*异常码02.*\\n){3}$", "异常 3");
        // clang-format on
    }
    void smallPoints() {
        QFETCH(QString, script);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QTemporaryDir dir;
        // A log as the tool writes it: byte order mark, three lines starting with #, then the
        // column names separated by tabs. The rows below have to keep the same eight columns,
        // empty ones included.
        const QByteArray log =
            "\xEF\xBB\xBF# kt5830-tool 1.0 通信记录\n"
            "# 端口：COM1 9600,N,8,1\n"
            "# 开始：2026-12-31 12:16:30 +00:00\n"
            "时间\t间隔(ms)\t方向\t字节\t含义\t首字节(ms)\t末字节(ms)\t帧内最长静默(ms)\n";
        // Two requests, one answered and one refused with an exception. The second column is the
        // time since the row before: .710 to .752 is 42.0, .752 to 32.710 is 1958.0, and 32.710 to
        // .731 is 21.0. A changed time needs its neighbours changed too.
        const QByteArrayList rows{
            "2026-12-31 12:16:30.710\t\t发送\t01 03 00 00 00 05 85 C9\t读保持寄存器 站1 起始0 "
            "数量5\t\t\t",
            "2026-12-31 12:16:30.752\t42.0\t接收\t01 03 0A 09 C4 00 64 00 1E 00 00 25 80 00 A8\t"
            "应答 站1 5个寄存器 2500 100 30 0 9600\t28.0\t42.0\t1.1",
            "2026-12-31 12:16:32.710\t1958.0\t发送\t01 03 00 00 00 05 85 C9\t读保持寄存器 站1 "
            "起始0 数量5\t\t\t",
            "2026-12-31 12:16:32.731\t21.0\t接收\t01 83 02 C0 F1\t异常 02 "
            "非法数据地址\t15.0\t21.0\t0.9"};
        WriteFile(dir.filePath("log.txt"), log + rows.join('\n') + '\n');
        // Only the data rows are turned round; the heading lines stay on top in both files.
        QByteArrayList reversed = rows;
        std::reverse(reversed.begin(), reversed.end());
        WriteFile(dir.filePath("reversed.txt"), log + reversed.join('\n') + '\n');
        Simulator simulator;
        const QString line = simulator.start({"--steady"});
        QVERIFY(!line.isEmpty());
        const Run run = Shell(script, line, dir.path());
        // The folder's name is known only now, so a row writes $DIR in its expected message, as
        // the silent FIFO row does, and it is filled in here.
        err.replace(QStringLiteral("$DIR"), dir.path());
        QVERIFY2(run.status == status, qPrintable(run.out + run.err));
        // Without the multiline option, ^ and $ stand for the ends of the whole output, so "^$"
        // asks for no results on standard output.
        QVERIFY2(QRegularExpression(out).match(QString::fromUtf8(run.out)).hasMatch(),
                 run.out.constData());
        QVERIFY2(run.err.contains(err), qPrintable(run.err));
        // The pattern is a word of four or more letters, a space, and three or more small letters.
        // "No such file" is caught by "such file", while option names and paths without spaces
        // pass.
        QVERIFY2(!run.err.contains(QRegularExpression("[A-Za-z]{4,} [a-z]{3,}")),
                 qPrintable(run.err)); // no sentence of the system's English
    }

    // A FIFO whose writer sends nothing holds stats in its read; each
    // termination signal ends it at once all the same.
    void statsOnASilentFifoEndsOnASignal_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void statsOnASilentFifoEndsOnASignal() {
        QFETCH(int, signal);
        QTemporaryDir dir;
        const QByteArray fifo = QFile::encodeName(dir.filePath("f"));
        // The FIFO has to exist before the program starts, or stats would end with a missing file.
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        QProcess cli;
        cli.setStandardInputFile(QProcess::nullDevice());
        // Started directly and not through Shell(), so processId() is the program's own and the
        // signal does not go to bash.
        cli.start(QStringLiteral(KT5830_CLI), {QStringLiteral("stats"), dir.filePath("f")});
        // A writer's open succeeds only once the reader has the FIFO open.
        int writer = -1;
        QVERIFY(waitFor(
            [&] {
                // O_NONBLOCK makes the open fail at once while nobody reads, so the wait can try
                // again. The descriptor is then held open without a byte written: closing it would
                // give stats an end of file, and it would finish without the signal.
                writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                return writer >= 0;
            },
            30000));
        ::kill(static_cast<pid_t>(cli.processId()), signal);
        QVERIFY(cli.waitForFinished(30000));
        ::close(writer);
        // A normal exit means the program ended itself with 128 plus the signal's number, 130 for
        // SIGINT for example; a process killed outright by the signal would count as a crash.
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QCOMPARE(cli.exitCode(), 128 + signal);
    }

    // The [y/N] prompt at a terminal: an answer typed, or a signal, which
    // cancels the write with nothing sent.
    void promptAtATerminal_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("signal"); // 0: the answer is typed
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        const auto row = [](const char* name, const char* args, int signal, const char* answer,
                            int status) {
            // The arguments are split at every single space, so a row cannot hold an argument with
            // a space in it or two spaces in a row.
            QTest::newRow(name) << QString::fromUtf8(args).split(u' ') << signal
                                << QByteArray(answer) << status;
        };
        // clang-format off
        row("write, SIGINT",       "write delay=3", SIGINT, "", 130);
        row("write, SIGTERM",      "write delay=3", SIGTERM, "", 143);
        row("set-address, SIGINT", "set-address --from 1 --to 7", SIGINT, "", 130);
        row("set-address, SIGHUP", "set-address --from 1 --to 7", SIGHUP, "", 129);
        row("write, y",            "write delay=3", 0, "y\n", 0);
        row("write, n",            "write delay=3", 0, "n\n", 2);
        // clang-format on
    }
    void promptAtATerminal() {
        QFETCH(QStringList, args);
        QFETCH(int, signal);
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        Simulator simulator;
        const QString line = simulator.start({"--steady", "--verbose"});
        QVERIFY(!line.isEmpty());
        // Declared before the process, so the terminal outlives the program that reads from it.
        Pty terminal; // the prompt's stdin; the test types on its other end
        QProcess cli;
        cli.setStandardInputFile(terminal.path());
        // --yes is left out on purpose, as it would skip the prompt.
        cli.start(QStringLiteral(KT5830_CLI), args << QStringLiteral("--port") << line);
        QString err;
        QVERIFY(waitFor(
            [&] {
                // Each read takes away what has arrived, so the pieces are added up; the prompt
                // may come in more than one. Answering or signalling before it is seen would test
                // the program's start and not its prompt.
                err += QString::fromUtf8(cli.readAllStandardError());
                return err.contains(QStringLiteral("[y/N]"));
            },
            30000));
        if (signal)
            ::kill(static_cast<pid_t>(cli.processId()), signal);
        else
            terminal.write(answer);
        QVERIFY(cli.waitForFinished(30000));
        err += QString::fromUtf8(cli.readAllStandardError());
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QVERIFY2(cli.exitCode() == status, qPrintable(err));
        // The message belongs to the signals only. An answer of n also cancels, with status 2, but
        // is not told this way.
        QCOMPARE(err.contains(QStringLiteral("已取消，未写入")), signal != 0);
        // After y the write was sent, so the check below that nothing was sent does not apply to
        // that row.
        if (status == 0)
            return;
        // The read after it is the first request the simulator hears.
        QTemporaryDir dir;
        QCOMPARE(Shell("$CLI read --port $LINE", line, dir.path()).status, 0);
        QVERIFY(waitFor([&] { return Heard(simulator) >= 1; }, 10000));
        QCOMPARE(Heard(simulator), 1);
    }

    // A signal after the device echoed a write, while its check waits: the
    // write it took is told, one line, before the status of the signal. The
    // address stays 1, so no wait for silence at a new address comes first.
    void interruptAfterAWriteTaken_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("told");
        const auto row = [](const char* name, const char* args, int signal, const char* told) {
            QTest::newRow(name) << QString::fromUtf8(args).split(u' ') << signal
                                << QString::fromUtf8(told);
        };
        // clang-format off
        row("write, SIGINT",        "write --yes --station 1 delay=3", SIGINT, "已中断，设备已接受写入：");
        row("write, SIGTERM",       "write --yes --station 1 delay=3", SIGTERM, "已中断，设备已接受写入：");
        row("set-address, SIGINT",  "set-address --yes --from 1 --to 1", SIGINT, "已中断，设备已接受写入：设备地址 1 改为 1");
        row("set-address, SIGHUP",  "set-address --yes --from 1 --to 1", SIGHUP, "已中断，设备已接受写入：设备地址 1 改为 1");
        // clang-format on
    }
    void interruptAfterAWriteTaken() {
        QFETCH(QStringList, args);
        QFETCH(int, signal);
        QFETCH(QString, told);
        // The test plays the device itself because the simulator would answer the check, and the
        // moment between the write and its check would be gone.
        Pty device; // echoes every write, answers no read
        QProcess cli;
        cli.setStandardInputFile(QProcess::nullDevice());
        cli.start(QStringLiteral(KT5830_CLI), args << QStringLiteral("--port") << device.path()
                                                   << QStringLiteral("--turnaround")
                                                   << QStringLiteral("60000"));
        bool echoed = false;
        bool checkAsked = false; // the check after the write
        QByteArray heard;
        QVERIFY(waitFor(
            [&] {
                heard += device.readNow();
                // In Modbus RTU a request to read registers (03) and one to write a single
                // register (06) are both 8 bytes long, so the stream can be cut into eights. A
                // part of a request stays in heard until the rest arrives.
                for (; heard.size() >= 8 && !checkAsked; heard.remove(0, 8)) {
                    // Set before this request is handled, so it looks at earlier ones only. The
                    // write itself finds echoed false and then sets it; the next request finds it
                    // true, and that is the check.
                    checkAsked = echoed;
                    if (heard[1] == 0x06) {
                        // The proper answer to function 06 is the request itself, so its checksum
                        // can be sent back with it and none has to be worked out.
                        device.write(heard.left(8));
                        echoed = true;
                    }
                }
                return checkAsked;
            },
            30000));
        ::kill(static_cast<pid_t>(cli.processId()), signal);
        QVERIFY(cli.waitForFinished(30000));
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QVERIFY2(cli.exitCode() == (signal == SIGINT ? 130 : 128 + signal), qPrintable(err));
        QVERIFY2(err.contains(told), qPrintable(err));
        // The write is told once, not once by the signal and again by the command that ends.
        QCOMPARE(err.count(QStringLiteral("已中断")), 1);
    }

    // SIGTERM during provision after the device echoed a setting: the unit is
    // in both reports as interrupted, with the write it took.
    void provisionInterruptedAfterAWrite() {
        QTemporaryDir dir;
        WriteFile(dir.filePath("p.json"), GoodProfile);
        Pty device; // station 1: reads answered, writes echoed
        QProcess cli;
        cli.setStandardInputFile(QProcess::nullDevice());
        // Both reports are asked for, so that one interrupted unit can be checked in each of them.
        cli.start(QStringLiteral(KT5830_CLI),
                  {"provision", dir.filePath("p.json"), "--yes", "--units", "1", "--report",
                   dir.filePath("r.csv"), "--report-json", dir.filePath("r.json"), "--port",
                   device.path()});
        bool echoed = false;
        bool afterEcho = false;
        QByteArray heard;
        QVERIFY(waitFor(
            [&] {
                heard += device.readNow();
                for (; heard.size() >= 8 && !afterEcho; heard.remove(0, 8)) {
                    // As soon as a request follows the echo the loop stops without answering it,
                    // so the program is left waiting for the device when the signal comes.
                    afterEcho = echoed;
                    if (afterEcho)
                        break;
                    if (heard[1] == 0x06) {
                        device.write(heard.left(8));
                        echoed = true;
                    } else if (heard[1] == 0x03) {
                        // The address register holds 1, every setting 0.
                        device.write(Framed(QByteArray("\x01\x03\x02\x00", 4) +
                                            (heard[3] == 0 ? '\x01' : '\x00')));
                    }
                }
                return afterEcho;
            },
            60000));
        ::kill(static_cast<pid_t>(cli.processId()), SIGTERM);
        QVERIFY(cli.waitForFinished(30000));
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        // 143 is 128 + 15, SIGTERM. The interruption decides the status, not the 1 of a unit that
        // failed.
        QVERIFY2(cli.exitCode() == 143, qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("已中断，设备已接受写入：")), qPrintable(err));
        const QString csv = QString::fromUtf8(ReadFile(dir.filePath("r.csv")));
        QCOMPARE(csv.count(u'\n'), 2); // the header and the unit
        QVERIFY2(csv.contains(QStringLiteral(",FAIL,已中断，设备已接受写入：")), qPrintable(csv));
        // The report holds one JSON object to a line. With a single unit the whole file is one
        // object and can be parsed in one go; with two units this would fail.
        const QJsonObject unit = QJsonDocument::fromJson(ReadFile(dir.filePath("r.json"))).object();
        QCOMPARE(unit.value("result").toString(), QStringLiteral("FAIL"));
        QVERIFY(
            unit.value("why").toString().startsWith(QStringLiteral("已中断，设备已接受写入：")));
    }

    // The answers the write prompt takes as yes.
    void promptAnswers_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("yes");
        const auto row = [](const char* answer, bool yes) {
            QTest::newRow(answer) << QString::fromUtf8(answer) << yes;
        };
        // clang-format off
        row("y", true); row("Y", true); row("yes", true); row(" YES \r", true);
        row("是", true); row("是的", true); row("确定", true); row(" 是 ", true);
        // The answer is compared whole: 不是 ends with 是 and yess begins with yes, yet both mean no.
        // An empty answer is no as well, as the capital N of [y/N] promises.
        row("", false); row("n", false); row("否", false); row("不是", false); row("yess", false);
        row("是否", false);
        // clang-format on
    }
    void promptAnswers() {
        QFETCH(QString, answer);
        QFETCH(bool, yes);
        // IsYes() is called directly, without a terminal, so a row costs no process.
        QCOMPARE(IsYes(answer), yes);
    }
};

// The guiless main makes a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestCliFailures)
#include "test_cli_failures.moc"
