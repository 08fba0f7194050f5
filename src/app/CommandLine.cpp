// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CommandLine.h"

#include <QLatin1StringView>
#include <utility>

namespace kt5830 {

namespace {

// Qt's own window options (QGuiApplication's and QApplication's), which the
// tool passes on; the first take a value, as the next word or after '='.
const char* const QtValueOptions[] = {
    "platform",
    "platformpluginpath",
    "platformtheme",
    "plugin",
    "qwindowgeometry",
    "qwindowicon",
    "qwindowtitle",
    "style",
    "stylesheet",
    "display",
    "geometry",
    "session",
    "name",
    "title",
    "qmljsdebugger",
};
// These stand alone: ParseCommandLine accepts one only without '=', so "-sync=1" ends as an
// unrecognized option.
const char* const QtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// Whole names are compared, case included, so the caller strips the dashes and any "=value" first.
// An empty name matches no entry.
bool oneOf(const QString& name, const auto& names) {
    for (const char* n : names) {
        if (name == QLatin1StringView(n))
            return true;
    }
    return false;
}

// The tool's own options; the platform's part (Qt's options, the ports, the
// exit status, where to read more) follows them.
QString helpText() {
    const QString own = QStringLiteral(
        "Usage: kt5830-tool [OPTION]...\n"
        "Opens the KT5830 service window: a MODBUS RTU master that reads and shows the\n"
        "registers of a KT5830 light-circuit controller on a serial line.\n"
        "\n"
        "Options:\n"
        "  -h, --help           show this help and exit\n"
        "  -V, --version        show the version and exit\n"
        "  --log FILE           write the traffic log (通信记录) to FILE as it happens,\n"
        "                       one row a line; rows are appended to what FILE holds\n"
        "  --record FILE        record every whole answer to a register read to FILE\n"
        "                       as a CSV row (time, station, registers, the values\n"
        "                       shown), pushed to the disk row by row; appended too\n"
        "  --stats FILE         print the statistics of a traffic log saved by the tool\n"
        "                       (text or CSV) and exit; with --format json as JSON\n"
        "\n");
    return own + PlatformHelpText();
}

// An answer that ends the tool: the help, the version or an error.
CommandLine Ending(CommandLine::Action action, const QString& text) {
    // Starts from a fresh CommandLine, so file names collected from earlier words are dropped once
    // the parse ends this way.
    CommandLine line;
    line.action = action;
    line.text = text;
    return line;
}

} // namespace

// One pass from left to right. The first word that asks for help or the version, or that is wrong,
// returns at once and later words are not looked at: "--help --bogus" shows the help, "--bogus
// --help" is an error.
CommandLine ParseCommandLine(const QStringList& args, const char* version,
                             const QByteArrayList& native) {
    // Word i from `from` on (the options are ASCII, so as many bytes as characters).
    const auto fileAt = [&](qsizetype i, qsizetype from) {
        // The two lists are matched by index, which holds only when they are equally long;
        // otherwise, as with the default empty list, the decoded word is used.
        if (native.size() == args.size())
            return FilePath::fromNative(native[i].sliced(from));
        // For "--record=a.csv", `from` is 9, the eight characters of the option and the '='; for a
        // name in a word of its own it is 0.
        return FilePath(args[i].sliced(from));
    };
    CommandLine run;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // The tool's own options with a value: --log FILE, --record=FILE.
        bool takesFile = false;
        // `arg` stays bound to the option's word when ++i moves on to the file name, so the
        // remaining rounds still compare the option and not the name.
        for (const auto& [option, file] :
             {std::pair{QLatin1StringView("--log"), &run.logFile},
              std::pair{QLatin1StringView("--record"), &run.recordFile},
              std::pair{QLatin1StringView("--stats"), &run.statsFile}}) {
            // The next word is taken whatever it looks like: "--log --help" logs to a file named
            // "--help". An empty word does not count as a name and falls to the error below.
            if (arg == option && i + 1 < args.size() && !args[i + 1].isEmpty()) {
                *file = fileAt(++i, 0);
                takesFile = true;
            } else if (arg.startsWith(option + QLatin1Char('=')) &&
                       arg.size() > option.size() + 1) {
                *file = fileAt(i, option.size() + 1);
                takesFile = true;
            } else if (arg == option || arg == option + QLatin1Char('=')) {
                // Reached by an option that is the last word, by one followed by an empty word,
                // and by "--log=" with nothing after it.
                return Ending(CommandLine::Fail,
                              QStringLiteral("kt5830-tool: option '%1' needs a file name\n"
                                             "Try 'kt5830-tool --help' for more information.\n")
                                  .arg(option));
            }
        }
        // An option given twice is no error; the later file name replaces the earlier one.
        if (takesFile)
            continue;
        if (arg == QLatin1StringView("--format") ||
            arg.startsWith(QLatin1StringView("--format="))) {
            // section() keeps everything after the first '=', so "--format=json=x" yields "json=x"
            // and is refused. With no word left the value is a null string, which fails the same
            // test.
            const QString value = arg.contains(QLatin1Char('=')) ? arg.section(QLatin1Char('='), 1)
                                  : i + 1 < args.size()          ? args[++i]
                                                                 : QString();
            if (value != QLatin1StringView("json") && value != QLatin1StringView("text"))
                return Ending(CommandLine::Fail,
                              QStringLiteral("kt5830-tool: --format takes json or text\n"
                                             "Try 'kt5830-tool --help' for more information.\n"));
            run.json = value == QLatin1StringView("json");
            continue;
        }
        if (arg == QLatin1StringView("-h") || arg == QLatin1StringView("--help"))
            return Ending(CommandLine::Help, helpText());
        if (arg == QLatin1StringView("-V") || arg == QLatin1StringView("--version"))
            return Ending(CommandLine::Version,
                          QStringLiteral("kt5830-tool %1\n").arg(QLatin1StringView(version)));
        // One or two dashes lead to the same name: "-style" and "--style=fusion" both become
        // "style". A word without a dash is cleared, so it matches no Qt option and ends as an
        // unexpected argument.
        QString name = arg;
        if (name.startsWith(QLatin1StringView("--")))
            name.remove(0, 2);
        else if (name.startsWith(QLatin1Char('-')))
            name.remove(0, 1);
        else
            name.clear();
        const qsizetype equals = name.indexOf(QLatin1Char('='));
        const bool valueGiven = equals >= 0;
        if (valueGiven)
            name.truncate(equals);
        if (oneOf(name, QtValueOptions)) {
            if (valueGiven)
                continue;
            // The value is stepped over unread, or "fusion" in "-style fusion" would be judged as
            // a word of its own and refused.
            if (i + 1 < args.size()) {
                ++i;
                continue;
            }
            return Ending(CommandLine::Fail,
                          QStringLiteral("kt5830-tool: option '%1' needs a value\n"
                                         "Try 'kt5830-tool --help' for more information.\n")
                              .arg(arg));
        }
        if (!valueGiven && oneOf(name, QtFlagOptions))
            continue;
        const QString what = arg.startsWith(QLatin1Char('-'))
                                 ? QStringLiteral("unrecognized option '%1'").arg(arg)
                                 : QStringLiteral("unexpected argument '%1'").arg(arg);
        // `what` already holds the user's word and goes in last, so a "%1" typed by the user is
        // printed as typed.
        return Ending(
            CommandLine::Fail,
            QStringLiteral("kt5830-tool: %1\nTry 'kt5830-tool --help' for more information.\n")
                .arg(what));
    }
    // Decided only after the last word, so --format may stand before or after --stats, and a wrong
    // word anywhere still ends in Fail.
    if (!run.statsFile.isEmpty())
        run.action = CommandLine::Stats;
    return run;
}

} // namespace kt5830
