// SPDX-License-Identifier: GPL-3.0-or-later
// kt5830-cli: the service job of the window from a shell or a script.
#include "cli/Arguments.h"
#include "cli/CliOptions.h"
#include "cli/Output.h"
#include "cli/Runner.h"
#include "cli/Termination.h"

#include "serial/SystemComm.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include <QCoreApplication>

using namespace kt5830;

int main(int argc, char* argv[]) {
#ifdef Q_OS_WIN
    SetConsoleOutputCP(CP_UTF8);
#endif
    // A closed stdout: the results could go nowhere, so nothing is done.
    const bool noOutput = GuardStandardStreams();
    const QStringList args = KeepArguments(argc, argv);
    const CliParse parse = ParseCliArguments(args, KT5830_VERSION);
    switch (parse.action) {
    case CliParse::Help:
    case CliParse::Version:
        PrintOut(parse.text);
        if (OutputError() != 0) {
            PrintErr(OutputFailureText());
            return CliRunner::OutputStatus();
        }
        return CliExit::Done;
    case CliParse::Fail:
        PrintErr(QStringLiteral("kt5830-cli: ") + parse.text);
        return CliExit::Usage;
    case CliParse::Run:
        break;
    }
    if (noOutput) {
        PrintErr(QStringLiteral("kt5830-cli: 标准输出已关闭，结果无法输出；什么也没有做\n"));
        return CliExit::OutputFailed;
    }

#ifdef Q_OS_UNIX
    // Qt's own dispatcher: it wakes itself once for a burst of posted events,
    // where the GLib one writes its eventfd for every one.
    qputenv("QT_NO_GLIB", "1");
#endif
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kt5830-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KT5830_VERSION));
    CliRunner runner(parse.options, MakeSystemComm());
    CatchTerminationSignals([&runner](int signal) { runner.interrupt(signal); });
    OnOutputFailure([&runner] {
        QMetaObject::invokeMethod(&runner, &CliRunner::outputFailed, Qt::QueuedConnection);
    });
    QObject::connect(&runner, &CliRunner::finished, &app,
                     [](int status) { QCoreApplication::exit(status); });
    std::optional<int> status = runner.start();
    if (!status)
        status = QCoreApplication::exec();
    // A run that ended at once still fails when its output did not go out.
    if (OutputError() != 0 && *status == CliExit::Done) {
        PrintErr(OutputFailureText());
        return CliRunner::OutputStatus();
    }
    return *status;
}
