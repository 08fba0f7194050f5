// SPDX-License-Identifier: GPL-3.0-or-later
#include "Figures.h"

#include <QJsonArray>
#include <QThread>

#include <cstdio>

namespace bench {

namespace {

// Turns one Figures record into the two forms a bench run is reported in: a JSON object and a
// printed table. Both walk the same constant array of rows, which ties a JSON key and a table
// label to a member of Figures, so a figure listed there reaches both. A second, computed block
// works out the time a poll cycle needs on the wire at two baud rates and sets the window's CPU
// time beside it; both outputs append it after the rows. Nothing here changes the record, so the
// figures have to be filled in before either output is asked for.
struct Row {
    // Null means the row continues the section above it. The printing loop tests for null and does
    // not compare strings, so a heading repeated on consecutive rows would be printed again each
    // time.
    const char* section; // a new heading where it changes
    // Converted as Latin-1, so it has to stay within that character set. It also has to be unique:
    // inserting a key a second time into a QJsonObject replaces the first value.
    const char* key;     // the JSON key
    // Padded to 56 bytes when printed. A longer label is not cut off but pushes its number out of
    // the column, and a non-ASCII character takes up more bytes than it shows. Leading spaces
    // indent a figure under the one it belongs to.
    const char* label;   // the table's words
    // A pointer to member, not a value: the array is built once and the same row can read its
    // figure out of whichever Figures object is being written. It also limits a row to members of
    // type double, which is why counts are doubles too.
    double Figures::*field;
    // Digits after the point in the table only; the JSON gets the unrounded double. With 4, a
    // value of 0.12346 prints as 0.1235. It has to remain an int, since printf takes it as the
    // precision argument.
    int decimals;
};

// Every figure once, in the order of the table.
const Row rows[] = {
    {"Instructions per poll cycle (callgrind, the real window polling at 50 ms, repaint included)",
     "poll_instructions_per_cycle", "whole cycle", &Figures::pollInstructionsPerCycle, 0},
    {nullptr, "poll_instructions_tick_handler", "  of it, the tick's handler (query, send)",
     &Figures::tickHandlerInstructions, 0},
    {nullptr, "poll_instructions_receive_handler", "  of it, the receive event's handler",
     &Figures::receiveHandlerInstructions, 0},
    {nullptr, "poll_instructions_repaint", "  of it, the repaint (paint and flush)",
     &Figures::repaintInstructions, 0},
    {nullptr, "poll_instructions_cycles", "cycles counted", &Figures::profiledCycles, 0},
    {nullptr, "poll_instructions_per_cycle_drifting", "whole cycle, the value drifting",
     &Figures::pollInstructionsPerCycleDrifting, 0},
    {nullptr, "poll_instructions_per_cycle_log_open", "whole cycle, the traffic log window open",
     &Figures::pollInstructionsPerCycleLogOpen, 0},

    {"CPU per poll cycle at 50 ms, the window and mbpoll -l 50 on one simulator, interleaved",
     "poll_cpu_ms_per_cycle", "the window, ms (median of rounds)", &Figures::pollCpuMsPerCycle, 4},
    {nullptr, "mbpoll_cpu_ms_per_cycle", "mbpoll, ms (median of rounds)",
     &Figures::mbpollCpuMsPerCycle, 4},
    {nullptr, "cpu_ratio_vs_mbpoll", "ratio window / mbpoll", &Figures::cpuRatioVsMbpoll, 2},
    {nullptr, "cpu_rounds", "rounds", &Figures::cpuRounds, 0},
    {nullptr, "poll_cpu_ms_per_cycle_log_open",
     "the window, traffic log window open, ms (one round)", &Figures::pollCpuMsPerCycleLogOpen, 4},
    {nullptr, "poll_frames_per_cycle", "frames painted per cycle", &Figures::framesPerCycle, 2},
    {nullptr, "poll_widgets_painted_per_cycle", "widget paint events per cycle",
     &Figures::widgetsPaintedPerCycle, 1},
    {nullptr, "log_open_cpu_ratio", "ratio log window open / closed", &Figures::logOpenCpuRatio, 2},
    {nullptr, "poll_tick_late_ms_max", "poll tick late against its schedule, ms, max",
     &Figures::pollTickLateMsMax, 3},
    {nullptr, "poll_tick_late_ms_p99", "poll tick late, ms, p99 (median of rounds)",
     &Figures::pollTickLateMsP99, 3},
    {nullptr, "log_open_tick_late_ms_max", "  the same, traffic log window open, ms, max",
     &Figures::logOpenTickLateMsMax, 3},
    {nullptr, "log_open_tick_late_ms_p99", "  the same, traffic log window open, ms, p99",
     &Figures::logOpenTickLateMsP99, 3},

    {"The same on a real X server (Xvfb), interleaved with mbpoll", "poll_cpu_ms_per_cycle_x11",
     "the window, ms (median of rounds)", &Figures::pollCpuMsPerCycleX11, 4},
    {nullptr, "mbpoll_cpu_ms_per_cycle_x11", "mbpoll, ms (median of rounds)",
     &Figures::mbpollCpuMsPerCycleX11, 4},
    {nullptr, "cpu_ratio_vs_mbpoll_x11", "ratio window / mbpoll", &Figures::cpuRatioVsMbpollX11, 2},
    {nullptr, "poll_cpu_ms_per_cycle_log_open_x11", "the window, traffic log window open, ms",
     &Figures::pollCpuMsPerCycleLogOpenX11, 4},
    {nullptr, "log_open_cpu_ratio_x11", "ratio log window open / closed",
     &Figures::logOpenCpuRatioX11, 2},
    {nullptr, "log_open_tick_late_ms_max_x11", "poll tick late, traffic log window open, ms, max",
     &Figures::logOpenTickLateMsMaxX11, 3},
    {nullptr, "log_open_tick_late_ms_p99_x11", "  the same, ms, p99 (median of rounds)",
     &Figures::logOpenTickLateMsP99X11, 3},
    {nullptr, "syscalls_per_cycle", "system calls a cycle, the window (strace -c -f)",
     &Figures::syscallsPerCycle, 1},
    {nullptr, "mbpoll_syscalls_per_cycle", "system calls a cycle, mbpoll",
     &Figures::mbpollSyscallsPerCycle, 1},
    {nullptr, "cli_syscalls_per_cycle", "system calls a cycle, kt5830-cli poll",
     &Figures::cliSyscallsPerCycle, 1},

    {"kt5830-cli poll --interval 50 and mbpoll -l 50 on one simulator, interleaved; one read each",
     "cli_poll_cpu_ms_per_cycle", "kt5830-cli, CPU ms per poll (median of rounds)",
     &Figures::cliPollCpuMsPerCycle, 4},
    {nullptr, "cli_cpu_ratio_vs_mbpoll", "ratio kt5830-cli / mbpoll", &Figures::cliCpuRatioVsMbpoll,
     2},
    {nullptr, "cli_read_ms", "kt5830-cli read, start to exit, ms (median)", &Figures::cliReadMs, 2},
    {nullptr, "mbpoll_read_ms", "mbpoll -1, start to exit, ms (median)", &Figures::mbpollReadMs, 2},
    {nullptr, "cli_read_ratio_vs_mbpoll", "ratio kt5830-cli / mbpoll",
     &Figures::cliReadRatioVsMbpoll, 2},

    {"On the line: 循环 at 50 ms, 9600 baud, every byte at its wire time", "line_seconds",
     "seconds polled", &Figures::lineSeconds, 1},
    {nullptr, "poll_ticks_expected", "ticks expected", &Figures::pollTicksExpected, 0},
    {nullptr, "poll_requests_sent", "requests sent by the window", &Figures::pollRequestsSent, 0},
    {nullptr, "line_requests_seen", "requests on the line", &Figures::lineRequestsSeen, 0},
    {nullptr, "sim_requests_seen", "requests the simulator saw", &Figures::simRequestsSeen, 0},
    {nullptr, "poll_lost_ticks", "lost ticks (expected, not on the line)", &Figures::pollLostTicks,
     0},
    {nullptr, "poll_replies_decoded", "replies shown as the controller holds them",
     &Figures::pollRepliesDecoded, 0},
    {nullptr, "poll_wrong_values", "replies shown wrong", &Figures::pollWrongValues, 0},
    {nullptr, "line_spacing_ms_median", "request spacing, ms, median",
     &Figures::lineSpacingMsMedian, 3},
    {nullptr, "line_spacing_ms_p99", "request spacing off 50 ms, ms, p99",
     &Figures::lineSpacingMsP99, 3},
    {nullptr, "line_spacing_ms_max", "request spacing off 50 ms, ms, max",
     &Figures::lineSpacingMsMax, 3},
    {nullptr, "reply_to_paint_us_median", "reply's last byte -> frame painted, us, median",
     &Figures::replyToPaintUsMedian, 0},
    {nullptr, "paced_reply_to_paint_us_median", "  the same (paced line), us, median",
     &Figures::replyToPaintUsMedian, 0},
    {nullptr, "paced_rows_per_reply", "traffic log rows a reply received",
     &Figures::pacedRowsPerReply, 2},
    {nullptr, "reply_to_paint_us_p99", "reply's last byte -> frame painted, us, p99",
     &Figures::replyToPaintUsP99, 0},
    {nullptr, "line_cycle_ms_median", "request's first byte -> reply painted, ms, median",
     &Figures::lineCycleMsMedian, 3},

    {"Against the wire floor: kt5830-cli at 9600 baud, the paced simulator, bytes at wire time",
     "verified_write_ms", "six settings written and verified, ms (median of rounds)",
     &Figures::verifiedWriteMs, 3},
    {nullptr, "verified_write_wire_floor_ms", "  the wire floor of its exchanges, ms",
     &Figures::verifiedWriteWireFloorMs, 3},
    {nullptr, "verified_write_ms_vs_wire_floor", "  ratio written / floor",
     &Figures::verifiedWriteMsVsWireFloor, 3},
    {nullptr, "verified_write_turnaround_ms", "  device's turnaround (to first byte), ms, median",
     &Figures::verifiedWriteTurnaroundMs, 3},
    {nullptr, "verified_write_gap_ms_min", "  reply's last byte -> next request, ms, least",
     &Figures::verifiedWriteGapMsMin, 3},
    {nullptr, "verified_write_gap_ms_median", "  reply's last byte -> next request, ms, median",
     &Figures::verifiedWriteGapMsMedian, 3},
    {nullptr, "verified_write_gap_ms_max", "  reply's last byte -> next request, ms, max",
     &Figures::verifiedWriteGapMsMax, 3},
    {nullptr, "station_list_ms", "ten stations read in one list, ms (median of rounds)",
     &Figures::stationListMs, 3},
    {nullptr, "station_list_wire_floor_ms", "  the wire floor of its exchanges, ms",
     &Figures::stationListWireFloorMs, 3},
    {nullptr, "station_list_ms_vs_wire_floor", "  ratio read / floor",
     &Figures::stationListMsVsWireFloor, 3},
    {nullptr, "station_list_turnaround_ms", "  devices' turnaround (to first byte), ms, median",
     &Figures::stationListTurnaroundMs, 3},
    {nullptr, "station_list_gap_ms_min", "  reply's last byte -> next request, ms, least",
     &Figures::stationListGapMsMin, 3},
    {nullptr, "station_list_gap_ms_median", "  reply's last byte -> next request, ms, median",
     &Figures::stationListGapMsMedian, 3},
    {nullptr, "station_list_gap_ms_max", "  reply's last byte -> next request, ms, max",
     &Figures::stationListGapMsMax, 3},
    {nullptr, "wire_rounds", "rounds of each", &Figures::wireRounds, 0},

    {"Start-up: exec -> first frame painted (offscreen, COM1 on the simulator)", "startup_ms",
     "kt5830-tool, ms, median", &Figures::startupMs, 1},
    {nullptr, "startup_ms_p99", "kt5830-tool, ms, p99", &Figures::startupMsP99, 1},
    {nullptr, "qt_floor_startup_ms", "one-label Qt Widgets window, ms, median",
     &Figures::qtFloorStartupMs, 1},
    {nullptr, "startup_ratio_vs_qt_floor", "ratio kt5830-tool / Qt floor",
     &Figures::startupRatioVsQtFloor, 2},
    {nullptr, "startups", "start-ups of each", &Figures::startups, 0},
    {nullptr, "startup_instructions", "kt5830-tool, instructions (callgrind)",
     &Figures::startupInstructions, 0},
    {nullptr, "qt_floor_startup_instructions", "one-label Qt Widgets window, instructions",
     &Figures::qtFloorStartupInstructions, 0},
    {nullptr, "startup_instructions_ratio_vs_qt_floor", "ratio kt5830-tool / Qt floor",
     &Figures::startupInstructionsRatioVsQtFloor, 2},

    {"Start-up on X (Xvfb), interleaved: exec -> window mapped (seen by another X client)",
     "startup_ms_x11", "kt5830-tool, ms, median", &Figures::startupMsX11, 1},
    {nullptr, "startup_ms_x11_p99", "kt5830-tool, ms, p99", &Figures::startupMsX11P99, 1},
    {nullptr, "qt_floor_startup_ms_x11", "one-label Qt Widgets window, ms, median",
     &Figures::qtFloorStartupMsX11, 1},
    {nullptr, "startup_ratio_vs_qt_floor_x11", "ratio kt5830-tool / Qt floor",
     &Figures::startupRatioVsQtFloorX11, 2},
    {nullptr, "startup_frame_ms_x11", "exec -> first frame at the X server, kt5830-tool, ms",
     &Figures::startupFrameMsX11, 1},
    {nullptr, "qt_floor_startup_frame_ms_x11", "  the same, one-label window, ms",
     &Figures::qtFloorStartupFrameMsX11, 1},
    {nullptr, "startup_frame_ratio_vs_qt_floor_x11", "  ratio kt5830-tool / Qt floor",
     &Figures::startupFrameRatioVsQtFloorX11, 2},

    {"Memory and idle", "rss_mb_shown", "resident memory once shown, MiB", &Figures::rssMbShown, 2},
    {nullptr, "rss_mb_after_10000", "resident memory after the poll cycles, MiB",
     &Figures::rssMbAfter10000, 2},
    {nullptr, "rss_growth_mb", "growth, MiB", &Figures::rssGrowthMb, 2},
    {nullptr, "memory_cycles", "poll cycles run (each painted)", &Figures::memoryCycles, 0},
    {nullptr, "memory_cycles_lost", "of them without a reply", &Figures::memoryCyclesLost, 0},
    {nullptr, "idle_cpu_percent", "idle window, focused: CPU %", &Figures::idleCpuPercent, 3},
    {nullptr, "idle_widgets_painted_per_s", "idle window, focused: widget paints a second",
     &Figures::idleWidgetsPaintedPerS, 1},
    {nullptr, "idle_unfocused_cpu_percent", "idle window, unfocused: CPU %",
     &Figures::idleUnfocusedCpuPercent, 3},
    {nullptr, "idle_unfocused_events_per_s", "idle window, unfocused: events a second",
     &Figures::idleUnfocusedEventsPerS, 1},

    {"Other counts", "mbpoll_wrong_values", "mbpoll values not as the controller holds them",
     &Figures::mbpollWrongValues, 0},
    {nullptr, "message_boxes", "message boxes during the run", &Figures::messageBoxes, 0},
};

// Maps a figure to its JSON value. A default-constructed QJsonValue is null, so the key of an
// unmeasured figure is still present in the object and a reader can tell "not measured" from a
// measured zero.
QJsonValue jnum(double v) {
    return std::isnan(v) ? QJsonValue() : QJsonValue(v);
}

// Wire time of n characters at the baud rate, 10 bits a character, in ms.
double wireMs(double chars, int baud) {
    // The count is a double so that fractions of a character can be passed, and the whole product
    // is computed in floating point: 8 characters at 9600 baud give 8 * 10 * 1000 / 9600 = 8.333
    // ms. The baud must not be zero.
    return chars * 10.0 * 1000.0 / baud;
}

// One line of the wire-floor table. The first four times follow from the baud alone and are always
// numbers; toolMs, sharePercent and measuredMs depend on measured figures and may be NaN.
struct FloorRow {
    int baud;
    double requestMs, gapsMs, replyMs, floorMs, toolMs, sharePercent, measuredMs;
};

// The 8-byte request, the 15-byte reply of five registers and the two
// 3.5-character silences, beside the window's CPU for the whole poll cycle.
std::vector<FloorRow> floorRows(const Figures& f) {
    std::vector<FloorRow> out;
    // The order here is the order of the rows in both outputs.
    for (int baud : {9600, 19200}) {
        // The 7 is the two silences of 3.5 characters taken together. The three zeros hold the
        // places of floorMs, toolMs and sharePercent, filled in below; measuredMs starts as NaN so
        // that a baud without a measurement shows as unmeasured. The initialisers follow the
        // declaration order of FloorRow, so reordering its members would silently mix up the
        // times.
        FloorRow r{baud, wireMs(8, baud), wireMs(7, baud), wireMs(15, baud), 0, 0, 0, nan()};
        // 30 characters in all: at 9600 baud 8.333 + 7.292 + 15.625 = 31.25 ms, at 19200 half of
        // that, 15.625 ms.
        r.floorMs = r.requestMs + r.gapsMs + r.replyMs;
        // The same CPU figure serves both rows, so only the wire part changes with the baud.
        r.toolMs = f.pollCpuMsPerCycle;
        // The share is of wire time and CPU time added together, not of the floor alone. With 0.5
        // ms of CPU it is 0.5 / 31.75 = 1.57 % at 9600 baud and 0.5 / 16.125 = 3.10 % at 19200. An
        // unmeasured CPU figure makes the share NaN as well.
        r.sharePercent = r.toolMs / (r.floorMs + r.toolMs) * 100.0;
        // The watched line is polled at 9600 baud, so its measured cycle can stand only beside
        // that row.
        if (baud == 9600)
            r.measuredMs = f.lineCycleMsMedian;
        out.push_back(r);
    }
    return out;
}

} // namespace

// Writes a flat object of one key per row, plus one nested array for the wire floor. QJsonObject
// keeps its keys sorted, so the order of the rows does not survive into the JSON.
QJsonObject Figures::json() const {
    QJsonObject o;
    for (const Row& r : rows)
        o.insert(QLatin1String(r.key), jnum(this->*r.field));
    QJsonArray floor;
    for (const FloorRow& r : floorRows(*this)) {
        // The times derived from the baud go in directly, while those resting on measurements pass
        // through jnum to become null when absent. The reply length is written out here a second
        // time: it has to change together with the 15 in floorRows and with the wording in print.
        floor.append(QJsonObject{{"baud", r.baud},
                                 {"reply_bytes", 15},
                                 {"request_ms", r.requestMs},
                                 {"gaps_ms", r.gapsMs},
                                 {"reply_ms", r.replyMs},
                                 {"floor_ms", r.floorMs},
                                 {"tool_cpu_ms", jnum(r.toolMs)},
                                 {"tool_share_percent", jnum(r.sharePercent)},
                                 {"measured_cycle_ms", jnum(r.measuredMs)}});
    }
    // Inserted after the rows, so a row using this same key would be overwritten.
    o.insert(QStringLiteral("wire_floor"), floor);
    return o;
}

// Writes to standard output in three parts: a line about the machine, the rows under their
// headings, then the wire-floor table.
void Figures::print(const QString& heading) const {
    // The core count and the Qt version are those of the process that prints, read at run time;
    // qVersion gives the library actually loaded, not the headers compiled against.
    std::printf("%s, %d cores, Qt %s\n", qPrintable(heading), QThread::idealThreadCount(),
                qVersion());
    for (const Row& r : rows) {
        if (r.section)
            std::printf("\n%s\n", r.section);
        const double v = this->*r.field;
        // NaN is caught before formatting, as printf would otherwise write it out as a word. The
        // dash is given the same width of 14 as the numbers, so the column stays aligned.
        if (std::isnan(v))
            std::printf("  %-56s %14s\n", r.label, "-");
        else
            std::printf("  %-56s %14.*f\n", r.label, r.decimals, v);
    }
    // The frame sizes in this text are fixed words, not taken from floorRows, and need the same
    // edit if the frames there change.
    std::printf("\nWire-time floor of one poll cycle: 8-byte request, 15-byte reply, two "
                "3.5-character silences,\n10 bits a character, beside the window's CPU for the "
                "whole cycle (poll_cpu_ms_per_cycle)\n");
    // These widths match the row format below: the share's 9 is 8 for the number and 1 for its
    // percent sign.
    std::printf("  %6s %9s %9s %9s %9s | %11s %9s %15s\n", "baud", "request", "gaps", "reply",
                "floor ms", "window ms", "share", "measured cycle");
    for (const FloorRow& r : floorRows(*this)) {
        // Ends without a newline because the last column is either a number or a dash; the branch
        // below finishes the line.
        std::printf("  %6d %9.3f %9.3f %9.3f %9.3f | %11.3f %8.2f%% ", r.baud, r.requestMs,
                    r.gapsMs, r.replyMs, r.floorMs, r.toolMs, r.sharePercent);
        if (std::isnan(r.measuredMs))
            std::printf("%15s\n", "-");
        else
            std::printf("%15.3f\n", r.measuredMs);
    }
    std::printf("  (measured cycle: the request's first byte on the line to the reply's frame "
                "painted)\n");
}

} // namespace bench
