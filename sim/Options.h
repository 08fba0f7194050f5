// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sim {

// What the controller does with a request that comes at another speed than
// its own.
enum class WrongBaud {
    Answer, // hears it anyway and answers as at its own speed
    Garble, // answers; the master reads the reply's bits at its own speed
    Silent, // hears only noise and keeps quiet
};

struct Options {
    int address = 1;
    int baud = 9600;
    WrongBaud wrongBaud = WrongBaud::Garble;
    std::string device; // empty: a pseudo-terminal of our own
    bool pace = true;   // wire timing, and the silences of RTU; --instant turns both off
    bool steady = false;
    bool serviceStation = true;
    bool readableSettings = true;
    std::optional<std::uint32_t> seed;
    double dropPercent = 0;
    double badCrcPercent = 0;
    double noisePercent = 0;
    bool split = false;
    int splitGapMs = 20;
    bool verbose = false;
};

// Parses the command line. Returns the options to run with, or the exit code
// when the program should end at once (after --help, --version or an error,
// which has been printed).
struct ParseResult {
    Options options;
    std::optional<int> exitCode;
};
ParseResult parseOptions(int argc, char** argv);

} // namespace sim
