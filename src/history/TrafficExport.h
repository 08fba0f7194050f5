// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "history/TrafficRing.h"

#include <QStringList>

namespace kt5830 {

// The columns of the traffic log, as the window, the text and the CSV show them.
inline constexpr int TrafficColumnCount = 9;
QStringList TrafficColumns();
// Logs saved before the silence before a request was shown lack the last column.
inline constexpr int OldTrafficColumnCount = 8;

// A row's fields under TrafficColumns(): local date and time with
// milliseconds, the time since the previous row in ms, 发送/接收/未发送, the
// bytes in hex (" …" after the first bytes of a piece cut short), the words,
// the times to the first and last byte in ms, the longest silence in ms and
// the silence before a request in ms (empty where they do not apply).
QStringList TrafficFields(const TrafficRow& row);
// One of them, for a view that shows a cell at a time.
QString TrafficField(const TrafficRow& row, int column);

// One row as one line of text, fields separated by tabs.
QString TrafficTextLine(const TrafficRow& row);

// The note that heads a log whose oldest rows were dropped (empty if none).
QString DroppedNote(qint64 dropped);

// The whole ring as text (one row a line, LF) or CSV (the column names
// first, CRLF), after the file's header lines (HeaderLines); a ring that
// dropped rows begins with the note, as a line of its own.
QString TrafficText(const TrafficRing& ring, const QStringList& header = {});
QString TrafficCsv(const TrafficRing& ring, const QStringList& header = {});

} // namespace kt5830
