// kt5830-tool's command line, run as a user runs it: its options print and
// end, a wrong word ends with status 2 before any window, and a missing
// display is said plainly (status 1), not an abort.

#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <unistd.h>

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void run_data();
    void run();
    void logIntoAPipeNobodyReads();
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

QTEST_MAIN(TestCommandLine)
#include "test_command_line.moc"
