// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/FileHeader.h"

#include <QDateTime>
#include <QTimeZone>

#include <limits>

namespace kt5830 {

// Writes times, header lines and names for the files the tool saves, all in local time.
// LocalTimeText() keeps the formatted text of the last second per thread and adds only the three
// millisecond digits while that second lasts. The header functions put the UTC offset beside the
// start time, since local time alone does not tell it. RunMarkLines() sets a separator before an
// ordinary header.
QString LocalTimeText(qint64 wallMs) {
    // Rows come many a second: the local time of the second is worked out once.
    thread_local qint64 second = std::numeric_limits<qint64>::min();
    thread_local QString head;
    constexpr qint64 Far = qint64{1} << 50; // beyond, no second's arithmetic is safe
    if (wallMs <= -Far || wallMs >= Far)
        return QDateTime::fromMSecsSinceEpoch(wallMs).toString(
            QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // Rounds down for times before 1970 too, so that ms below stays within 0 to 999: -1 gives s =
    // -1 and ms = 999, where plain division would give 0 and -1.
    const qint64 s = wallMs >= 0 ? wallMs / 1000 : -((-wallMs + 999) / 1000);
    if (s != second) {
        head = QDateTime::fromMSecsSinceEpoch(s * 1000).toString(
            QStringLiteral("yyyy-MM-dd HH:mm:ss."));
        second = s;
    }
    if (head.isEmpty())
        return {};
    const int ms = static_cast<int>(wallMs - s * 1000);
    QString text = head;
    text += QLatin1Char(static_cast<char>('0' + ms / 100));
    text += QLatin1Char(static_cast<char>('0' + ms / 10 % 10));
    text += QLatin1Char(static_cast<char>('0' + ms % 10));
    return text;
}

QString UtcOffsetText(qint64 wallMs) {
    const int seconds = QDateTime::fromMSecsSinceEpoch(wallMs).offsetFromUtc();
    // The sign is kept apart from the magnitude: -19800 s gives 330 minutes and then -05:30, and a
    // negative offset of less than an hour keeps its minus.
    const int minutes = std::abs(seconds) / 60;
    return QStringLiteral("%1%2:%3")
        .arg(seconds < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QStringList HeaderLines(const FileOrigin& origin, const QString& what) {
    const QString mark = QString(QChar(HeaderMark)) + QLatin1Char(' ');
    const QString start = QDateTime::fromMSecsSinceEpoch(origin.startMs)
                              .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return {mark + origin.program + QLatin1Char(' ') + what,
            mark + QStringLiteral("端口：%1 %2").arg(origin.port, origin.line),
            mark + QStringLiteral("开始：%1 %2").arg(start, UtcOffsetText(origin.startMs))};
}

QStringList RunMarkLines(const FileOrigin& origin, const QString& what) {
    return QStringList{QString(QChar(HeaderMark)) + QStringLiteral(" ——— 新的运行 ———")} +
           HeaderLines(origin, what);
}

QString ProposedFileName(const QString& stem, const QString& extension, qint64 wallMs) {
    return QStringLiteral("%1-%2.%3")
        .arg(stem, QDateTime::fromMSecsSinceEpoch(wallMs).toString(QStringLiteral("yyyyMMdd-HHmm")),
             extension);
}

QString WithExtension(const QString& path, const QString& extension) {
    // Only the same extension counts: with csv, log.CSV stays as it is and log.txt becomes
    // log.txt.csv.
    if (path.isEmpty() || extension.isEmpty() ||
        path.endsWith(QLatin1Char('.') + extension, Qt::CaseInsensitive))
        return path;
    return path + QLatin1Char('.') + extension;
}

} // namespace kt5830
