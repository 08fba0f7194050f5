// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace kt5830 {

// Output of kt5830-cli: UTF-8 on stdout (the rows) and stderr (messages),
// each line pushed out at once so a pipe or a file sees it as it happens.
void PrintOut(const QString& text);
void PrintErr(const QString& text);
// The UTF-8 byte order mark a CSV begins with, so spreadsheets read the Chinese header.
void PrintBom();
// One JSON object on a line of its own.
void PrintJson(const QJsonObject& object);

// Standard output that stopped taking the rows: errno of the first write
// that failed (EPIPE: its reader has gone), 0 while none has. Rows after it
// are dropped; `failed` is called once, from the write that met it.
int OutputError();
void OnOutputFailure(std::function<void()> failed);
// What stderr says of it: empty for a reader that has gone, as `head` expects.
QString OutputFailureText();
// Standard input, output and error that are closed get /dev/null, so that a
// port opened later never becomes one of them; true when stdout was closed.
bool GuardStandardStreams();

// The time as the recording writes it: ISO 8601, local, with milliseconds
// and the offset.
QString IsoTime(qint64 wallMs);

// Bytes as the traffic texts show them: "01 03 00 00".
QString HexBytes(const QByteArray& bytes);

// Whether standard input / standard error is a terminal.
bool StdinIsTerminal();
bool StderrIsTerminal();

// Columns padded so that captions line up: each field followed by blanks up
// to `width` columns (a Chinese character counts two).
QString Padded(const QString& text, int width);
void AppendPadded(QString& line, QStringView text, int width);

} // namespace kt5830
