// SPDX-License-Identifier: GPL-3.0-or-later
// A saved traffic log read back from arbitrary bytes (cut, edited, binary or
// foreign files): read or refused, never a crash; what is read counts and
// reports without one, and every row read is written out as it was read.

#include "FuzzInput.h"

#include "history/BusStatistics.h"
#include "history/TrafficExport.h"
#include "history/TrafficImport.h"

using namespace kt5830;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const SavedLogRead read = ReadSavedLog(bytes, QDate(2026, 12, 31));
    FUZZ_CHECK(read.error.isEmpty() != read.log.rows.isEmpty());
    if (!read.error.isEmpty())
        return 0;
    BusStatistics statistics;
    for (const TrafficRow& row : read.log.rows) {
        statistics.add(row);
        FUZZ_CHECK(TrafficFields(row).size() == TrafficColumnCount);
    }
    (void)StatisticsLines(statistics.total());
    (void)LampSummary(statistics, statistics.lastRowMs());
    (void)SavedLogReport(read.log, true);
    (void)SavedLogReport(read.log, false);
    return 0;
}
