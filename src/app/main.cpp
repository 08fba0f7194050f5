// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/MainWindow.h"
#include "app/WindowHistory.h"
#include "app/tools/DeviceTools.h"

#include "history/TrafficImport.h"

#include <QApplication>
#include <cstdlib>

using namespace kt5830;

namespace {

QtMessageHandler qtHandler = nullptr;

// While QApplication starts: a fatal message there means no window system
// could be reached. Qt would abort (a core dump, "reinstalling may fix this");
// the tool says what is missing and ends with status 1. Qt's warnings before
// it (which display it tried) are printed as Qt prints them.
void startupHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        qtHandler(type, context, message);
        return;
    }
    PrintError(NoDisplayText());
    std::_Exit(1);
}

// --stats FILE: a saved log's statistics on stdout; status 1 when it is
// no saved log (why on stderr).
int PrintStatistics(const CommandLine& line) {
    QString report;
    const SavedLogRead read = SavedLogFileReport(line.statsFile.shown, line.json, report);
    if (!read.error.isEmpty()) {
        PrintError(QStringLiteral("kt5830-tool: %1\n").arg(read.error));
        return 2; // a wrong argument, as the help says: 1 is for no display
    }
    PrintOut(report);
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QStringList args;
    QByteArrayList native;
    for (int i = 1; i < argc; ++i) {
        native << QByteArray(argv[i]);
        args << QString::fromLocal8Bit(argv[i]);
    }
    const CommandLine line = ParseCommandLine(args, KT5830_VERSION, native);
    switch (line.action) {
    case CommandLine::Help:
    case CommandLine::Version:
        PrintOut(line.text);
        return 0;
    case CommandLine::Fail:
        PrintError(line.text);
        return 2;
    case CommandLine::Stats:
        return PrintStatistics(line);
    case CommandLine::Run:
        break;
    }
    if (DisplayMissing(args)) {
        PrintError(NoDisplayText());
        return 1;
    }

    PrepareEventLoop();
    qtHandler = qInstallMessageHandler(startupHandler);
    QApplication app(argc, argv);
    qInstallMessageHandler(qtHandler);
    PrepareApplication(KT5830_VERSION);
    QuitOnTerminationSignals();
    frmMain window;
    // Recording from before start-up opens the port.
    auto* history = AttachHistory(window);
    AttachTools(window, *history);
    if (!line.logFile.isEmpty() && !history->startLogFile(line.logFile)) {
        PrintError(QStringLiteral("kt5830-tool: %1\n").arg(history->logFileError()));
        return 2;
    }
    if (!line.recordFile.isEmpty() && !history->startRecording(line.recordFile)) {
        PrintError(QStringLiteral("kt5830-tool: %1\n").arg(history->recordingError()));
        return 2;
    }
    // A file that stops taking rows later is told once; the tool goes on.
    QObject::connect(history, &LineHistory::logFileFailed, [](const QString& error) {
        PrintError(
            QStringLiteral("kt5830-tool: %1; the traffic log is no longer written\n").arg(error),
            false);
    });
    QObject::connect(history, &LineHistory::recordingFailed, [](const QString& error) {
        PrintError(QStringLiteral("kt5830-tool: %1; recording stopped\n").arg(error), false);
    });
    for (const auto notice : {&LineHistory::logFileNotice, &LineHistory::recordingNotice})
        QObject::connect(history, notice, [](const QString& text) {
            PrintError(QStringLiteral("kt5830-tool: %1\n").arg(text), false);
        });
    window.Form_Load();
    // A signal while a box of the start-up was open ended only that box.
    if (TerminationRequested())
        return 0;
    ShowCentred(window);
    return app.exec();
}
