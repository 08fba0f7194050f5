// SPDX-License-Identifier: GPL-3.0-or-later
// kt5830-cli as a script runs it: its words, exit status, stdout and stderr,
// against kt5830-sim with its faults and against pymodbus's serial server (a
// MODBUS RTU slave no one here wrote) on a socat pseudo-terminal pair.

#include "support/Processes.h"
#include "support/Simulator.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// The result of one finished program. The status stays -1 when the program crashed or was killed;
// the tables here expect 0 to 3 or 128 plus a signal number, so a -1 cannot pass for an expected
// exit.
struct Run {
    int status = -1;
    QString out;
    QString err;
};

// Runs the program to its end; the port takes the line's path for "@".
Run RunCli(QStringList args, const QString& line, int limitMs = 60000) {
    // The arguments come by value, so the table's own strings stay as they are. The mark is
    // replaced inside a word too: with a folder as the line, "@/log.txt" becomes the path of
    // log.txt in that folder.
    for (QString& a : args)
        a.replace(QStringLiteral("@"), line);
    QProcess p;
    // With the null device as input the program finds no terminal to ask on. The usage row that
    // leaves out --yes needs this: it expects a refusal with status 2, not a program that waits
    // for a confirmation.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QStringLiteral(KT5830_CLI), args);
    // A program that runs past its limit is killed, and the second wait collects it. Only then
    // does its exit status say that it did not end by itself, which turns the returned status into
    // -1.
    if (!p.waitForFinished(limitMs)) {
        p.kill();
        p.waitForFinished();
    }
    const QByteArray out = p.readAllStandardOutput();
    // The decoder drops a leading byte order mark; the CSV's must be there.
    QString text = QString::fromUtf8(out);
    // The second test keeps the mark from being doubled should the decoder hand it over after all.
    // The CSV patterns of simulator_data begin with ^\x{FEFF} followed at once by the header, so a
    // lost or a doubled mark fails them.
    if (out.startsWith("\xEF\xBB\xBF") && !text.startsWith(QChar(0xFEFF)))
        text.prepend(QChar(0xFEFF));
    // The exit code means something only after a normal exit, so it is read only then.
    return Run{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, text,
               QString::fromUtf8(p.readAllStandardError())};
}

// A traffic log as the tool saves it: three requests, an answer, one lost,
// an exception; the same rows as text and as CSV.
const char* const SavedRows[][8] = {
    {"2026-12-31 12:16:30.710", "", "发送", "01 03 00 00 00 05 85 C9",
     "读保持寄存器 站1 起始0 数量5", "", "", ""},
    {"2026-12-31 12:16:30.752", "42.0", "接收", "01 03 0A 09 C4 00 64 00 1E 00 00 25 80 00 A8",
     "应答 站1 5个寄存器 2500 100 30 0 9600", "28.0", "42.0", "1.1"},
    {"2026-12-31 12:16:31.710", "958.0", "发送", "01 03 00 00 00 05 85 C9",
     "读保持寄存器 站1 起始0 数量5", "", "", ""},
    {"2026-12-31 12:16:32.710", "1000.0", "发送", "01 03 00 00 00 05 85 C9",
     "读保持寄存器 站1 起始0 数量5；上一请求无应答", "", "", ""},
    {"2026-12-31 12:16:32.731", "21.0", "接收", "01 83 02 C0 F1", "异常 02 非法数据地址", "15.0",
     "21.0", "0.9"},
};

// Builds the saved log in memory: byte order mark, three lines starting with #, the column header,
// then SavedRows. Text has tabs and LF, CSV has commas and CRLF. Fields are joined without
// quoting, which works because no field of SavedRows holds an ASCII comma, a tab or a line break;
// a new row has to keep to that.
QByteArray SavedLog(bool csv) {
    QByteArray bytes = "\xEF\xBB\xBF";
    const char* end = csv ? "\r\n" : "\n";
    for (const char* line : {"# kt5830-tool 1.0 通信记录", "# 端口：COM1 9600,N,8,1",
                             "# 开始：2026-12-31 12:16:30 +00:00"})
        bytes += QByteArray(line) + end;
    bytes += QByteArray(csv ? "时间,间隔(ms),方向,字节,含义,首字节(ms),末字节(ms),帧内最长静默(ms)"
                            : "时间\t间隔(ms)\t方向\t字节\t含义\t首字节(ms)\t末字节(ms)\t"
                              "帧内最长静默(ms)") +
             end;
    for (const auto& row : SavedRows) {
        // A row gives eight fields for the eight header columns. Fields with nothing in them are
        // joined as well, so the later columns keep their places.
        QByteArrayList fields;
        for (const char* field : row)
            fields << field;
        bytes += fields.join(csv ? ',' : '\t') + end;
    }
    return bytes;
}

// The path comes back even if the file could not be written; the test then fails later, when the
// program does not find the file. The file object closes on return, so the bytes are on disk
// before a program is started on them.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

// The window program's counterpart of RunCli, without its replacement of marks and without its
// care for the byte order mark. The caller passes finished paths and compares only text or JSON
// output.
Run RunTool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(KT5830_TOOL), args);
    if (!p.waitForFinished(30000))
        p.kill();
    // Returns at once when the program has already ended; after a kill it waits until the process
    // is gone, so that the exit status below is settled.
    p.waitForFinished();
    return Run{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
               QString::fromUtf8(p.readAllStandardOutput()),
               QString::fromUtf8(p.readAllStandardError())};
}

// Splits at spaces and knows no quotes, so an argument that itself holds a space has to be passed
// as a list instead.
QStringList Words(const char* text) {
    return QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts);
}

// pymodbus's serial server on one end of a pair of pseudo-terminals socat
// makes; the program opens the other end.
class PymodbusLine {
public:
    // Runs before the members are destroyed, so both processes are asked to end in stop()'s order
    // and not simply killed by their destructors.
    ~PymodbusLine() { stop(); }
    // Brings up the line first and the slave second, and returns true only when the slave has said
    // it is ready. The options go to the slave's script after the device path and the station
    // number. On false the destructor still ends whatever was started.
    bool start(int station, const QStringList& options = {}) {
        const QString a = dir_.filePath(QStringLiteral("slave"));
        line_ = dir_.filePath(QStringLiteral("master"));
        socat_.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + a,
                                               QStringLiteral("pty,raw,echo=0,link=") + line_});
        // socat makes the two links some time after it has started. Opening either end before both
        // exist would fail, so the slave is not started until they are there.
        if (!waitFor([&] { return QFile::exists(a) && QFile::exists(line_); }, 10000))
            return false;
        // Only the error output goes to the test's own; standard output stays readable here, which
        // the wait for the "ready" line depends on.
        server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server_.start(
            QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral(KT5830_PYMODBUS_SLAVE), a, QString::number(station)} +
                options);
        // Without this wait the program under test could send its first request before the slave
        // listens, and report a missing answer that only came from the start-up.
        return server_.waitForReadyRead(20000) && server_.readLine().startsWith("ready");
    }
    // The path is set by start(); before that there is no line to open.
    QString line() const { return line_; }

private:
    // Ends the slave before socat, so the pseudo-terminal is not taken from under a server still
    // using it. Each gets five seconds to end on request and is then killed; a process that never
    // started is passed over.
    void stop() {
        for (QProcess* p : {&server_, &socat_}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000)) {
                    p->kill();
                    p->waitForFinished();
                }
            }
        }
    }
    // Declared first and therefore destroyed last: the folder holding socat's links is removed
    // only after both process objects are gone.
    QTemporaryDir dir_;
    QProcess socat_;
    QProcess server_;
    QString line_;
};

// Asks the same interpreter that PymodbusLine starts, since another Python on the path could have
// other modules. A failed import gives an exit code other than 0, and an interpreter that cannot
// be started gives a negative result, so both count as not there.
bool HavePymodbus() {
    return QProcess::execute(QStringLiteral("/usr/bin/python3"),
                             {QStringLiteral("-c"), QStringLiteral("import pymodbus")}) == 0 &&
           !QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty();
}

} // namespace

// Runs the built programs as separate processes and judges them by exit status, output and what
// reached the line. A slot with a table runs once for each row of the _data slot of the same name.
// The class has no members: each test sets up its own folder, line and device, so tests can run
// alone or in another order.
class TestCli : public QObject {
    Q_OBJECT
private slots:
    // Words alone, no line needed.
    void usage_data() {
        QTest::addColumn<QString>("args");
        QTest::addColumn<int>("status");
        // This and the next column are plain pieces of text to be found somewhere in the output,
        // not patterns and not the whole output. The simulator table further down uses regular
        // expressions instead.
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("no command") << "" << 2 << ""
                                    << "请指定一个命令";
        QTest::newRow("unknown command") << "frobnicate" << 2 << ""
                                         << "没有这个命令";
        QTest::newRow("help") << "--help" << 0 << "provision"
                              << "";
        QTest::newRow("read help") << "read --help" << 0 << "--station LIST"
                                   << "";
        // The two spaces between the register and its name are part of the match, so a change of
        // the help's column spacing shows up here.
        QTest::newRow("write help names") << "write --help" << 0 << "0A0A  da-min"
                                          << "";
        // An option is known only to the commands it belongs to: the poll rows pass --interval,
        // while read has to refuse it.
        QTest::newRow("option of another command") << "read --interval 50" << 2 << ""
                                                   << "没有这个选项";
        QTest::newRow("missing value") << "read --station" << 2 << ""
                                       << "缺少值";
        QTest::newRow("format") << "read --format xml" << 2 << ""
                                << "输出格式";
        QTest::newRow("baud not offered") << "read --baud 1200" << 2 << ""
                                          << "2400,4800,9600或19200";
        QTest::newRow("station text") << "read --station 1,x" << 2 << ""
                                      << "你输入的设备地址格式有误!";
        // 300 does not fit in a byte and is refused as badly formed. 248 does fit, and gets the
        // message about the range of bus addresses in a later row; the two checks are separate.
        QTest::newRow("station beyond a byte") << "read --station 300" << 2 << ""
                                               << "你输入的设备地址格式有误!";
        QTest::newRow("count") << "read --count 9" << 2 << ""
                               << "你输入的数据长度格式有误,正确的值应该为1-8!";
        QTest::newRow("function") << "read --function x" << 2 << ""
                                  << "你输入的功能码格式有误!";
        // 256 is one past the last start address taken; the pymodbus table reads from 255.
        QTest::newRow("start") << "read --start 256" << 2 << ""
                               << "你输入的起始地址格式有误!";
        QTest::newRow("interval") << "poll --interval 20" << 2 << ""
                                  << "值范围为50-60000!";
        // 10.5 is just over the limit of 10. The simulator table writes -10 and 10 and expects
        // both to be taken.
        QTest::newRow("setting refused") << "write --yes delay=10.5" << 2 << ""
                                         << "你输入的值有误，正确的值范围为-10到10!";
        QTest::newRow("baud setting") << "write --yes baud=1200" << 2 << ""
                                      << "正确的值范围为2400,4800,9600或19200!";
        // A setting can be named by its register, as 0A0A is elsewhere, but only a known one: 0A01
        // lies between the settings at 0A00 and 0A02 and is none itself.
        QTest::newRow("unknown setting") << "write --yes 0A01=1" << 2 << ""
                                         << "不认识的参数";
        // Address 0 is the MODBUS broadcast. An address change sent to it would reach every device
        // on the line at once, so it is refused as the old address.
        QTest::newRow("station 0 never written")
            << "set-address --yes --from 0 --to 5" << 2 << ""
            << "请指定正确的原设备地址，正确值范围为1-247或250!";
        QTest::newRow("address beyond 247") << "set-address --yes --from 1 --to 248" << 2 << ""
                                            << "请指定正确的设备地址，正确值范围为1-247!";
        QTest::newRow("address beyond 250") << "set-address --yes --from 1 --to 251" << 2 << ""
                                            << "请指定正确的设备地址，正确值范围为1-247!";
        // The message begins with the name and value as typed, so that in a command with several
        // settings the user sees which one was refused.
        QTest::newRow("setting beyond its register")
            << "write --yes temperature-cal=-40000" << 2 << ""
            << "temperature-cal=-40000：你输入的值有误，正确的值范围为-32768到32767!";
        QTest::newRow("station beyond the bus addresses")
            << "read --station 1,248" << 2 << ""
            << "请指定正确的设备地址，正确值范围为1-247或250!";
        // Relies on RunCli giving the program no terminal. Unable to ask for confirmation, it has
        // to stop and point to --yes rather than write.
        QTest::newRow("no terminal, no --yes") << "write delay=1" << 2 << ""
                                               << "--yes";
        // Status 3 sets a port that cannot be opened apart from status 2 for wrong words, so a
        // script can tell the two cases.
        QTest::newRow("port missing") << "read --port /dev/kt5830-none" << 3 << ""
                                      << "串口已打开或被占用！";
    }
    void usage() {
        QFETCH(QString, args);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const Run run = RunCli(args.split(u' ', Qt::SkipEmptyParts), QString());
        QCOMPARE(run.status, status);
        QVERIFY2(run.out.contains(out), qPrintable(run.out));
        QVERIFY2(run.err.contains(err), qPrintable(run.err));
    }

    // A saved log's statistics, with no line: the figures kt5830-tool --stats
    // prints; anything else is refused. "@" is the folder of the files.
    void stats_data() {
        QTest::addColumn<QString>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        // The share is taken of the requests, not of the rows: one unanswered request out of three
        // gives 33.3%, where one row out of five would give 20%.
        QTest::newRow("text log") << "stats @/log.txt" << 0 << "无应答　1　33.3%"
                                  << "";
        QTest::newRow("csv log") << "stats @/log.csv" << 0 << "异常 02 非法数据地址　1　33.3%"
                                 << "";
        QTest::newRow("json") << "stats --format json @/log.csv" << 0 << "\"last_minute\""
                              << "";
        QTest::newRow("foreign file") << "stats @/other.csv" << 2 << ""
                                      << "不是本工具保存的通信记录";
        // The file holds a byte order mark and nothing after it. Its three bytes must count as no
        // content.
        QTest::newRow("empty file") << "stats @/empty.log" << 2 << ""
                                    << "文件是空的";
        QTest::newRow("binary file") << "stats @/binary" << 2 << ""
                                     << "不是文本文件";
        QTest::newRow("no file") << "stats @/none.csv" << 2 << ""
                                 << "无法打开文件";
        QTest::newRow("file missing") << "stats" << 2 << ""
                                      << "请指定一个通信记录文件";
        QTest::newRow("two files") << "stats @/log.txt @/log.csv" << 2 << ""
                                   << "请指定一个通信记录文件";
        // Formats differ by command: read and poll take csv, stats offers only text and json.
        QTest::newRow("csv format") << "stats --format csv @/log.txt" << 2 << ""
                                    << "text 或 json";
    }
    void stats() {
        QFETCH(QString, args);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QTemporaryDir dir;
        WriteFile(dir, QStringLiteral("log.txt"), SavedLog(false));
        WriteFile(dir, QStringLiteral("log.csv"), SavedLog(true));
        WriteFile(dir, QStringLiteral("other.csv"), "a,b,c\r\n1,2,3\r\n");
        WriteFile(dir, QStringLiteral("empty.log"), "\xEF\xBB\xBF");
        // The length is given because the bytes contain zeros, at the first of which a plain C
        // string would end. The literal is split after \x7f because E is a hex digit and would
        // otherwise be read as part of the escape.
        WriteFile(dir, QStringLiteral("binary"),
                  QByteArray("\x7f"
                             "ELF\x02\x01\x01\0\0\0",
                             10));
        const Run run = RunCli(args.split(u' ', Qt::SkipEmptyParts), dir.path());
        QCOMPARE(run.status, status);
        QVERIFY2(run.out.contains(out), qPrintable(run.out));
        QVERIFY2(run.err.contains(err), qPrintable(run.err));
        // Refused rows end here; the comparison with the window program below needs a successful
        // result.
        if (status != 0)
            return;
        QVERIFY(run.err.isEmpty());
        // The tool's own --stats on the same file prints the same.
        QStringList toolArgs = args.split(u' ', Qt::SkipEmptyParts).sliced(1);
        for (QString& a : toolArgs)
            a.replace(QStringLiteral("@"), dir.path());
        toolArgs.prepend(QStringLiteral("--stats"));
        // Moves the file from the end to the place right after --stats. From "--stats --format
        // json FILE" this makes "--stats FILE --format json"; with only "--stats FILE" it takes
        // the file off and puts it back in the same place.
        toolArgs.insert(1, toolArgs.takeLast());
        const Run tool = RunTool(toolArgs);
        QCOMPARE(tool.status, 0);
        QCOMPARE(run.out, tool.out);
        // The counts follow from SavedRows: five rows, of which three are requests, and those
        // ended in one answer, one silence and one exception. The exception is not counted as an
        // answer.
        if (args.contains(QStringLiteral("json"))) {
            const QJsonObject o = QJsonDocument::fromJson(run.out.toUtf8()).object();
            const QJsonObject whole = o[QStringLiteral("whole")].toObject();
            QCOMPARE(o[QStringLiteral("rows")].toInt(), 5);
            QCOMPARE(whole[QStringLiteral("requests")].toInt(), 3);
            QCOMPARE(whole[QStringLiteral("answers")].toInt(), 1);
            QCOMPARE(whole[QStringLiteral("no_answer")].toInt(), 1);
        }
    }

    // Against the simulator; "@" is its line.
    void simulator_data() {
        QTest::addColumn<QString>("sim");
        QTest::addColumn<QString>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out"); // a regular expression stdout must match
        // Also a regular expression, searched anywhere in stderr; the row with drops needs it for
        // a count that is only known to be at least 1.
        QTest::addColumn<QString>("err");
        QTest::newRow("read") << ""
                              << "read --port @" << 0
                              << "设备地址 1 +温度值 25.00 +阀值 100 .*波特率 9600"
                              << "";
        QTest::newRow("read at address 7") << "--address 7"
                                           << "read --port @ --station 7" << 0 << "设备地址 7 "
                                           << "";
        QTest::newRow("read at 19200") << "--baud 19200 --wrong-baud silent"
                                       << "read --port @ --baud 19200" << 0 << "波特率 19200"
                                       << "";
        // The read uses its default of 9600 while the simulator is set to 19200. A pseudo-terminal
        // passes bytes whatever rate is set, so the simulator itself has to play the mismatch by
        // keeping silent.
        QTest::newRow("read at the wrong baud") << "--baud 19200 --wrong-baud silent"
                                                << "read --port @" << 1 << "设备无应答"
                                                << "";
        QTest::newRow("read dropped") << "--drop 100"
                                      << "read --port @" << 1 << "设备无应答"
                                      << "";
        // A reply with a bad CRC is not the same as no reply: the message has to show the bytes
        // that came.
        QTest::newRow("read bad crc")
            << "--bad-crc 100"
            << "read --port @" << 1 << "设备地址 1：应答无法校验（01 03 0A"
            << "";
        QTest::newRow("read split") << "--split"
                                    << "read --port @" << 0 << "温度值 25.00"
                                    << "";
        // The reply starts again at the silence after the noise.
        QTest::newRow("read after noise") << "--noise 100"
                                          << "read --port @" << 0 << "温度值 25.00"
                                          << "";
        QTest::newRow("read exception")
            << ""
            << "read --port @ --start 64" << 1 << "设备拒绝：异常码02（寄存器地址无效）"
            << "";
        QTest::newRow("read json")
            << ""
            << "read --port @ --format json" << 0 << "\"registers\":\\[2500,100,30,0,9600\\]"
            << "";
        // One device at 2 and three stations asked. The dot does not match a line break, so the
        // pattern demands one JSON line for each station, in the order asked, with values in the
        // line of station 2. Two silent stations are enough for status 1, though one answered.
        QTest::newRow("read list") << "--address 2"
                                   << "read --port @ --station 1-3 --format json" << 1
                                   << "\"station\":1.*\\n.*\"station\":2,.*\"values\".*\\n.*"
                                      "\"station\":3"
                                   << "";
        // The register columns are always eight: five are filled and three stay empty, hence the
        // four commas after 9600. The decoded values follow, so 2500 appears first as read and
        // then as 25.00.
        QTest::newRow("read csv")
            << ""
            << "read --port @ --format csv" << 0
            << "^\\x{FEFF}时间,UTC偏移,站号,起始寄存器,数量,寄存器\\+0.*\\n"
               "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3},[+-]\\d\\d:\\d\\d,"
               "1,0,5,2500,100,30,0,9600,,,,25.00,100,30,0,9600\\n$"
            << "";
        // Anchored at both ends: exactly a header and three rows. The summary is expected on
        // stderr, which keeps the CSV on stdout free of other text.
        QTest::newRow("poll count") << ""
                                    << "poll --port @ --interval 50 --count 3 --format csv" << 0
                                    << "^\\x{FEFF}时间[^\\n]*\\n([^\\n]*,2500,[^\\n]*\\n){3}$"
                                    << "请求 3，应答 3，无应答 0";
        QTest::newRow("poll duration")
            << ""
            << "poll --port @ --interval 100 --duration 0.5" << 0 << "温度值"
            << "响应时间 中位数";
        // The count is met by answers: four are reached although at least one request was lost, so
        // more than four went out. The loss still gives status 1, even though the poll got its
        // four answers.
        QTest::newRow("poll with drops")
            << "--drop 50 --seed 3"
            << "poll --port @ --interval 50 --count 4" << 1 << "设备无应答"
            << "应答 4，无应答 [1-9]";
        QTest::newRow("find") << "--address 37"
                              << "find --port @" << 0 << "地址 37，波特率 9600"
                              << "";
        // The anchors allow a single line, so a device reported at a second baud rate as well
        // would fail the row.
        QTest::newRow("find 4800")
            << "--baud 4800 --wrong-baud silent"
            << "find --port @" << 0 << "^找到设备：地址 1，波特率 4800[^\\n]*\\n$"
            << "";
        // At the wrong rates the simulator sends garbage. That must be mentioned on stderr but
        // never be taken for a found device.
        QTest::newRow("find with garble")
            << "--baud 2400 --wrong-baud garble"
            << "find --port @ --format json" << 0 << "\"address\":1,\"baud\":2400"
            << "无法校验的数据";
        // The pattern matches only an empty stdout, so a script reading it sees no device; the
        // explanation goes to stderr. Two rates instead of the full list keep the search short.
        QTest::newRow("find none") << "--drop 100"
                                   << "find --port @ --bauds 9600,19200" << 1 << "^$"
                                   << "没有找到设备";
        // The third setting is given by its register and reported by its name, so both ways of
        // naming lead to the same setting.
        QTest::newRow("write") << ""
                               << "write --port @ --yes delay=3 humidity-cal=-1.5 0A0A=800" << 0
                               << "延时值（0A00）= 3：已写入并核对\\n"
                                  "湿度误差校准（0A02）= -1.5：已写入并核对\\n"
                                  "DA输出最小值（0A0A）= 800：已写入并核对\\n"
                               << "";
        // Mostly limit values, which have to be taken and read back unchanged, signs included;
        // refusedBeforeTheLine_data holds values beyond the limits. The pattern is anchored, so
        // the report follows the order of the command and holds nothing else.
        QTest::newRow("write every setting")
            << ""
            << "write --port @ --yes delay=-10 humidity-cal=10 baud=19200 temperature-cal=-32768 "
               "humidity-cal-2=32767 da-min=65535"
            << 0
            << "^延时值（0A00）= -10：已写入并核对\\n湿度误差校准（0A02）= 10：已写入并核对\\n"
               "波特率（0A04）= 19200：已写入并核对\\n温度误差校准（0A06）= -32768：已写入并核对\\n"
               "湿度误差校准（0A08）= 32767：已写入并核对\\nDA输出最小值（0A0A）= "
               "65535：已写入并核对\\n$"
            << "";
        // These seeds spare the first two requests (the bus check at 250 and
        // the write) and strike the third (its check).
        QTest::newRow("write, its read-back lost")
            << "--drop 50 --seed 3"
            << "write --port @ --yes delay=1" << 1
            << "^延时值（0A00）= 1：未核对，回读：设备无应答\\n$"
            << "";
        // The bytes shown are the start of the read-back: 00 64 is 100, which is a delay of 1 in
        // hundredths. The value looks right, but with a bad CRC it proves nothing, so the verdict
        // is unchecked and the status 1.
        QTest::newRow("write, its read-back with a bad CRC")
            << "--bad-crc 50 --seed 1"
            << "write --port @ --yes --format json delay=1" << 1
            << "\"verdict\":\"unchecked\".*\"why\":\"回读：应答无法校验（01 03 02 00 64 "
            << "";
        // A device that refuses the read-back is told apart from one whose read-back was lost: the
        // write counts as done and the status is 0. provision is stricter and fails such a unit.
        QTest::newRow("write, its read-back refused")
            << "--write-only-settings"
            << "write --port @ --yes delay=1" << 0
            << "^延时值（0A00）= "
               "1：已写入，设备不支持回读，回读：设备拒绝：异常码02（寄存器地址无效）\\n$"
            << "";
        QTest::newRow("write json") << ""
                                    << "write --port @ --yes --format json baud=19200" << 0
                                    << "\"register\":\"0A04\".*\"verdict\":\"verified\""
                                    << "";
        // Nothing answered the bus check at 250: the write is not sent.
        QTest::newRow("write unanswered")
            << "--drop 100"
            << "write --port @ --yes delay=1" << 1 << "失败，读地址：设备无应答；未写入"
            << "";
        QTest::newRow("set-address") << "--address 4"
                                     << "set-address --port @ --yes --from 4 --to 9" << 0
                                     << "设备地址（0B00）= 9：已写入并核对"
                                     << "";
        QTest::newRow("set-address, its check lost")
            << "--address 4 --drop 50 --seed 5"
            << "set-address --port @ --yes --from 4 --to 9" << 1
            << "^设备地址（0B00）= 9：未核对，读地址：设备无应答\\n$"
            << "";
        // The device sits at 4, so nothing at 5 can confirm the change, and the command must fail
        // rather than report a new address.
        QTest::newRow("set-address wrong from")
            << "--address 4"
            << "set-address --port @ --yes --from 5 --to 9" << 1 << "失败"
            << "";
    }
    void simulator() {
        QFETCH(QString, sim);
        QFETCH(QString, args);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        Simulator simulator;
        const QString line = simulator.start(sim.split(u' ', Qt::SkipEmptyParts) +
                                             QStringList{QStringLiteral("--steady")});
        // An empty path means the simulator gave no line. Stopping here keeps that apart from a
        // failure of the program under test.
        QVERIFY(!line.isEmpty());
        const Run run = RunCli(args.split(u' ', Qt::SkipEmptyParts), line);
        // Written so that a wrong status shows the program's whole output in the failure message,
        // not just two numbers.
        QVERIFY2(run.status == status, qPrintable(run.out + run.err));
        QVERIFY2(QRegularExpression(out).match(run.out).hasMatch(), qPrintable(run.out));
        QVERIFY2(run.err.contains(QRegularExpression(err)), qPrintable(run.err));
    }

    // A value its register cannot hold, an address the device cannot take, a
    // station no device answers at: exit 2 with the message, and nothing on
    // the line ("@" is the simulator's line, "%" a folder with the profiles).
    void refusedBeforeTheLine_data() {
        QTest::addColumn<QString>("args");
        QTest::addColumn<QString>("err");
        // The command itself serves as the row's name, so two rows must not have the same command.
        const auto row = [](const char* args, const char* err) {
            QTest::newRow(args) << QString::fromUtf8(args) << QString::fromUtf8(err);
        };
        const char* const signed16 = "你输入的值有误，正确的值范围为-32768到32767!";
        const char* const unsigned16 = "你输入的值有误，正确的值范围为0到65535!";
        const char* const station = "请指定正确的设备地址，正确值范围为1-247或250!";
        // clang-format off
        row("write --port @ --yes temperature-cal=-40000", signed16);
        // Cut to 16 bits, -65536 would become 0 and look harmless, so the check has to come before
        // the value is narrowed. The valid delay in front of it must not be written either: the
        // whole command is checked before anything is sent.
        row("write --port @ --yes delay=1 temperature-cal=-65536", signed16);
        // As a signed 16-bit number 65535 would read as -1. The same number is valid for da-min,
        // which is unsigned.
        row("write --port @ --yes humidity-cal-2=65535", signed16);
        row("write --port @ --yes da-min=-1", unsigned16);
        // One past the largest unsigned value; cut to 16 bits it would be written as 0.
        row("write --port @ --yes 0A0A=65536", unsigned16);
        row("set-address --port @ --yes --from 1 --to 248", "请指定正确的设备地址，正确值范围为1-247!");
        row("set-address --port @ --yes --from 251 --to 5", "请指定正确的原设备地址，正确值范围为1-247或250!");
        row("read --port @ --station 0", station);
        row("read --port @ --station 1,248", station);
        // The range contains 250, which is allowed, but also 249 and 251. One bad station refuses
        // the whole list.
        row("read --port @ --station 249-251", station);
        row("read --port @ --station 255", station);
        row("poll --port @ --station 0 --count 1", station);
        // 250 can be asked, as a device answers there whatever its own address, but no device may
        // be given it as its address. The profile is refused before the program starts to wait for
        // a unit.
        row("provision %/to250.json --port @ --yes --units 1", "address：请指定正确的设备地址，正确值范围为1-247!");
        row("provision %/calibration.json --port @ --yes --units 1", signed16);
        // clang-format on
    }
    void refusedBeforeTheLine() {
        QFETCH(QString, args);
        QFETCH(QString, err);
        QTemporaryDir dir;
        WriteFile(dir, QStringLiteral("to250.json"), R"({"address": 250, "bauds": [9600]})");
        WriteFile(dir, QStringLiteral("calibration.json"),
                  R"({"address": 7, "parameters": {"temperature-cal": -40000}})");
        Simulator simulator;
        // The verbose log is what the test counts requests in, so this option must stay.
        const QString line = simulator.start({"--steady", "--verbose"});
        QVERIFY(!line.isEmpty());
        // Two marks are filled in at different places: the folder for "%" here, the line's path
        // for "@" in RunCli.
        const Run run = RunCli(QString(args).replace(u'%', dir.path()).split(u' '), line);
        QVERIFY2(run.status == 2, qPrintable(run.out + run.err));
        QVERIFY2(run.err.contains(err), qPrintable(run.err));
        QCOMPARE(run.out, QString());
        // A read after it is the first request the simulator hears.
        QCOMPARE(RunCli(Words("read --port @"), line).status, 0);
        // The log may reach the test a little after the read has ended, so first one request is
        // awaited. The exact count is checked next: had the refused command sent anything, there
        // would be at least two.
        QVERIFY(waitFor([&] { return simulator.linesInLog(" rx ") >= 1; }, 10000));
        QCOMPARE(simulator.linesInLog(" rx "), 1);
    }

    // provision passes only a unit whose every write and address was verified;
    // its report says what was read before and after, or why nothing was.
    void provisionFailsUnverified() {
        QTemporaryDir dir;
        const QString device = dir.filePath("device");
        const QString line = dir.filePath("line");
        QProcess socat;
        socat.start(QStringLiteral("socat"),
                    {"pty,raw,echo=0,link=" + device, "pty,raw,echo=0,link=" + line});
        // Both ends must exist before the simulator opens one and the program the other.
        QVERIFY(waitFor([&] { return QFile::exists(device) && QFile::exists(line); }, 10000));
        const QString profile =
            WriteFile(dir, QStringLiteral("profile.json"),
                      R"({"address": 7, "bauds": [9600], "parameters": {"delay": -2.5}})");
        const QString report = dir.filePath("report.csv");
        const QString reportJson = dir.filePath("report.json");
        // A controller that refuses every read of its settings.
        QProcess sim;
        sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The simulator is put on a line that already exists instead of making its own. Its
        // address is 3 and the profile asks for 7, so the address change can be verified while the
        // setting cannot.
        sim.start(QStringLiteral(KT5830_SIM), {"--device", device, "--wrong-baud", "silent",
                                               "--address", "3", "--write-only-settings"});
        QVERIFY(sim.waitForStarted());
        // One unit makes the program end by itself; waiting for another, it would run into
        // RunCli's time limit.
        const Run run = RunCli({"provision", profile, "--port", line, "--yes", "--units", "1",
                                "--report", report, "--report-json", reportJson},
                               line);
        // Both helpers are ended before the checks, because a failing check leaves the slot at
        // once and would skip whatever comes after it.
        sim.terminate();
        sim.waitForFinished(5000);
        socat.terminate();
        socat.waitForFinished();
        QVERIFY2(run.status == 1, qPrintable(run.out + run.err));
        QVERIFY2(run.out.contains("FAIL") && !run.out.contains("PASS"), qPrintable(run.out));
        QFile csv(report);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        // Skips the three bytes of the byte order mark and trims the last line break, which would
        // otherwise count as one more line. What is left is the header and one unit.
        const QList<QByteArray> lines = csv.readAll().mid(3).trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        const QStringList f = QString::fromUtf8(lines[1]).split(u',');
        // Six fields for the unit, three for its one setting, then verified, result and why: 6 + 3
        // + 3 = 12. Splitting at each comma works because the messages use the full-width comma.
        QCOMPARE(f.size(), 12);
        QCOMPARE(f[3], QStringLiteral("3"));
        QCOMPARE(f[4], QStringLiteral("7"));
        const QString unreadable = QStringLiteral("未读到：设备拒绝：异常码02（寄存器地址无效）");
        QCOMPARE(f.mid(6, 3), (QStringList{unreadable, "-2.5", unreadable}));
        QCOMPARE(f[9], QStringLiteral("no"));
        QCOMPARE(f[10], QStringLiteral("FAIL"));
        QVERIFY2(f[11].contains(QStringLiteral("delay：已写入，设备不支持回读")),
                 qPrintable(f[11]));
        QFile json(reportJson);
        QVERIFY(json.open(QIODevice::ReadOnly));
        const QJsonObject o = QJsonDocument::fromJson(json.readAll()).object();
        QCOMPARE(o.value("result").toString(), QStringLiteral("FAIL"));
        // The default of true makes a missing key fail the check instead of passing as false.
        QCOMPARE(o.value("verified").toBool(true), false);
        const QJsonObject delay = o.value("parameters").toObject().value("delay").toObject();
        QCOMPARE(delay.value("before").toString(), unreadable);
        QCOMPARE(delay.value("verdict").toString(), QStringLiteral("已写入，设备不支持回读"));
    }

    // The window and the command line show the same value for the same reply.
    void sameValuesAsWindow() {
        Simulator simulator;
        const QString line = simulator.start({"--steady"});
        // Values are named by their place in the reply, not by register. Starting at 1, the first
        // register read holds 100, so it comes out as 温度值 1.00 and not as 阀值 100.
        const Run run = RunCli(Words("read --port @ --start 1 --count 7 --format json"), line);
        QCOMPARE(run.status, 0);
        const QJsonObject o = QJsonDocument::fromJson(run.out.toUtf8()).object();
        // From register 0 on at start 1: box 0 is the first register, as hundredths.
        QCOMPARE(o.value("values").toObject().value("温度值").toString(), QStringLiteral("1.00"));
        QCOMPARE(o.value("start").toInt(), 1);
    }

    // A signal ends a poll with the summary, its status, and the line let go.
    void terminationSignals_data() {
        QTest::addColumn<int>("signal");
        // The shell's convention for a signal, 128 plus its number: 2 gives 130, 15 gives 143 and
        // 1 gives 129.
        QTest::addColumn<int>("status");
        QTest::newRow("SIGINT") << int(SIGINT) << 130;
        QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
        QTest::newRow("SIGHUP") << int(SIGHUP) << 129;
    }
    void terminationSignals() {
        QFETCH(int, signal);
        QFETCH(int, status);
        Simulator simulator;
        const QString line = simulator.start({"--steady", "--verbose"});
        QProcess p;
        // Neither a count nor a duration is given, so only the signal can end this poll.
        p.start(QStringLiteral(KT5830_CLI), {"poll", "--port", line, "--interval", "50"});
        QVERIFY(p.waitForStarted());
        QByteArray out;
        // Waits for a first value, so the signal meets a poll that is under way and not one still
        // starting. Reading takes the bytes out of the process, so they are gathered over the
        // rounds.
        QVERIFY2(waitFor(
                     [&] {
                         out += p.readAllStandardOutput();
                         return out.contains("温度值");
                     },
                     10000),
                 p.readAllStandardError().constData());
        // The line's path may be a link, and an open file can go by the name of its target, so
        // either name counts. This has to be asked while the process is still running.
        QVERIFY(HoldsOpen(p.processId(), QFileInfo(line).canonicalFilePath()) ||
                HoldsOpen(p.processId(), line));
        ::kill(static_cast<pid_t>(p.processId()), signal);
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), status);
        // The summary can only appear if the program caught the signal and ended in its own time;
        // a process simply killed by it would print nothing.
        QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains("请求 "));
        // The simulator is still there and answers the next master.
        const Run after = RunCli(Words("read --port @"), line);
        QCOMPARE(after.status, 0);
    }

    // listen on a line where mbpoll queries the simulator: a tap copies both
    // directions onto a third pseudo-terminal, as an RS-485 bus would.
    void listen() {
        if (QStandardPaths::findExecutable(QStringLiteral("mbpoll")).isEmpty())
            QSKIP("mbpoll is not installed (scripts/install-deps --test)");
        Simulator simulator;
        const QString device = simulator.start({"--steady"});
        QVERIFY(!device.isEmpty());
        QProcess tap;
        tap.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(KT5830_BUS_TAP), device});
        // The tap prints two paths, a line each: first the end for the master, then the end for
        // the listener. Reading them in the other order would put mbpoll on the listening end.
        QVERIFY(waitFor([&] { return tap.canReadLine(); }, 10000));
        const QString bus = QString::fromLocal8Bit(tap.readLine().trimmed());
        QVERIFY(waitFor([&] { return tap.canReadLine(); }, 10000));
        const QString listener = QString::fromLocal8Bit(tap.readLine().trimmed());
        QProcess cli;
        cli.start(QStringLiteral(KT5830_CLI), {"listen", "--port", listener, "--format", "json"});
        QVERIFY(cli.waitForStarted());
        // A started process has not necessarily opened its port yet. Without this wait the first
        // request could pass before anyone listens, and a row would be missing.
        QVERIFY(waitFor([&] { return HoldsOpen(cli.processId(), listener); }, 10000));
        // A whole answer, then an exception (register 100 is not there).
        const auto poll = [&](const QStringList& args) {
            QProcess mbpoll;
            mbpoll.start(QStringLiteral("mbpoll"), QStringList{"-m", "rtu", "-b", "9600", "-P",
                                                               "none", "-a", "1", "-1", "-o", "1"} +
                                                       args + QStringList{bus});
            // The exit code is not looked at, because the second poll is meant to end in an
            // exception.
            mbpoll.waitForFinished(20000);
        };
        poll({"-r", "1", "-c", "5"});
        // mbpoll numbers registers from 1, so 101 goes onto the line as 100, the 00 64 in the
        // third expected frame.
        poll({"-r", "101", "-c", "2"});
        QByteArray out;
        // Two requests and two replies make four rows. They have to be printed while the program
        // still listens, since it is stopped only afterwards.
        QVERIFY(waitFor(
            [&] {
                out += cli.readAllStandardOutput();
                return out.count('\n') >= 4;
            },
            30000));
        ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
        QVERIFY(cli.waitForFinished(10000));
        QCOMPARE(cli.exitCode(), 130);
        out += cli.readAllStandardOutput();
        const QList<QByteArray> rows = out.trimmed().split('\n');
        QCOMPARE(rows.size(), 4);
        const QStringList directions{"request", "reply", "request", "reply"};
        const QStringList bytes{"01 03 00 00 00 05 85 C9",
                                "01 03 0A 09 C4 00 64 00 1E 00 00 25 80 00 A8",
                                "01 03 00 64 00 02 85 D4", "01 83 02 C0 F1"};
        const QStringList words{"读保持寄存器 站1 起始0 数量5",
                                "应答 站1 5个寄存器 2500 100 30 0 9600",
                                "读保持寄存器 站1 起始100 数量2", "异常 02 非法数据地址"};
        for (int i = 0; i < 4; ++i) {
            const QJsonObject o = QJsonDocument::fromJson(rows[i]).object();
            QCOMPARE(o.value("direction").toString(), directions[i]);
            QCOMPARE(o.value("bytes").toString(), bytes[i]);
            QCOMPARE(o.value("words").toString(), words[i]);
            // The function is reported as it stands in the frame. An exception reply sets the top
            // bit, so the last row has 0x83, that is 131.
            QCOMPARE(o.value("function").toInt(), 3 | (i == 3 ? 0x80 : 0));
        }
        QVERIFY(QString::fromUtf8(cli.readAllStandardError()).contains("请求 2，应答 1，异常 1"));
        tap.kill();
        tap.waitForFinished();
    }

    // listen on a line where mbpoll (libmodbus's master) asks pymodbus's
    // slave for coils, discrete inputs and input registers and writes coils
    // and registers, and a master broadcasts a write: every frame in words,
    // each request answered but the broadcast.
    void listenToAnyMaster() {
        if (!HavePymodbus() || QStandardPaths::findExecutable(QStringLiteral("mbpoll")).isEmpty())
            QSKIP(
                "mbpoll, python3-pymodbus or socat is not installed (scripts/install-deps --test)");
        PymodbusLine slave;
        // Station 1 is the one mbpoll is told to ask below; the two have to agree.
        QVERIFY(slave.start(1));
        QProcess tap;
        tap.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(KT5830_BUS_TAP), slave.line()});
        QVERIFY(waitFor([&] { return tap.canReadLine(); }, 10000));
        const QString bus = QString::fromLocal8Bit(tap.readLine().trimmed());
        QVERIFY(waitFor([&] { return tap.canReadLine(); }, 10000));
        const QString listener = QString::fromLocal8Bit(tap.readLine().trimmed());
        QProcess cli;
        cli.start(QStringLiteral(KT5830_CLI), {"listen", "--port", listener, "--format", "json"});
        QVERIFY(cli.waitForStarted());
        QVERIFY(waitFor([&] { return HoldsOpen(cli.processId(), listener); }, 10000));
        QByteArray out;
        // The number is the total since listening began, not the rows of the last exchange,
        // because the output is gathered in one buffer and never emptied.
        const auto rowsHeard = [&](int rows) {
            return waitFor(
                [&] {
                    out += cli.readAllStandardOutput();
                    return out.count('\n') >= rows;
                },
                20000);
        };
        // Each exchange heard before the next, so the rows come in this order.
        const QList<QStringList> polls{
            {"-t", "0", "-r", "20", "-c", "19", "-1", bus},
            {"-t", "1", "-r", "197", "-c", "22", "-1", bus},
            {"-t", "3", "-r", "9", "-c", "3", "-1", bus},
            {"-t", "0", "-r", "20", bus, "1", "0", "1", "1", "0", "0", "1", "1", "1", "0"},
            {"-t", "4", "-r", "2", bus, "10", "258"}};
        // An exchange gives two rows, so after poll i there must be 2 * i + 2: 2 after the first
        // and 10 after the fifth. The bus path stands inside each poll's own arguments because the
        // values to write have to follow it.
        for (qsizetype i = 0; i < polls.size(); ++i) {
            QProcess mbpoll;
            mbpoll.start(QStringLiteral("mbpoll"), QStringList{"-m", "rtu", "-b", "9600", "-P",
                                                               "none", "-a", "1", "-o", "1"} +
                                                       polls[i]);
            QVERIFY(mbpoll.waitForFinished(20000));
            QVERIFY2(mbpoll.exitCode() == 0, mbpoll.readAllStandardError().constData());
            QVERIFY2(rowsHeard(2 * int(i) + 2), out.constData());
        }
        {
            QFile master(bus);
            // Unbuffered, so the frame leaves with the write. Otherwise it could sit in the buffer
            // until the file is closed, while the wait for its row runs inside this block.
            QVERIFY(master.open(QIODevice::ReadWrite | QIODevice::Unbuffered));
            // Station 0, function 06, register 1, value 7 and the CRC. Nobody answers a broadcast,
            // so only one row is added to the ten.
            master.write(QByteArray::fromHex("0006000100079819"));
            QVERIFY2(rowsHeard(11), out.constData());
        }
        ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
        QVERIFY(cli.waitForFinished(10000));
        out += cli.readAllStandardOutput();
        const QList<QByteArray> rows = out.trimmed().split('\n');
        // Addresses are one less than mbpoll's numbers: its 20 is 19 here. Coils are shown in
        // groups of eight, the lowest address first, so the ten written as 1 0 1 1 0 0 1 1 1 0
        // read 10110011 10.
        const QStringList words{
            "读线圈 站1 起始19 数量19",
            "应答 站1 19个线圈 00100110 10110010 011",
            "读离散输入 站1 起始196 数量22",
            "应答 站1 22个离散输入 01100100 11010110 010011",
            "读输入寄存器 站1 起始8 数量3",
            "应答 站1 3个寄存器 2008 2009 2010",
            "写多个线圈 站1 起始19 数量10 = 10110011 10",
            "应答 站1 已写入10个线圈 起始19",
            "写多个寄存器 站1 起始1 数量2 = 10 258",
            "应答 站1 已写入2个寄存器 起始1",
            "写单个寄存器 广播 0001 = 7",
        };
        QCOMPARE(rows.size(), words.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const QJsonObject o = QJsonDocument::fromJson(rows[i]).object();
            QCOMPARE(o.value("direction").toString(), i % 2 == 0 ? "request" : "reply");
            QCOMPARE(o.value("words").toString(), words[i]);
            // The broadcast is the last row, index 10. Being even, it is also expected as a
            // request by the direction check.
            QCOMPARE(o.value("broadcast").toBool(), i == 10);
        }
        const QString summary = QString::fromUtf8(cli.readAllStandardError());
        // Six requests and five answers, yet none unanswered: the broadcast counts as a request,
        // but no answer is expected to it.
        QVERIFY2(summary.contains("请求 6，应答 5，异常 0，无应答 0，无法识别的字节 0"),
                 qPrintable(summary));
        QVERIFY2(summary.contains("广播 1"), qPrintable(summary));
        tap.kill();
        tap.waitForFinished();
    }

    // provision over three units in a row: the simulator plays each unit on
    // the same line, started anew with another address; the report is
    // checked row by row.
    void provision() {
        QTemporaryDir dir;
        const QString device = dir.filePath("device");
        const QString line = dir.filePath("line");
        QProcess socat;
        socat.start(QStringLiteral("socat"),
                    {"pty,raw,echo=0,link=" + device, "pty,raw,echo=0,link=" + line});
        QVERIFY(waitFor([&] { return QFile::exists(device) && QFile::exists(line); }, 10000));
        QFile profile(dir.filePath("profile.json"));
        QVERIFY(profile.open(QIODevice::WriteOnly));
        // One baud: a pseudo-terminal would carry any other as well.
        profile.write(R"({"address": 7, "bauds": [9600],
                          "parameters": {"delay": -2.5, "da-min": 800}})");
        // Closed before the program starts, so that the profile is completely written when it is
        // read.
        profile.close();
        const QString report = dir.filePath("report.csv");
        const QString reportJson = dir.filePath("report.json");
        QProcess cli;
        // One run of the program spans all three units. It starts with nothing on the line, so it
        // has to wait for the first unit just as for the later ones.
        cli.start(QStringLiteral(KT5830_CLI),
                  {"provision", profile.fileName(), "--port", line, "--yes", "--units", "3",
                   "--report", report, "--report-json", reportJson});
        QVERIFY(cli.waitForStarted());
        // Counts the finished rows by their line breaks, less one for the header. Until the report
        // exists the answer is 0, so the wait just goes on.
        const auto rows = [&] {
            QFile f(report);
            return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') - 1 : 0;
        };
        QByteArray said;
        // Gathers stderr and counts the prompts so far. One more prompt than finished units means
        // the program is ready for the next one.
        const auto waiting = [&] {
            said += cli.readAllStandardError();
            return said.count("等待设备接入");
        };
        // The last unit already has the address the profile asks for; it too must go through the
        // whole procedure and pass.
        const QList<int> addresses{1, 12, 7};
        for (int unit = 0; unit < 3; ++unit) {
            // The next unit is plugged in once the last one was seen gone.
            QVERIFY2(waitFor([&] { return waiting() == unit + 1; }, 30000), said.constData());
            QProcess sim;
            sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            sim.start(QStringLiteral(KT5830_SIM), {"--device", device, "--wrong-baud", "silent",
                                                   "--address", QString::number(addresses[unit])});
            // The unit is unplugged only after its row is in the report. Ending the simulator
            // earlier would cut off a unit still being written or checked.
            QVERIFY2(waitFor([&] { return rows() == unit + 1; }, 30000), said.constData());
            sim.terminate();
            // The old unit must be gone before the next one comes: the program has to see an empty
            // line first, and two devices on one line would answer over each other.
            sim.waitForFinished(5000);
        }
        QVERIFY(cli.waitForFinished(30000));
        QCOMPARE(cli.exitCode(), 0);
        QFile csv(report);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QByteArray all = csv.readAll();
        QVERIFY(all.startsWith("\xEF\xBB\xBF"));
        const QList<QByteArray> lines = all.mid(3).trimmed().split('\n');
        QCOMPARE(lines.size(), 4);
        // The settings' columns are in alphabetical order, da-min before delay, although the
        // profile names delay first.
        QCOMPARE(lines[0], QByteArray("time,port,adapter_serial,address_before,address_after,"
                                      "baud,da-min_before,da-min_written,da-min_after,"
                                      "delay_before,delay_written,delay_after,verified,result,"
                                      "why"));
        for (int unit = 0; unit < 3; ++unit) {
            const QList<QByteArray> f = lines[unit + 1].split(',');
            QCOMPARE(f.size(), 15);
            QCOMPARE(f[1], line.toUtf8());
            QCOMPARE(f[3].toInt(), addresses[unit]);
            QCOMPARE(f[4].toInt(), 7);
            QCOMPARE(f[5].toInt(), 9600);
            // Before, written and after for da-min, then for delay. The written value stands as in
            // the profile, -2.5, while values read from the device have two decimals, -2.50.
            QCOMPARE(f.mid(6, 6), (QList<QByteArray>{"0", "800", "800", "0.00", "-2.5", "-2.50"}));
            QCOMPARE(f[12], QByteArray("yes"));
            QCOMPARE(f[13], QByteArray("PASS"));
        }
        QFile json(reportJson);
        QVERIFY(json.open(QIODevice::ReadOnly));
        // The report holds one JSON object a line, not an array, so it is parsed line by line.
        const QList<QByteArray> objects = json.readAll().trimmed().split('\n');
        QCOMPARE(objects.size(), 3);
        for (int unit = 0; unit < 3; ++unit) {
            const QJsonObject o = QJsonDocument::fromJson(objects[unit]).object();
            QCOMPARE(o.value("address_before").toInt(), addresses[unit]);
            QCOMPARE(o.value("result").toString(), QStringLiteral("PASS"));
        }
        QCOMPARE(QString::fromUtf8(cli.readAllStandardOutput()).count("PASS"), 3);
        socat.terminate();
        socat.waitForFinished();
    }

    // pymodbus's slave: the same read, poll and verified write; and a slave
    // that answers in another station's name, or too late, is never taken
    // for the station asked (out must match, never must not).
    void pymodbus_data() {
        QTest::addColumn<QString>("slave");
        QTest::addColumn<QString>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("never");
        // The default pattern matches only an output that is empty or a bare line break, so a row
        // without a pattern of its own still has to print something.
        const auto row = [](const char* name, const char* slave, const char* args, int status,
                            const QString& out, const QString& never = QStringLiteral("^$^")) {
            QTest::newRow(name) << QString::fromUtf8(slave) << QString::fromUtf8(args) << status
                                << out << never;
        };
        // clang-format off
        row("answers as station 2", "--answer-from 2", "read --port @ --station 3", 1, "设备地址 3：应答来自站2，不是请求的站3", "温度值");
        // The station in the error is the one that was asked, 3, not the 2 that answered, and no
        // register values may appear beside it.
        row("answers as station 2, json", "--answer-from 2", "read --port @ --station 3 --format json", 1, "\"error\":\"other_station\".*\"station\":3", "registers");
        // Each answer comes after its wait: neither is the other's.
        row("too slow for a station list", "--delay 600", "read --port @ --station 3,250 --turnaround 500 --format json", 1, "\"error\":\"no_answer\".*\"station\":3.*\n.*\"error\":\"no_answer\".*\"station\":250", "registers");
        // clang-format on
        row("read", "", "read --port @ --station 3", 0,
            "设备地址 3 +温度值 23.45 +阀值 1001 +延时值 1002");
        // In this slave register 10 holds 1010 and register 11 holds 1011, so the values
        // themselves prove which registers were read.
        row("read json", "", "read --port @ --station 3 --start 10 --count 2 --format json", 0,
            "\"registers\":\\[1010,1011\\]");
        row("read another station", "", "read --port @ --station 4", 1, "设备无应答");
        // Only the start is held to a byte. Eight registers from 255 run on to 262, and the read
        // must still go out and show 1255 for the first.
        row("read past its registers", "", "read --port @ --station 3 --start 255 --count 8", 0,
            "寄存器 1255 ");
        // Each row gives station 3, start 0 and count 5, then the registers, three empty columns
        // and the first value in hundredths, 2345 as 23.45. The header may come before, since the
        // pattern is not anchored.
        row("poll", "", "poll --port @ --station 3 --interval 50 --count 3 --format csv", 0,
            "([^,\\n]+,[^,\\n]+,3,0,5,2345,1001,1002,1003,9600,,,,23.45,[^\\n]*\\n){3}");
        row("write", "", "write --port @ --yes delay=-2 da-min=750", 0,
            "延时值（0A00）= -2：已写入并核对\\n"
            "DA输出最小值（0A0A）= 750：已写入并核对");
    }
    void pymodbus() {
        // Unlike the listening tests, which are skipped without their helpers, this one fails, so
        // a run lacking them cannot pass as tested.
        if (!HavePymodbus())
            QFAIL("python3-pymodbus or socat is not installed (scripts/install-deps --test)");
        QFETCH(QString, slave);
        QFETCH(QString, args);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, never);
        PymodbusLine line;
        QVERIFY(line.start(3, slave.split(u' ', Qt::SkipEmptyParts)));
        const Run run = RunCli(args.split(u' ', Qt::SkipEmptyParts), line.line());
        QVERIFY2(run.status == status, qPrintable(run.out + run.err));
        QVERIFY2(QRegularExpression(out).match(run.out).hasMatch(), qPrintable(run.out));
        // Checked apart from the first pattern, because an output can hold the expected error and
        // still show values that belong to another station.
        QVERIFY2(!QRegularExpression(never).match(run.out).hasMatch(), qPrintable(run.out));
    }
};

// Needs no display, as the programs run as processes of their own. There is still an application
// object with an event loop, which waitFor and the process signals depend on.
QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
