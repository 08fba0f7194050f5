// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CliOptions.h"

#include "session/VerifiedWrite.h"

#include <QRegularExpression>

namespace kt5830 {

namespace {

// Describes the commands of the command-line program in one table and derives the parser, the help
// and the name lists from it. ParseCliArguments() finds the command, checks each option against
// that command's own list and sorts the input into words, flags and values, or returns a help,
// version or failure result with its text. Apart from the output format, option values are stored
// unchecked. The functions at the end turn such texts into setting rows, stations, ports and
// bauds.
struct CliOption {
    const char* name;  // without "--"
    char shortName;    // 0: none
    const char* value; // the value's name in the help; nullptr: a flag
    const char* help;
};

// An option is accepted by a command only if it stands in that command's list, so adding one here
// changes both the parser and the help.
struct CommandSpec {
    const char* name;
    const char* words; // after the options in the usage line
    const char* summary;
    QList<CliOption> options;
};

// These entries are shared by several commands. The defaults named in the help are plain text: the
// parser stores nothing for an option that was not given, so whoever reads the value must supply
// the same default.
const CliOption Port{"port", 0, "PORT",
                     "COMn as the window numbers it (default COM1), or a device path"};
const CliOption Baud{"baud", 0, "B", "2400, 4800, 9600 or 19200 (default 9600)"};
const CliOption Format{"format", 0, "F", "text (default), csv or json (one object a line)"};
const CliOption Verbose{"verbose", 'v', nullptr, "print every frame in hex on stderr"};
const CliOption Turnaround{"turnaround", 0, "MS",
                           "the device's turnaround added to each wait (default 100)"};
const CliOption Yes{"yes", 'y', nullptr, "write without asking for confirmation"};
const CliOption Help{"help", 'h', nullptr, "show this help and exit"};
const CliOption Station{"station", 0, "LIST",
                        "device address, or a list such as 1,3,7 or 1-4 (default 1)"};
const CliOption Start{"start", 0, "R", "first register (default 0)"};
const CliOption Function{"function", 0, "F", "function code (default 3)"};

// The table is built on the first call and lives until the program ends, so the pointers
// FindCommand() returns into it stay valid.
const QList<CommandSpec>& Commands() {
    static const QList<CommandSpec> commands{
        {"ports", "", "list the serial ports as the window numbers them", {Format, Help}},
        {"read",
         "",
         "one register query",
         {Port,
          Baud,
          Station,
          Start,
          {"count", 0, "N", "number of registers, up to 8 (default 5)"},
          {"registers", 0, "N", "the same as --count"},
          Function,
          Format,
          Verbose,
          Turnaround,
          Help}},
        {"poll",
         "",
         "the same query at every interval",
         {Port,
          Baud,
          Station,
          Start,
          {"registers", 0, "N", "number of registers (default 5)"},
          Function,
          {"interval", 0, "MS", "time between queries, 50 to 60000 (default 1000)"},
          {"count", 0, "N", "stop after N answers"},
          {"duration", 0, "S", "stop after S seconds"},
          Format,
          Verbose,
          Turnaround,
          Help}},
        {"listen",
         "",
         "show the frames another master exchanges on the line, sending nothing",
         {Port, Baud, {"duration", 0, "S", "stop after S seconds"}, Format, Verbose, Help}},
        {"find",
         "",
         "find the controller: the read-address request at each baud",
         {Port,
          Baud,
          {"bauds", 0, "LIST", "the bauds to try (default 9600,19200,4800,2400)"},
          {"stations", 0, "LIST", "also query these stations where station 250 is silent"},
          {"all-bauds", 0, nullptr, "go on with the other bauds once one answered"},
          Format,
          Verbose,
          Turnaround,
          Help}},
        {"write",
         "NAME=VALUE...",
         "the parameter write, each register verified",
         {Port,
          Baud,
          {"station", 0, "N", "write at the device's own address (1 to 247) instead of 250"},
          Yes,
          Format,
          Verbose,
          Turnaround,
          Help}},
        {"set-address",
         "",
         "the address change, verified by the read-address request",
         {Port,
          Baud,
          {"from", 0, "OLD", "the device's address now"},
          {"to", 0, "NEW", "the address to give it (1 to 250)"},
          Yes,
          Format,
          Verbose,
          Turnaround,
          Help}},
        {"provision",
         "PROFILE",
         "the production-line loop over units, one after another",
         {Port,
          {"report", 0, "FILE", "append one CSV row a unit to FILE"},
          {"report-json", 0, "FILE", "append one JSON object a unit to FILE"},
          {"units", 0, "N", "stop after N units"},
          Yes,
          Verbose,
          Turnaround,
          Help}},
        {"stats",
         "FILE",
         "the bus statistics of a traffic log the tool saved, with no line",
         {{"format", 0, "F", "text (default) or json"}, Help}},
    };
    return commands;
}

// The name must match exactly, case included. An unknown or empty name gives a null pointer, which
// the callers test.
const CommandSpec* FindCommand(const QString& name) {
    for (const CommandSpec& c : Commands()) {
        if (name == QLatin1String(c.name))
            return &c;
    }
    return nullptr;
}

// Gives "-v, --verbose" for a flag with a short name and "--baud B" for an option that takes a
// value.
QString OptionLabel(const CliOption& o) {
    QString label = o.shortName ? QStringLiteral("-%1, ").arg(QLatin1Char(o.shortName)) : QString();
    label += QStringLiteral("--") + QLatin1String(o.name);
    if (o.value)
        label += QLatin1Char(' ') + QLatin1String(o.value);
    return label;
}

// Each parse error goes through here, so each one ends with the pointer to the help.
CliParse Failed(const QString& text) {
    CliParse p;
    p.action = CliParse::Fail;
    p.text = text + QStringLiteral("\n请用 kt5830-cli --help 查看用法\n");
    return p;
}

} // namespace

QStringList CliCommands() {
    QStringList names;
    for (const CommandSpec& c : Commands())
        names << QLatin1String(c.name);
    return names;
}

// Lists the long names, each followed by its short one if it has any: "ports" gives --format,
// --help, -h. An unknown command gives an empty list.
QStringList CliCommandOptions(const QString& command) {
    QStringList names;
    if (const CommandSpec* c = FindCommand(command)) {
        for (const CliOption& o : c->options) {
            names << QStringLiteral("--") + QLatin1String(o.name);
            if (o.shortName)
                names << QStringLiteral("-%1").arg(QLatin1Char(o.shortName));
        }
    }
    return names;
}

// With a known command this is that command's help; an empty or unknown name falls through to the
// general text.
QString CliHelp(const QString& command) {
    QString text;
    if (const CommandSpec* c = FindCommand(command)) {
        // The space before the words is part of the argument, so a command without words leaves no
        // trailing blank in the usage line.
        text += QStringLiteral("Usage: kt5830-cli %1 [OPTION]...%2\n%3\n\nOptions:\n")
                    .arg(QLatin1String(c->name))
                    .arg(*c->words ? QStringLiteral(" ") + QLatin1String(c->words) : QString())
                    .arg(QLatin1String(c->summary));
        // The negative width pads on the right to 22 characters, which lines up the help column.
        for (const CliOption& o : c->options)
            text += QStringLiteral("  %1%2\n").arg(OptionLabel(o), -22).arg(QLatin1String(o.help));
        if (command == QLatin1String("write")) {
            text += QStringLiteral("\nNAME is the register in hex or its short name:\n");
            // The registers are two apart from 0A00, so row 2 is listed as 0A04. SettingRowOf()
            // does the reverse and has to keep the same spacing.
            for (const SettingName& s : SettingNames())
                text += QStringLiteral("  %1  %2  %3\n")
                            .arg(QStringLiteral("%1")
                                     .arg(0x0A00 + 2 * s.row, 4, 16, QLatin1Char('0'))
                                     .toUpper())
                            .arg(QLatin1String(s.name), -14)
                            .arg(SettingRows()[static_cast<std::size_t>(s.row)].caption +
                                 QStringLiteral("，") +
                                 SettingRows()[static_cast<std::size_t>(s.row)].limits);
            text += QStringLiteral("Each write must be echoed as sent, then reads back the value "
                                   "written.\n");
        }
        if (command == QLatin1String("provision"))
            text += QStringLiteral(
                "\nPROFILE is a JSON file such as\n"
                "  {\"address\": 7, \"bauds\": [9600, 19200], \"parameters\": {\"delay\": 3}}\n");
        // "stats" reads a file and opens no port, so its exit codes are described separately from
        // those of the other commands.
        if (command == QLatin1String("stats"))
            text += QStringLiteral("\nFILE is a traffic log kt5830-tool saved, as text or CSV.\n"
                                   "\nExit status: 0 printed, 2 a usage error or a file that "
                                   "cannot be read or is\nnot such a log.\n");
        else
            text +=
                QStringLiteral("\nExit status: 0 done and verified (or written to a device that "
                               "refuses to read\nits settings back), 1 no answer, an "
                               "exception, a bad CRC, a failed or unchecked\nverification, 2 a "
                               "usage error or a value refused, 3 the port cannot be\nopened "
                               "or went away (provision waits for it instead), 130 after "
                               "Ctrl+C.\n");
        return text;
    }
    text = QStringLiteral("Usage: kt5830-cli COMMAND [OPTION]...\n"
                          "The KT5830 service job from a shell: find, read, poll, write and "
                          "provision\ncontrollers on a MODBUS RTU line.\n\nCommands:\n");
    for (const CommandSpec& c : Commands())
        text += QStringLiteral("  %1%2\n")
                    .arg(QLatin1String(c.name), -13)
                    .arg(QLatin1String(c.summary));
    text += QStringLiteral(
        "\nOptions:\n"
        "  -h, --help           show this help (or a command's: COMMAND --help) and exit\n"
        "  -V, --version        show the version and exit\n"
        "\nEnvironment:\n"
        "  KT5830_COMn=PATH     COMn (n 1 to 25) opens PATH\n"
        "\nExit status: 0 done, 1 the device failed or a verification failed, 2 a usage\n"
        "error, 3 the port cannot be opened or went away, 130 after Ctrl+C.\n"
        "See kt5830-cli(1).\n");
    return text;
}

// Takes the arguments without the program name. The first must be the command or a request for
// help or the version; options and words may then come in any order.
CliParse ParseCliArguments(const QStringList& arguments, const char* version) {
    CliParse parse;
    if (arguments.isEmpty())
        return Failed(QStringLiteral("请指定一个命令：%1").arg(CliCommands().join(u'、')));
    const QString first = arguments.first();
    if (first == QLatin1String("-h") || first == QLatin1String("--help") ||
        first == QLatin1String("help")) {
        // value(1) is empty when nothing follows, so "help" alone gives the general text and "help
        // read" the text for read.
        parse.action = CliParse::Help;
        parse.text = CliHelp(arguments.value(1));
        return parse;
    }
    if (first == QLatin1String("-V") || first == QLatin1String("--version")) {
        parse.action = CliParse::Version;
        parse.text = QStringLiteral("kt5830-cli %1\n").arg(QLatin1String(version));
        return parse;
    }
    const CommandSpec* command = FindCommand(first);
    if (!command)
        return Failed(QStringLiteral("没有这个命令：%1").arg(first));
    parse.options.command = first;

    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // Everything after a bare "--" is a word, even if it begins with a dash.
        if (a == QLatin1String("--")) {
            parse.options.words += arguments.mid(i + 1);
            break;
        }
        // A lone "-" and anything like "-5" or "-.5" count as words, so a negative number is not
        // mistaken for a short option.
        if (!a.startsWith(u'-') || a.size() == 1 ||
            (a.size() > 1 && (a[1].isDigit() || a[1] == u'.'))) {
            parse.options.words << a;
            continue;
        }
        QString name;
        std::optional<QString> inlineValue;
        if (a.startsWith(QLatin1String("--"))) {
            name = a.mid(2);
            // The split is at the first equals sign, so "--report=a=b" has the name report and the
            // value a=b. An empty value after the sign still counts as given.
            if (const qsizetype eq = name.indexOf(u'='); eq >= 0) {
                inlineValue = name.mid(eq + 1);
                name.truncate(eq);
            }
        } else {
            // Short options cannot be joined or carry a value: "-vy" is refused and has to be
            // written "-v -y".
            if (a.size() != 2)
                return Failed(QStringLiteral("不认识的选项：%1").arg(a));
            // The short form is turned into the long name, so that flags and values are stored
            // under one name whichever form was typed.
            for (const CliOption& o : command->options) {
                if (o.shortName == a[1].toLatin1())
                    name = QLatin1String(o.name);
            }
            if (name.isEmpty())
                return Failed(QStringLiteral("不认识的选项：%1").arg(a));
        }
        const CliOption* option = nullptr;
        for (const CliOption& o : command->options) {
            if (name == QLatin1String(o.name))
                option = &o;
        }
        if (!option)
            return Failed(QStringLiteral("%1 命令没有这个选项：%2").arg(first, a));
        // Help wins as soon as it is reached: what follows is not looked at, but an error before
        // it has already been returned.
        if (name == QLatin1String("help")) {
            parse.action = CliParse::Help;
            parse.text = CliHelp(first);
            return parse;
        }
        // A null value name in the table marks a flag, which must not be given a value.
        if (!option->value) {
            if (inlineValue)
                return Failed(QStringLiteral("选项 --%1 不带值").arg(name));
            parse.options.flags << name;
            continue;
        }
        // The next argument is taken as the value whatever it looks like, so "--start -5" stores
        // -5. Advancing i keeps it from being parsed again as an option or a word.
        if (!inlineValue) {
            if (i + 1 >= arguments.size())
                return Failed(
                    QStringLiteral("选项 --%1 缺少值 %2").arg(name, QLatin1String(option->value)));
            inlineValue = arguments[++i];
        }
        parse.options.values.insert(name, *inlineValue);
    }
    // For "read" the two names mean the same, and --registers wins over --count wherever each
    // stands. In "poll" they differ, --count being the number of answers, so nothing is copied
    // there.
    if (first == QLatin1String("read") &&
        parse.options.values.contains(QStringLiteral("registers")))
        parse.options.values.insert(QStringLiteral("count"),
                                    parse.options.values.value(QStringLiteral("registers")));
    // A command without a --format option passes this test through the default, text.
    const QString format = parse.options.value(QStringLiteral("format"), QStringLiteral("text"));
    if (format != QLatin1String("text") && format != QLatin1String("csv") &&
        format != QLatin1String("json"))
        return Failed(QStringLiteral("输出格式应为 text、csv 或 json：%1").arg(format));
    if (first == QLatin1String("stats")) {
        // The general test above lets csv through, but "stats" has no such output.
        if (format == QLatin1String("csv"))
            return Failed(QStringLiteral("stats 命令的输出格式应为 text 或 json：csv"));
        if (parse.options.words.size() != 1)
            return Failed(QStringLiteral("请指定一个通信记录文件：kt5830-cli stats FILE"));
    }
    const bool takesWords = first == QLatin1String("write") ||
                            first == QLatin1String("provision") || first == QLatin1String("stats");
    // Only stray words are refused here. "write" or "provision" without any word still parses, so
    // their code has to deal with an empty list.
    if (!takesWords && !parse.options.words.isEmpty())
        return Failed(
            QStringLiteral("%1 命令不需要这些参数：%2").arg(first, parse.options.words.join(u' ')));
    parse.action = CliParse::Run;
    return parse;
}

// The number is the row in SettingRows(), the same index the settings window uses, and the
// register is worked out from it. The rows must therefore stay in step with that table.
const QList<SettingName>& SettingNames() {
    static const QList<SettingName> names{
        {0, "delay"},           {1, "humidity-cal"},   {2, "baud"},
        {3, "temperature-cal"}, {4, "humidity-cal-2"}, {5, "da-min"},
    };
    return names;
}

// Accepts a short name or a register in hex, in either case and with spaces around it, and gives
// the row, or nothing if neither fits.
std::optional<int> SettingRowOf(const QString& name) {
    const QString lower = name.trimmed().toLower();
    for (const SettingName& s : SettingNames()) {
        if (lower == QLatin1String(s.name))
            return s.row;
    }
    QString hex = lower;
    if (hex.startsWith(QLatin1String("0x")))
        hex = hex.mid(2);
    bool ok = false;
    const int reg = hex.toInt(&ok, 16);
    // Exactly four digits are required after an optional 0x, and the register must be even and
    // within 0A00 to 0A0A. "0x0A04" gives row 2, while "A04" is too short and "0A05" is odd.
    if (!ok || hex.size() != 4 || reg < 0x0A00 || reg > 0x0A0A || reg % 2 != 0)
        return std::nullopt;
    return (reg - 0x0A00) / 2;
}

// Expands ranges and otherwise leaves each word as typed, so "1,3-5" gives 1, 3, 4, 5. Nothing is
// refused here: a malformed word is passed on for the later station test to judge.
QStringList StationTexts(const QString& list) {
    QStringList texts;
    static const QRegularExpression range(QStringLiteral("^\\s*(\\d+)\\s*-\\s*(\\d+)\\s*$"));
    for (const QString& word : list.split(u',')) {
        const QRegularExpressionMatch m = range.match(word);
        if (m.hasMatch()) {
            const int from = m.captured(1).toInt();
            const int to = m.captured(2).toInt();
            // Beyond a byte the window's test refuses the station anyway.
            if (from <= to && to <= 255) {
                // Only an ascending range that ends within a byte is expanded, which also bounds
                // the length of the list. "5-3" stays one word and is passed on.
                for (int s = from; s <= to; ++s)
                    texts << QString::number(s);
                continue;
            }
        }
        texts << word;
    }
    return texts;
}

// Fills one field of the result: the number for a port the window knows, the path for anything
// opened by name, or the error.
PortChoice ParsePortOption(const QString& text, bool windows) {
    PortChoice choice;
    const QString port = text.trimmed();
    if (port.isEmpty()) {
        choice.error = QStringLiteral("请选择端口");
        return choice;
    }
    static const QRegularExpression com(QStringLiteral("^COM(\\d+)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = com.match(port);
    bool ok = false;
    // ok stays false when the text is not COM with digits or the digits overflow, so the number
    // counts only together with ok.
    const int number = m.hasMatch() ? m.captured(1).toInt(&ok) : 0;
    // Case does not matter, so "com3" gives number 3.
    if (ok && number >= 1 && number <= 25) {
        choice.number = number;
        return choice;
    }
    // The system's own name for a port the window does not number.
    if (windows && ok && number >= 1 && number <= 256) {
        choice.path = QStringLiteral("\\\\.\\COM%1").arg(number);
        return choice;
    }
    // Short names that look like a mistyped port, such as "COM" or "COM0", get a message here
    // instead of being opened as a file path.
    if (port.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) && port.size() <= 5) {
        choice.error = QStringLiteral("请选择端口：COM1-COM25，或设备路径");
        return choice;
    }
    choice.path = port;
    return choice;
}

// Keep these four in step with the help of --baud and with the text of BaudMessage().
bool IsOfferedBaud(int baud) {
    return baud == 2400 || baud == 4800 || baud == 9600 || baud == 19200;
}

QString BaudMessage() {
    return QStringLiteral("你输入的波特率有误，正确的值为2400,4800,9600或19200!");
}

// The order is kept, because it is the order typed by the user, and repeats are dropped: "9600,
// 2400,9600" gives 9600, 2400. One bad word refuses the whole list, and so does an empty text,
// which splits into one empty word.
std::optional<QList<int>> BaudList(const QString& list) {
    QList<int> bauds;
    for (const QString& word : list.split(u',')) {
        bool ok = false;
        const int baud = word.trimmed().toInt(&ok);
        if (!ok || !IsOfferedBaud(baud))
            return std::nullopt;
        if (!bauds.contains(baud))
            bauds << baud;
    }
    return bauds;
}

} // namespace kt5830
