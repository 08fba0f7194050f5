#include "history/TrafficExport.h"

#include "history/TextFiles.h"

#include <QDateTime>

namespace {

QString Millis(qint64 us) {
    return us < 0 ? QString() : QString::number(static_cast<double>(us) / 1000.0, 'f', 1);
}

QString HexBytes(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

} // namespace

QStringList TrafficColumns() {
    return {QStringLiteral("时间"),       QStringLiteral("间隔(ms)"),
            QStringLiteral("方向"),       QStringLiteral("字节"),
            QStringLiteral("含义"),       QStringLiteral("首字节(ms)"),
            QStringLiteral("末字节(ms)"), QStringLiteral("帧内最长静默(ms)")};
}

QStringList TrafficFields(const TrafficRow& row) {
    return {QDateTime::fromMSecsSinceEpoch(row.wallMs).toString(QStringLiteral("HH:mm:ss.zzz")),
            Millis(row.sinceLastUs),
            row.kind == TrafficPiece::Kind::Sent ? QStringLiteral("发送") : QStringLiteral("接收"),
            HexBytes(row.bytes),
            row.words,
            Millis(row.firstByteUs),
            Millis(row.lastByteUs),
            Millis(row.longestSilenceUs)};
}

QString TrafficTextLine(const TrafficRow& row) {
    return TrafficFields(row).join(QLatin1Char('\t'));
}

QString DroppedNote(qint64 dropped) {
    return dropped > 0 ? QStringLiteral("（最早的%1行已丢弃）").arg(dropped) : QString();
}

QString TrafficText(const TrafficRing& ring) {
    QString text;
    if (ring.dropped() > 0)
        text += DroppedNote(ring.dropped()) + QLatin1Char('\n');
    for (qsizetype i = 0; i < ring.size(); ++i)
        text += TrafficTextLine(ring.at(i)) + QLatin1Char('\n');
    return text;
}

QString TrafficCsv(const TrafficRing& ring) {
    QString text = CsvLine(TrafficColumns()) + QLatin1String("\r\n");
    if (ring.dropped() > 0)
        text += CsvField(DroppedNote(ring.dropped())) + QLatin1String("\r\n");
    for (qsizetype i = 0; i < ring.size(); ++i)
        text += CsvLine(TrafficFields(ring.at(i))) + QLatin1String("\r\n");
    return text;
}
