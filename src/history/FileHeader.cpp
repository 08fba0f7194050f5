// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/FileHeader.h"

#include <QDateTime>
#include <QTimeZone>

namespace kt5830 {

QString LocalTimeText(qint64 wallMs) {
    return QDateTime::fromMSecsSinceEpoch(wallMs).toString(
        QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QString UtcOffsetText(qint64 wallMs) {
    const int seconds = QDateTime::fromMSecsSinceEpoch(wallMs).offsetFromUtc();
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
    if (path.isEmpty() || extension.isEmpty() ||
        path.endsWith(QLatin1Char('.') + extension, Qt::CaseInsensitive))
        return path;
    return path + QLatin1Char('.') + extension;
}

} // namespace kt5830
