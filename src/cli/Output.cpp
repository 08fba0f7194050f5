// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Output.h"

#include <QDateTime>
#include <QJsonDocument>

#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

void PrintOut(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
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
    return QDateTime::fromMSecsSinceEpoch(wallMs, Qt::OffsetFromUTC, offset)
        .toString(Qt::ISODateWithMs);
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

QString Padded(const QString& text, int width) {
    int columns = 0;
    for (const QChar c : text)
        columns += c.unicode() >= 0x1100 ? 2 : 1;
    return text + QString(qMax(1, width - columns), QLatin1Char(' '));
}
