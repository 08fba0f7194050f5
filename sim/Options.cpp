// SPDX-License-Identifier: GPL-3.0-or-later
#include "Options.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <getopt.h>

#ifndef KT5830_SIM_VERSION
// Stands in when the build defines no version. It has to be a string literal, because the 'V' case
// joins it to the program name by placing the two literals side by side.
#define KT5830_SIM_VERSION "0"
#endif

namespace sim {

namespace {

// A raw string keeps the line breaks and quotes as typed, and ends at the first closing
// parenthesis followed directly by a double quote, so the text must not contain that pair. The
// ranges given here are repeated by hand in parseOptions, and the register values and blocks in
// Controller.cpp, so a change in either place needs one here.
constexpr const char* Usage = R"(Usage: kt5830-sim [OPTION]...
Plays a KT5830 light-circuit controller, a MODBUS RTU slave, on a serial line.

By default it creates a pseudo-terminal and prints its path and the line to
give the tool, for example:
  /dev/pts/5
  KT5830_COM1=/dev/pts/5
It runs until interrupted (Ctrl+C, SIGTERM or SIGHUP), then prints how many
replies it sent and dropped.

Like a device on the line, it never waits for its master: a reply the master
has left no room for, by not reading the ones before, is dropped and counted.
When the far end of its pseudo-terminal closes, what that master left unread
in either direction is discarded, so the next master starts clean.

Line:
  --device PATH      serve this serial port instead of a pseudo-terminal; if
                     it goes away, say so and serve it again once it is back
  --baud RATE        2400, 4800, 9600 or 19200 (default 9600), 8N1
  --pace             keep the timing of the wire, as a real device (the
                     default): each reply byte comes when its character time
                     (10 bits) has passed, 3.5 characters after the request
                     ended; a request is heard only after 3.5 characters of
                     silence since the last byte on the line, one torn by a
                     gap over 1.5 characters is dropped, and, half duplex, it
                     hears nothing while it replies
  --instant          no wire timing: replies go out at once, and every whole
                     request is heard however soon it comes, for tests that
                     want speed
  --wrong-baud MODE  what it does when the master set its end of our
                     pseudo-terminal to another speed than --baud (a real
                     device runs at --baud only, so this applies to our own
                     pseudo-terminal):
                       garble  answers, and the master gets what its UART
                               would read: the reply's bits sent at --baud,
                               sampled at the master's speed (other bytes, a
                               bad CRC, or nothing at all); the default
                       silent  no answer, as a device that heard only noise
                       answer  as if the speeds agreed

Controller:
  --address N        bus address, 1 to 247 (default 1); it also answers at
                     station 250, always from its bus address
  --no-service-station
                     do not answer at station 250, only at the bus address
  --write-only-settings
                     answer reads of the settings block 0x0A00-0x0A0A with
                     exception 02, as a controller that cannot read them back
  --steady           hold the measured value at 25.00 instead of letting it drift
  --seed N           seed for the drift and the faults (default: random); the
                     same seed and requests give the same replies

Faults (off by default; PERCENT is 0 to 100):
  --drop PERCENT     leave this share of requests unanswered, as if lost
  --bad-crc PERCENT  corrupt the CRC of this share of replies
  --noise PERCENT    send 1 to 4 random bytes before this share of replies
  --split            send every reply in two writes with a gap between
  --split-gap MS     the gap of --split (default 20)

Other:
  -v, --verbose      log every request and reply to stderr
  -h, --help         show this help and exit
  -V, --version      show the version and exit

Holding registers (function 3 reads, function 6 writes one register, 16 several):
  0x0000  measured value x 100, drifts around 2500 (25.00)     read only
  0x0001  threshold, 100                                       read only
  0x0002  delay, 30                                            read only
  0x0003  humidity calibration, 0                              read only
  0x0004  baud rate, the --baud value                          read only
  0x0005  temperature calibration, 0                           read only
  0x0006  DA output maximum, 4000                              read only
  0x0007  DA output minimum, 750                               read only
  0x0A00  delay setting, 0                                     read/write
  0x0A02  humidity calibration setting, 0                      read/write
  0x0A04  baud rate setting, the --baud value (2400, 4800,
          9600 or 19200); stored and read back, but the line
          speed stays --baud, now and at the next start        read/write
  0x0A06  temperature calibration setting, 0                   read/write
  0x0A08  humidity calibration setting, 0                      read/write
  0x0A0A  DA output minimum setting, 0                         read/write
  0x0B00  bus address, 1 to 247; a write answers from the old
          address, then the controller moves to the new one   read/write
Registers 0x0A01 to 0x0A09 (odd) are reserved and read 0. A read must stay
within one of the blocks 0x0000-0x0007, 0x0A00-0x0A0A, 0x0B00.
Register 0x0000 read at station 250 returns the bus address.
Writes are taken at the bus address and at station 250 alike; function 16
writes registers as function 6 writes each of them, all or none.
Broadcasts (station 0): writes are carried out with no reply; reads get none.
Requests to any other station or with a bad CRC get no answer. Other
registers: exception 02; a value out of range: exception 03; functions other
than 3, 6 and 16: exception 01.
)";

// from_chars reads decimal digits with an optional minus, whatever the locale, and takes no
// leading blank or plus sign. Comparing ptr with end refuses trailing text: "96x" stops at the x.
// Empty text and numbers too big for long long fail through ec. The range is tested after out is
// written, so a refused number can still be left in out; callers may use it only when the result
// is true.
bool parseInt(const char* text, long long lo, long long hi, long long& out) {
    const char* end = text + std::strlen(text);
    auto [ptr, ec] = std::from_chars(text, end, out);
    return ec == std::errc() && ptr == end && ptr != text && out >= lo && out <= hi;
}

// Fractions and exponents pass, so "2.5" and "1e1" are valid shares. from_chars also reads "nan"
// and "inf": NaN fails both comparisons and infinity exceeds 100, so both are refused. The range
// test must therefore stay in the form that is true for good values; testing for out < 0 or out >
// 100 instead would let NaN through.
bool parsePercent(const char* text, double& out) {
    const char* end = text + std::strlen(text);
    auto [ptr, ec] = std::from_chars(text, end, out);
    return ec == std::errc() && ptr == end && ptr != text && out >= 0 && out <= 100;
}

// Codes for options without a short letter. Starting at 256 keeps them above every character
// value, so none can be mistaken for 'v', 'h', 'V' or the '?' that getopt_long returns on an
// error.
enum LongOnly {
    OptDevice = 256,
    OptBaud,
    OptWrongBaud,
    OptPace,
    OptInstant,
    OptAddress,
    OptSteady,
    OptNoServiceStation,
    OptWriteOnlySettings,
    OptSeed,
    OptDrop,
    OptBadCrc,
    OptNoise,
    OptSplit,
    OptSplitGap,
};

} // namespace

// Options are handled from left to right and the first bad one, or a help or version request, ends
// the parse. So "--help --baud 1" prints the help, while "--baud 1 --help" fails with exit code 2.
// A parse that succeeds leaves exitCode as ParseResult initialises it.
ParseResult parseOptions(int argc, char** argv) {
    // With a null flag pointer, getopt_long returns the last column, which the switch below tests.
    // The all-zero row marks the end of the table and must stay last. A new option needs a row
    // here, a case below and a line in Usage.
    static const option longOptions[] = {
        {"device", required_argument, nullptr, OptDevice},
        {"baud", required_argument, nullptr, OptBaud},
        {"wrong-baud", required_argument, nullptr, OptWrongBaud},
        {"pace", no_argument, nullptr, OptPace},
        {"instant", no_argument, nullptr, OptInstant},
        {"address", required_argument, nullptr, OptAddress},
        {"steady", no_argument, nullptr, OptSteady},
        {"no-service-station", no_argument, nullptr, OptNoServiceStation},
        {"write-only-settings", no_argument, nullptr, OptWriteOnlySettings},
        {"seed", required_argument, nullptr, OptSeed},
        {"drop", required_argument, nullptr, OptDrop},
        {"bad-crc", required_argument, nullptr, OptBadCrc},
        {"noise", required_argument, nullptr, OptNoise},
        {"split", no_argument, nullptr, OptSplit},
        {"split-gap", required_argument, nullptr, OptSplitGap},
        {"verbose", no_argument, nullptr, 'v'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };

    ParseResult result;
    Options& o = result.options;
    // Quotes optarg, the argument getopt_long read last, so it may be called only for options that
    // require one. It returns a copy of the result, ready for the caller to return.
    const auto bad = [&](const char* what) {
        std::fprintf(stderr, "kt5830-sim: invalid %s '%s'\nTry 'kt5830-sim --help'.\n", what,
                     optarg);
        result.exitCode = 2;
        return result;
    };

    // optind is global to the process. Setting it to 1 makes the scan start just after the program
    // name even if arguments were parsed before.
    optind = 1;
    int c;
    long long n = 0;
    // No letter in "vhV" is followed by a colon, so the short options take no argument and can be
    // joined, as in -vh.
    while ((c = getopt_long(argc, argv, "vhV", longOptions, nullptr)) != -1) {
        switch (c) {
        case OptDevice:
            o.device = optarg;
            break;
        case OptBaud:
            // The bounds only narrow the number; the list decides. 14400 gets through parseInt and
            // is refused by the comparisons.
            if (!parseInt(optarg, 0, 19200, n) ||
                (n != 2400 && n != 4800 && n != 9600 && n != 19200))
                return bad("baud rate (2400, 4800, 9600 or 19200)");
            o.baud = static_cast<int>(n);
            break;
        case OptWrongBaud:
            if (std::strcmp(optarg, "answer") == 0)
                o.wrongBaud = WrongBaud::Answer;
            else if (std::strcmp(optarg, "garble") == 0)
                o.wrongBaud = WrongBaud::Garble;
            else if (std::strcmp(optarg, "silent") == 0)
                o.wrongBaud = WrongBaud::Silent;
            else
                return bad("mode (answer, garble or silent)");
            break;
        // This and --instant set the same flag, so the later one on the command line wins.
        case OptPace:
            o.pace = true;
            break;
        case OptInstant:
            o.pace = false;
            break;
        case OptAddress:
            // The same range Controller accepts for a write to its bus address register. It leaves
            // out 0, the broadcast station, and 250, the service station.
            if (!parseInt(optarg, 1, 247, n))
                return bad("address (1 to 247)");
            o.address = static_cast<int>(n);
            break;
        case OptSteady:
            o.steady = true;
            break;
        case OptNoServiceStation:
            o.serviceStation = false;
            break;
        case OptWriteOnlySettings:
            o.readableSettings = false;
            break;
        case OptSeed:
            // The upper bound is the largest 32-bit unsigned value, so the cast below loses
            // nothing. It would not fit a 32-bit int, which is why n is a long long.
            if (!parseInt(optarg, 0, 0xFFFFFFFFLL, n))
                return bad("seed (0 to 4294967295)");
            o.seed = static_cast<std::uint32_t>(n);
            break;
        case OptDrop:
            // The number goes straight into its field, even one out of range, but then the parse
            // ends with exit code 2.
            if (!parsePercent(optarg, o.dropPercent))
                return bad("percentage");
            break;
        case OptBadCrc:
            if (!parsePercent(optarg, o.badCrcPercent))
                return bad("percentage");
            break;
        case OptNoise:
            if (!parsePercent(optarg, o.noisePercent))
                return bad("percentage");
            break;
        case OptSplit:
            o.split = true;
            break;
        // Sets the length of the gap only; o.split stays as it was. 0 is accepted.
        case OptSplitGap:
            if (!parseInt(optarg, 0, 10000, n))
                return bad("gap (0 to 10000 ms)");
            o.splitGapMs = static_cast<int>(n);
            break;
        case 'v':
            o.verbose = true;
            break;
        // Help that was asked for goes to stdout with exit code 0, so it can be piped; the error
        // messages go to stderr with code 2.
        case 'h':
            std::fputs(Usage, stdout);
            result.exitCode = 0;
            return result;
        case 'V':
            std::puts("kt5830-sim " KT5830_SIM_VERSION);
            result.exitCode = 0;
            return result;
        // getopt_long has already printed what was wrong, such as an unknown option or a missing
        // argument, so only the hint is added.
        default:
            std::fputs("Try 'kt5830-sim --help'.\n", stderr);
            result.exitCode = 2;
            return result;
        }
    }
    // getopt_long leaves optind at the first argument that is no option. The program takes none,
    // so a stray word is an error, and only the first is named.
    if (optind < argc) {
        std::fprintf(stderr, "kt5830-sim: unexpected argument '%s'\nTry 'kt5830-sim --help'.\n",
                     argv[optind]);
        result.exitCode = 2;
    }
    return result;
}

} // namespace sim
