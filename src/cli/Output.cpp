// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Output.h"

#include <QDateTime>
#include <QJsonDocument>

#include <cstdio>
#include <limits>

#ifdef Q_OS_WIN
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace kt5830 {

void PrintOut(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void PrintBom() {
    std::fputs("\xEF\xBB\xBF", stdout);
}

void PrintErr(const QString& text) {
    std::fputs(text.toUtf8().constData(), stderr);
    std::fflush(stderr);
}

void PrintJson(const QJsonObject& object) {
    PrintOut(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) +
             QLatin1Char('\n'));
}

QString IsoTime(qint64 wallMs) {
    // The zone's offset is looked up once a minute, not for every row of a fast poll.
    static qint64 offsetMinute = -1;
    static int offset = 0;
    if (wallMs / 60000 != offsetMinute) {
        offsetMinute = wallMs / 60000;
        offset = QDateTime::fromMSecsSinceEpoch(wallMs).offsetFromUtc();
    }
    // Qt formats the local minute once ("2026-12-31T12:22:" and "+08:00");
    // each row adds its seconds and milliseconds.
    static qint64 cachedMinute = std::numeric_limits<qint64>::min();
    static int cachedOffset = 0;
    static QString head;
    static QString zone;
    const qint64 local = wallMs + qint64(offset) * 1000;
    const qint64 minute = local >= 0 ? local / 60000 : -1;
    if (minute < 0) // before 1970: left to Qt every time
        return QDateTime::fromMSecsSinceEpoch(wallMs, Qt::OffsetFromUTC, offset)
            .toString(Qt::ISODateWithMs);
    if (minute != cachedMinute || offset != cachedOffset) {
        const QString full = QDateTime::fromMSecsSinceEpoch(wallMs, Qt::OffsetFromUTC, offset)
                                 .toString(Qt::ISODateWithMs);
        // Only the usual four-digit years have the seconds at 17..22.
        if (full.size() < 24 || full[16] != u':' || full[19] != u'.')
            return full;
        cachedMinute = minute;
        cachedOffset = offset;
        head = full.left(17);
        zone = full.mid(23);
    }
    const int inMinute = static_cast<int>(local % 60000);
    const int seconds = inMinute / 1000;
    const int ms = inMinute % 1000;
    QString text;
    text.reserve(head.size() + 6 + zone.size());
    text += head;
    text += QLatin1Char(char('0' + seconds / 10));
    text += QLatin1Char(char('0' + seconds % 10));
    text += QLatin1Char('.');
    text += QLatin1Char(char('0' + ms / 100));
    text += QLatin1Char(char('0' + ms / 10 % 10));
    text += QLatin1Char(char('0' + ms % 10));
    text += zone;
    return text;
}

QString HexBytes(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

bool StdinIsTerminal() {
    return isatty(fileno(stdin)) != 0;
}

bool StderrIsTerminal() {
    return isatty(fileno(stderr)) != 0;
}

void AppendPadded(QString& line, QStringView text, int width) {
    int columns = 0;
    for (const QChar c : text)
        columns += c.unicode() >= 0x1100 ? 2 : 1;
    line += text;
    for (int pad = qMax(1, width - columns); pad > 0; --pad)
        line += QLatin1Char(' ');
}

QString Padded(const QString& text, int width) {
    QString line;
    line.reserve(text.size() + qMax(1, width));
    AppendPadded(line, text, width);
    return line;
}

} // namespace kt5830
