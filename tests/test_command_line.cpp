// SPDX-License-Identifier: GPL-3.0-or-later
// kt5830-tool's command line, run as a user runs it: its options print and
// end, a wrong word ends with status 2 before any window, and a missing
// display is said plainly (status 1), not an abort. The files of --log and
// --record: what cannot take them is refused at once, their names keep their
// bytes, and neither a stalled pipe nor a full file holds up the tool.

#include "support/Pty.h"
#include "support/Wait.h"

#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The tool's environment without a display, its runtime folder given (Qt
// warns when there is none).
QProcessEnvironment ToolEnvironment(const QTemporaryDir& runtime) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    return env;
}

// The names in a folder, as the system spells them.
QByteArrayList NamesIn(const QString& folder) {
    QByteArrayList names;
    if (DIR* dir = ::opendir(QFile::encodeName(folder).constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
                names << QByteArray(entry->d_name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Lines of a traffic log file, each a whole row of nine fields; empty when
// one is not.
QList<QByteArrayList> LogRows(const QByteArray& bytes) {
    if (!bytes.startsWith("\xEF\xBB\xBF") || !bytes.endsWith('\n'))
        return {};
    QList<QByteArrayList> rows;
    for (const QByteArray& line : bytes.sliced(3).chopped(1).split('\n')) {
        // The header lines and the column names come before the rows.
        if (line.startsWith('#') || line.startsWith("时间\t"))
            continue;
        rows << line.split('\t');
        if (rows.last().size() != 9)
            return {};
    }
    return rows;
}

// Bytes nobody asked for, onto the line every few milliseconds: each read of
// them is a row of the log.
struct Chatter {
    Pty& device;
    QTimer timer;
    explicit Chatter(Pty& d) : device(d) {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            device.write(QByteArray(200, '\x55'));
            device.readNow();
        });
        timer.start(5);
    }
};

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void run_data();
    void run();
    void logIntoAPipeNobodyReads();
    void filesRefused_data();
    void filesRefused();
    void fileNamesKeepTheirBytes_data();
    void fileNamesKeepTheirBytes();
    void logIntoAFifoWhoseReaderStalls();
    void logOverTheFileSizeLimit();
};

void TestCommandLine::run_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("display"); // DISPLAY; empty: none at all
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("out"); // what stdout holds
    QTest::addColumn<QStringList>("err"); // what stderr holds
    const QStringList help{"Usage: kt5830-tool [OPTION]...",
                           "-h, --help",
                           "-V, --version",
                           "--log FILE",
                           "--record FILE",
                           "-platform NAME",
                           "-style NAME",
                           "KT5830_COMn=PATH",
                           "QT_QPA_PLATFORM",
                           "Exit status:",
                           "kt5830-tool(1)"};
    const QStringList none;
    const QStringList noWindow{"cannot open the window", "-platform offscreen"};
    // Without a display a tool that went on to Qt would end with status 1:
    // status 2 shows it stopped at the command line.
    QTest::newRow("--help") << QStringList{"--help"} << "" << 0 << help << none;
    QTest::newRow("-h") << QStringList{"-h"} << "" << 0 << help << none;
    QTest::newRow("--version") << QStringList{"--version"} << "" << 0
                               << QStringList{"kt5830-tool " KT5830_VERSION} << none;
    QTest::newRow("-V") << QStringList{"-V"} << "" << 0
                        << QStringList{"kt5830-tool " KT5830_VERSION} << none;
    QTest::newRow("unknown option")
        << QStringList{"--port", "COM2"} << "" << 2 << none
        << QStringList{"unrecognized option '--port'", "kt5830-tool --help"};
    QTest::newRow("stray word") << QStringList{"COM2"} << "" << 2 << none
                                << QStringList{"unexpected argument 'COM2'"};
    QTest::newRow("Qt's option without its value")
        << QStringList{"-platform"} << "" << 2 << none
        << QStringList{"option '-platform' needs a value"};
    QTest::newRow("Qt's options pass, the wrong one is named")
        << QStringList{"-style", "fusion", "--reverse", "-x"} << "" << 2 << none
        << QStringList{"unrecognized option '-x'"};
    QTest::newRow("--log without its file") << QStringList{"--log"} << "" << 2 << none
                                            << QStringList{"option '--log' needs a file name"};
    QTest::newRow("--log with an empty file name")
        << QStringList{"--log", ""} << "" << 2 << none
        << QStringList{"option '--log' needs a file name"};
    QTest::newRow("--record= without its file")
        << QStringList{"--record="} << "" << 2 << none
        << QStringList{"option '--record' needs a file name"};
    QTest::newRow("--log that cannot be written")
        << QStringList{"-platform", "offscreen", "--log", "/nonexistent-dir/traffic.log"} << "" << 2
        << none << QStringList{"/nonexistent-dir/traffic.log"};
    QTest::newRow("--record that cannot be written")
        << QStringList{"-platform", "offscreen", "--record=/nonexistent-dir/readings.csv"} << ""
        << 2 << none << QStringList{"/nonexistent-dir/readings.csv"};
    QTest::newRow("no display") << QStringList{} << "" << 1 << none << noWindow;
    QTest::newRow("Qt's options, no display")
        << QStringList{"-style=fusion", "-qwindowgeometry", "500x400+0+0"} << "" << 1 << none
        << noWindow;
    QTest::newRow("display that does not answer")
        << QStringList{} << ":97" << 1 << none << (noWindow + QStringList{":97"});
}

void TestCommandLine::run() {
    QFETCH(QStringList, args);
    QFETCH(QString, display);
    QFETCH(int, status);
    QFETCH(QStringList, out);
    QFETCH(QStringList, err);
    if (!display.isEmpty() && QFileInfo::exists("/tmp/.X11-unix/X" + display.mid(1)))
        QSKIP("an X server answers on that display");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(KT5830_TOOL), args);
    QVERIFY(tool.waitForFinished(30000));
    const QString stdoutText = QString::fromLocal8Bit(tool.readAllStandardOutput());
    const QString stderrText = QString::fromLocal8Bit(tool.readAllStandardError());
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QVERIFY2(tool.exitCode() == status, qPrintable(stderrText));
    for (const QString& text : out)
        QVERIFY2(stdoutText.contains(text), qPrintable(text + " not in:\n" + stdoutText));
    for (const QString& text : err)
        QVERIFY2(stderrText.contains(text), qPrintable(text + " not in:\n" + stderrText));
    if (out.isEmpty())
        QCOMPARE(stdoutText, QString());
    if (err.isEmpty())
        QCOMPARE(stderrText, QString());
}

// `--log /dev/stdout | head -c 10`: once the reader is gone a write fails
// with an error the tool reports; it must not end the tool by SIGPIPE, which
// would leave the port locked and its settings changed.
void TestCommandLine::logIntoAPipeNobodyReads() {
    int pipeFds[2];
    QVERIFY(::pipe(pipeFds) == 0);
    ::close(pipeFds[0]);
    const int writeEnd = pipeFds[1];
    QProcess tool;
    tool.setChildProcessModifier([writeEnd] {
        ::signal(SIGPIPE, SIG_DFL); // as a shell starts it
        ::dup2(writeEnd, STDOUT_FILENO);
    });
    tool.start(QStringLiteral(KT5830_TOOL), {"-platform", "offscreen", "--log", "/dev/stdout"});
    const bool finished = tool.waitForFinished(30000);
    ::close(writeEnd);
    if (!finished) {
        tool.kill();
        QFAIL("the tool went on with a log it cannot write");
    }
    const QString stderrText = QString::fromLocal8Bit(tool.readAllStandardError());
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QVERIFY2(tool.exitCode() == 2, qPrintable(stderrText));
    QVERIFY2(stderrText.contains(QStringLiteral("/dev/stdout")), qPrintable(stderrText));
}

// What cannot take the log or the readings ends the tool at once, status 2,
// with the reason in one line and nothing else on standard error.
void TestCommandLine::filesRefused_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("reason");
    for (const char* option : {"--log", "--record"}) {
        const auto row = [option](const char* what, const char* target, const char* reason) {
            QTest::addRow("%s %s", option, what) << option << target << QString::fromUtf8(reason);
        };
        row("a FIFO nobody reads", "fifo", "它是一个命名管道（FIFO），没有程序在读它");
        row("a socket", "socket", "它是一个套接字（socket），不能写入文件");
        row("a folder", "folder", "它是一个文件夹");
        row("/dev/full", "/dev/full", "磁盘已满");
    }
}

void TestCommandLine::filesRefused() {
    QFETCH(QString, option);
    QFETCH(QString, target);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QString path = target;
    if (target == u"fifo") {
        path = dir.filePath(QStringLiteral("fifo"));
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    } else if (target == u"socket") {
        path = dir.filePath(QStringLiteral("socket"));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        ::close(fd);
    } else if (target == u"folder") {
        path = dir.path();
    } else if (!QFileInfo::exists(path)) {
        QSKIP("no such device here");
    }
    QProcess tool;
    tool.setProcessEnvironment(ToolEnvironment(dir));
    tool.start(QStringLiteral(KT5830_TOOL), {"-platform", "offscreen", option, path});
    QVERIFY(tool.waitForFinished(10000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 2);
    QCOMPARE(QString::fromUtf8(tool.readAllStandardError()),
             QStringLiteral("kt5830-tool: 无法写入文件 %1：%2\n").arg(path, reason));
}

// A name with a byte that is no UTF-8 (é in ISO-8859-1) is the name the
// files get, whatever the locale.
void TestCommandLine::fileNamesKeepTheirBytes_data() {
    QTest::addColumn<QString>("locale");
    QTest::newRow("C") << "C";
    QTest::newRow("C.UTF-8") << "C.UTF-8";
    QTest::newRow("en_US.ISO-8859-1") << "en_US.ISO-8859-1";
}

void TestCommandLine::fileNamesKeepTheirBytes() {
    QFETCH(QString, locale);
    QTemporaryDir dir;
    QProcessEnvironment env = ToolEnvironment(dir);
    if (locale == u"en_US.ISO-8859-1") {
        // Made for the test where the system has none.
        const QString locales = dir.filePath(QStringLiteral("locales"));
        QDir().mkpath(locales);
        QProcess make;
        make.start(QStringLiteral("localedef"),
                   {"-i", "en_US", "-f", "ISO-8859-1", locales + QStringLiteral("/") + locale});
        if (!make.waitForFinished(60000) || make.exitCode() != 0)
            QSKIP("no en_US.ISO-8859-1 locale can be made here");
        env.insert(QStringLiteral("LOCPATH"), locales);
    }
    env.insert(QStringLiteral("LC_ALL"), locale);
    const QString files = dir.filePath(QStringLiteral("files"));
    QVERIFY(QDir().mkpath(files));
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.setWorkingDirectory(files);
    // The shell hands the bytes over as they are; QProcess would encode them.
    tool.start(QStringLiteral("/bin/sh"),
               {"-c",
                "exec \"$0\" -platform offscreen --log \"$(printf 'caf\\351.log')\" "
                "--record=\"$(printf 'r\\351sultats.csv')\"",
                QStringLiteral(KT5830_TOOL)});
    QVERIFY(tool.waitForStarted());
    auto stop = qScopeGuard([&] {
        tool.kill();
        tool.waitForFinished();
    });
    const QByteArrayList expected{"caf\xE9.log", "r\xE9sultats.csv"};
    // QTemporaryDir would look for them under names of its own making.
    auto removeFiles = qScopeGuard([&] {
        for (const QByteArray& name : NamesIn(files))
            ::unlink((QFile::encodeName(files) + '/' + name).constData());
    });
    QVERIFY2(waitFor([&] { return NamesIn(files) == expected; }, 10000),
             NamesIn(files).join(" | ").toHex(' ').constData());
    tool.terminate();
    QVERIFY(tool.waitForFinished(10000));
    QCOMPARE(tool.exitCode(), 0);
    QCOMPARE(NamesIn(files), expected);
}

// `--log FIFO` with a reader that stops reading: the tool goes on, says once
// that rows are dropped and, when the reader reads again, how many; every
// row the reader gets is whole; SIGTERM still ends it at once.
void TestCommandLine::logIntoAFifoWhoseReaderStalls() {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    auto closeReader = qScopeGuard([&] { ::close(reader); });
    ::fcntl(reader, F_SETPIPE_SZ, 4096);
    Pty device;
    QProcessEnvironment env = ToolEnvironment(dir);
    env.insert(QStringLiteral("KT5830_COM1"), device.path());
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(KT5830_TOOL), {"-platform", "offscreen", "--log", fifo});
    QVERIFY(tool.waitForStarted());
    auto stop = qScopeGuard([&] {
        tool.kill();
        tool.waitForFinished();
    });
    QString said;
    const auto hear = [&](const QString& text) {
        return waitFor(
            [&] {
                said += QString::fromUtf8(tool.readAllStandardError());
                return said.contains(text);
            },
            20000);
    };
    Chatter chatter(device);
    QVERIFY2(hear(QStringLiteral("kt5830-tool: %1 的读取方跟不上：从本次第").arg(fifo)),
             qPrintable(said));

    QByteArray got;
    char buf[65536];
    QVERIFY2(waitFor(
                 [&] {
                     ssize_t n;
                     while ((n = ::read(reader, buf, sizeof buf)) > 0)
                         got.append(buf, n);
                     said += QString::fromUtf8(tool.readAllStandardError());
                     return said.contains(QStringLiteral("的读取方又跟上了：其间丢弃了"));
                 },
                 20000),
             qPrintable(said));
    QCOMPARE(said.count(QStringLiteral("跟不上")), 1);
    chatter.timer.stop();
    tool.terminate();
    QVERIFY(tool.waitForFinished(10000));
    QCOMPARE(tool.exitCode(), 0);
    ssize_t n;
    while ((n = ::read(reader, buf, sizeof buf)) > 0)
        got.append(buf, n);
    QVERIFY(got.size() > 4096);
    QVERIFY(!LogRows(got).isEmpty());
}

// `ulimit -f`, and the log outgrows it: the tool says why and where the
// file stopped, the file ends at a whole row, and the tool goes on.
void TestCommandLine::logOverTheFileSizeLimit() {
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("traffic.log"));
    Pty device;
    QProcessEnvironment env = ToolEnvironment(dir);
    env.insert(QStringLiteral("KT5830_COM1"), device.path());
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.setChildProcessModifier([] {
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 5000;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    tool.start(QStringLiteral(KT5830_TOOL), {"-platform", "offscreen", "--log", log});
    QVERIFY(tool.waitForStarted());
    auto stop = qScopeGuard([&] {
        tool.kill();
        tool.waitForFinished();
    });
    Chatter chatter(device);
    QString said;
    QVERIFY2(waitFor(
                 [&] {
                     said += QString::fromUtf8(tool.readAllStandardError());
                     return said.contains(u'\n');
                 },
                 20000),
             qPrintable(said));
    QVERIFY2(said.startsWith(
                 QStringLiteral("kt5830-tool: 写入文件 %1 失败：文件太大（超过了允许的文件大小）。"
                                "文件停在本次写入的第")
                     .arg(log)),
             qPrintable(said));
    QVERIFY2(
        said.contains(QStringLiteral("，最后一行完整，之后的行不再写入。; the traffic log is no "
                                     "longer written\n")),
        qPrintable(said));
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.size() <= 5000);
    QVERIFY(!LogRows(bytes).isEmpty());
    // Still there: the next signal ends it as closing the window would, its
    // event loop handling it after the failure.
    QCOMPARE(tool.state(), QProcess::Running);
    chatter.timer.stop();
    tool.terminate();
    QVERIFY(tool.waitForFinished(10000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 0);
    QCOMPARE(file.readAll(), QByteArray());
    QCOMPARE(QFileInfo(log).size(), bytes.size());
}

QTEST_MAIN(TestCommandLine)
#include "test_command_line.moc"
