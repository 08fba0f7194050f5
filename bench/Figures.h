// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The figures of one bench run: one record, which both the printed table and
// the JSON are written from, so the two never disagree. A figure that was not
// measured (no mbpoll, no valgrind, a role that failed) stays NaN: a blank
// cell, null in the JSON.

#include "Bench.h"

#include <QJsonObject>
#include <QString>

namespace bench {

struct Figures {
    // Instructions (callgrind) of the real window polling at 50 ms, repaint included.
    double pollInstructionsPerCycle = nan();
    double tickHandlerInstructions = nan();    // of it: the tick's handler (query, send)
    double receiveHandlerInstructions = nan(); // the receive event's handler
    double repaintInstructions = nan();        // the repaint manager's sync (paint and flush)
    double profiledCycles = nan();
    double pollInstructionsPerCycleDrifting = nan(); // the controller's value drifting
    double pollInstructionsPerCycleLogOpen = nan();  // the traffic log window open

    // CPU per poll cycle, the window and mbpoll on the same simulator, interleaved.
    double pollCpuMsPerCycle = nan();
    double mbpollCpuMsPerCycle = nan();
    double cpuRatioVsMbpoll = nan();
    double cliPollCpuMsPerCycle = nan();
    double cliCpuRatioVsMbpoll = nan();
    double cliReadMs = nan();
    double mbpollReadMs = nan();
    double cliReadRatioVsMbpoll = nan();
    double cpuRounds = nan();
    double pollCpuMsPerCycleLogOpen = nan(); // the same, the traffic log window open
    double framesPerCycle = nan();
    double widgetsPaintedPerCycle = nan();
    double logOpenCpuRatio = nan(); // log window open / closed
    // How late the poll timer's ticks came, ms: the rounds above, the log round.
    double pollTickLateMsMax = nan();
    double pollTickLateMsP99 = nan();
    double logOpenTickLateMsMax = nan();
    double logOpenTickLateMsP99 = nan();

    // The same on a real X server (Xvfb), interleaved with mbpoll.
    double pollCpuMsPerCycleX11 = nan();
    double mbpollCpuMsPerCycleX11 = nan();
    double cpuRatioVsMbpollX11 = nan();
    double pollCpuMsPerCycleLogOpenX11 = nan();
    double logOpenCpuRatioX11 = nan();
    double logOpenTickLateMsMaxX11 = nan();
    double logOpenTickLateMsP99X11 = nan();
    // System calls a poll cycle (strace -c -f, start-up cancelled by two run
    // lengths), the window on X, mbpoll and kt5830-cli.
    double syscallsPerCycle = nan();
    double mbpollSyscallsPerCycle = nan();
    double cliSyscallsPerCycle = nan();

    // On the watched line, polling at 50 ms at 9600 baud, bytes at wire speed.
    double lineSeconds = nan();
    double pollTicksExpected = nan();
    double pollRequestsSent = nan(); // by the window
    double lineRequestsSeen = nan(); // on the line
    double simRequestsSeen = nan();  // by the simulator (its log)
    double pollLostTicks = nan();    // ticks expected and not on the line
    double pollRepliesDecoded = nan();
    double pollWrongValues = nan();
    double lineSpacingMsMedian = nan();
    double lineSpacingMsP99 = nan(); // deviation of the request spacing from 50 ms
    double lineSpacingMsMax = nan();
    double replyToPaintUsMedian = nan();
    double replyToPaintUsP99 = nan();
    double lineCycleMsMedian = nan(); // request's first byte -> reply painted
    double pacedRowsPerReply = nan(); // traffic log rows a reply received

    // Against the wire floor at 9600 baud, the paced simulator: the six
    // settings written and verified, and ten stations read in one list.
    double verifiedWriteMs = nan();
    double verifiedWriteWireFloorMs = nan();
    double verifiedWriteMsVsWireFloor = nan();
    double verifiedWriteTurnaroundMs = nan(); // the device's, measured on the line
    double verifiedWriteGapMsMin = nan();
    double verifiedWriteGapMsMedian = nan(); // a reply's last byte -> the next request
    double verifiedWriteGapMsMax = nan();
    double stationListMs = nan();
    double stationListWireFloorMs = nan();
    double stationListMsVsWireFloor = nan();
    double stationListTurnaroundMs = nan();
    double stationListGapMsMin = nan();
    double stationListGapMsMedian = nan();
    double stationListGapMsMax = nan();
    double wireRounds = nan();

    // Start-up: exec -> first frame painted.
    double startupMs = nan();
    double startupMsP99 = nan();
    double qtFloorStartupMs = nan();
    double startupRatioVsQtFloor = nan();
    double startups = nan();
    // The same on X (Xvfb): exec -> the window mapped, as another X client
    // is told of it, and exec -> the first frame at the X server.
    double startupMsX11 = nan();
    double startupMsX11P99 = nan();
    double qtFloorStartupMsX11 = nan();
    double startupRatioVsQtFloorX11 = nan();
    double startupFrameMsX11 = nan();
    double qtFloorStartupFrameMsX11 = nan();
    double startupFrameRatioVsQtFloorX11 = nan();
    // Instructions (callgrind, offscreen) from exec to the first frame.
    double startupInstructions = nan();
    double qtFloorStartupInstructions = nan();
    double startupInstructionsRatioVsQtFloor = nan();

    // Memory and idle.
    double rssMbShown = nan();
    double rssMbAfter10000 = nan();
    double rssGrowthMb = nan();
    double memoryCycles = nan();
    double memoryCyclesLost = nan();
    double idleCpuPercent = nan();          // focused: the cursor blinks
    double idleUnfocusedCpuPercent = nan(); // another window active
    double idleWidgetsPaintedPerS = nan();
    double idleUnfocusedEventsPerS = nan();

    double mbpollWrongValues = nan();
    double messageBoxes = nan();

    QJsonObject json() const;
    void print(const QString& heading) const;
};

} // namespace bench
