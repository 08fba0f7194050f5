// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "history/FileHeader.h"
#include "history/TextFiles.h"

#include <QByteArrayView>
#include <QList>
#include <QStringList>

#include <optional>

namespace kt5830 {

// One whole answer to a register read, as the recorder writes it.
struct Reading {
    qint64 wallMs = 0;
    int station = 0;
    int startRegister = 0;
    QList<int> registers; // raw values, 0..65535
    QStringList boxTexts; // what txtValue(0)..txtValue(4) showed after it
};

// The reading in answer, when it is a whole answer (IsWholeAnswer) to the
// read request; the box texts are left to the caller.
std::optional<Reading> ReadingOf(QByteArrayView answer, QByteArrayView request, qint64 wallMs);

// The captions of the value boxes 0..4 (温度值, 阀值, 延时值, 湿度误差校准, 波特率).
QStringList ValueCaptions();

// The recorder's CSV: local time ("2026-12-31 12:22:30.519", which
// spreadsheets read as a date and time), its offset from UTC ("+08:00"),
// station, start register, count, the raw values of up to eight registers,
// then the five box texts.
QStringList ReadingColumns();
QStringList ReadingFields(const Reading& reading);

// Appends one CSV row per reading to a file, each pushed to the system at
// once, as AppendFile does. The first failure stops the recording, is told
// once through onFailure and kept in error(); recording() is false from then
// on.
class ReadingsRecorder {
public:
    // CRLF lines after the header (HeaderLines) and the column names; a file
    // that holds rows gets a run mark. false: error() says why.
    bool start(const FilePath& path, const FileOrigin& origin = {});
    void stop();
    bool record(const Reading& reading);

    void onFailure(std::function<void(const QString&)> told) { file_.onFailure(std::move(told)); }
    void onNotice(std::function<void(const QString&)> told) { file_.onNotice(std::move(told)); }

    bool recording() const { return file_.isOpen(); }
    QString path() const { return file_.path(); }
    QString error() const { return file_.error(); }

private:
    AppendFile file_;
};

} // namespace kt5830
