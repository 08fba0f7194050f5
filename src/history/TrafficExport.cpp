// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/TrafficExport.h"

#include "history/FileHeader.h"
#include "history/TextFiles.h"

namespace kt5830 {

namespace {

// Turns the rows of a traffic ring into tab-separated text or CSV. TrafficField formats one cell,
// TrafficFields gathers a row's cells in column order, and the two writers walk the ring from the
// oldest kept row, joining those cells into lines after the header lines. A time below zero means
// that it does not apply and gives an empty cell; 12345 µs gives "12.3".
QString Millis(qint64 us) {
    return us < 0 ? QString() : QString::number(static_cast<double>(us) / 1000.0, 'f', 1);
}

QString HexBytes(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

} // namespace

// The order must match the cases of TrafficField. The reader compares the column line with these
// names exactly, so after a change it no longer recognises the column lines of logs saved before.
QStringList TrafficColumns() {
    return {QStringLiteral("时间"),          QStringLiteral("间隔(ms)"),
            QStringLiteral("方向"),          QStringLiteral("字节"),
            QStringLiteral("含义"),          QStringLiteral("首字节(ms)"),
            QStringLiteral("末字节(ms)"),    QStringLiteral("帧内最长静默(ms)"),
            QStringLiteral("发送前静默(ms)")};
}

QString TrafficField(const TrafficRow& row, int column) {
    switch (column) {
    case 0:
        return LocalTimeText(row.wallMs);
    case 1:
        return Millis(row.sinceLastUs);
    case 2:
        // Tested before kind, because a request that was not sent also has the kind Sent.
        if (row.notSent)
            return QStringLiteral("未发送");
        return row.kind == TrafficPiece::Kind::Sent ? QStringLiteral("发送")
                                                    : QStringLiteral("接收");
    case 3:
        // byteCount may exceed the bytes kept; the " …" tells the reader that the piece was cut.
        return row.byteCount > row.bytes.size() ? HexBytes(row.bytes) + QStringLiteral(" …")
                                                : HexBytes(row.bytes);
    case 4:
        return row.words;
    case 5:
        return Millis(row.firstByteUs);
    case 6:
        return Millis(row.lastByteUs);
    case 7:
        return Millis(row.longestSilenceUs);
    case 8:
        return Millis(row.silenceUs);
    default:
        return QString();
    }
}

QStringList TrafficFields(const TrafficRow& row) {
    QStringList fields;
    for (int column = 0; column < TrafficColumnCount; ++column)
        fields << TrafficField(row, column);
    return fields;
}

QString TrafficTextLine(const TrafficRow& row) {
    return TrafficFields(row).join(QLatin1Char('\t'));
}

QString DroppedNote(qint64 dropped) {
    return dropped > 0 ? QStringLiteral("（最早的%1行已丢弃）").arg(dropped) : QString();
}

QString TrafficText(const TrafficRing& ring, const QStringList& header) {
    QString text;
    for (const QString& line : header)
        text += line + QLatin1Char('\n');
    if (ring.dropped() > 0)
        text += DroppedNote(ring.dropped()) + QLatin1Char('\n');
    for (qsizetype i = 0; i < ring.size(); ++i)
        text += TrafficTextLine(ring.at(i)) + QLatin1Char('\n');
    return text;
}

QString TrafficCsv(const TrafficRing& ring, const QStringList& header) {
    QString text;
    for (const QString& line : header)
        text += CsvField(line) + QLatin1String("\r\n");
    // The plain text has no such line; here it comes before the note on dropped rows.
    text += CsvLine(TrafficColumns()) + QLatin1String("\r\n");
    if (ring.dropped() > 0)
        text += CsvField(DroppedNote(ring.dropped())) + QLatin1String("\r\n");
    for (qsizetype i = 0; i < ring.size(); ++i)
        text += CsvLine(TrafficFields(ring.at(i))) + QLatin1String("\r\n");
    return text;
}

} // namespace kt5830
