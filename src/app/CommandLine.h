// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "history/FileSink.h"

#include <QByteArrayList>
#include <QString>
#include <QStringList>

namespace kt5830 {

// What the command line asks of kt5830-tool, decided before Qt starts: its
// own options print and end; Qt's window options go on to QApplication; any
// other word is an error (exit status 2) and no window opens.
struct CommandLine {
    enum Action { Run, Help, Version, Fail, Stats };
    Action action = Run;
    QString text; // the help, the version line, or the error with a hint
    // Run: --log FILE, the traffic log written to FILE as it happens, and
    // --record FILE, the readings recorded to FILE (empty: not asked for).
    FilePath logFile;
    FilePath recordFile;
    // Stats: --stats FILE, the statistics of a saved traffic log printed
    // (--format json: as JSON), no window.
    FilePath statsFile;
    bool json = false;
};

// `args` without the program name; `native`, when given, the same words as
// the system passed them, so a file name keeps its bytes whatever the locale
// made of them.
CommandLine ParseCommandLine(const QStringList& args, const char* version,
                             const QByteArrayList& native = {});

// What each platform says and does in its own way (CommandLineUnix.cpp,
// CommandLineWindows.cpp):

// The help after the tool's own options: Qt's options, the ports, the exit
// status and where to read more.
QString PlatformHelpText();

// The message when no window can open: Qt found no display to show it on
// (on Windows: could not load its platform plugin).
QString NoDisplayText();

// Whether Qt will look for a display: no platform is named (-platform,
// QT_QPA_PLATFORM) and neither DISPLAY nor WAYLAND_DISPLAY is set, on a
// system where windows need one of them. Never on Windows.
bool DisplayMissing(const QStringList& args);

// The help, the version line and the errors, to standard output and standard
// error. A Windows window program has neither unless they were redirected:
// there the texts go to the console of the program that started it
// (cmd.exe, PowerShell) and, with no console, a message box shows the help,
// the version and the errors that end the tool before its window.
void PrintOut(const QString& text);
void PrintError(const QString& text, bool beforeWindow = true);

} // namespace kt5830
