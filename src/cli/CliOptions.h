// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace kt5830 {

// The command line of kt5830-cli, parsed: the subcommand, its options and its
// words. Values keep the user's text: the window's tests judge them later,
// with the window's messages.
struct CliOptions {
    QString command;               // ports, read, ... provision, stats
    QMap<QString, QString> values; // option name (without "--") -> its text
    QStringList flags;             // options without a value that were given
    QStringList words;             // the words after the subcommand that are not options

    bool has(const QString& name) const { return values.contains(name) || flags.contains(name); }
    QString value(const QString& name, const QString& fallback = QString()) const {
        return values.value(name, fallback);
    }
};

struct CliParse {
    enum Action { Run, Help, Version, Fail };
    Action action = Fail;
    CliOptions options;
    QString text; // help, version or the error
};

CliParse ParseCliArguments(const QStringList& arguments, const char* version);

// The subcommands, in the order --help lists them.
QStringList CliCommands();
// The options a subcommand takes ("--port", "-v", ...), for the completion.
QStringList CliCommandOptions(const QString& command);

// The help of the program, or of one subcommand.
QString CliHelp(const QString& command = QString());

// The settings registers the parameter write knows, by row.
struct SettingName {
    int row = 0;      // the parameter write's row: register 0A00 + 2 row
    const char* name; // short ASCII name
};
const QList<SettingName>& SettingNames();
// The row a NAME of `write` stands for (register in hex "0A04", "0x0A04", or
// the short name); nullopt when it names none.
std::optional<int> SettingRowOf(const QString& name);

// "1,3,7", "1-4" or a mix: the station texts in order. A word that is not
// a range is kept as it is, for the window's test to judge.
QStringList StationTexts(const QString& list);
// A list of bauds such as "9600,19200"; nullopt when a word is not one of
// the four the tool offers.
std::optional<QList<int>> BaudList(const QString& list);
// What --port names: a port as the window numbers it, or a device path that
// COM1 of this process stands for. On Windows COMn past the window's 25 is
// the device \\.\COMn, as any path is opened as it is.
struct PortChoice {
    int number = 1;
    QString path;  // empty: the port the number stands for
    QString error; // a usage error's message; empty when the text names a port
};
PortChoice ParsePortOption(const QString& text, bool windows);

// The bauds the tool offers, and the message for another.
bool IsOfferedBaud(int baud);
QString BaudMessage();

} // namespace kt5830
