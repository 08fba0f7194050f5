// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/Readings.h"

#include "history/FileHeader.h"
#include "modbus/Answer.h"

namespace kt5830 {

// Turns an answer and its request into a Reading, lays it out as CSV fields and appends it through
// an AppendFile. ReadingColumns and ReadingFields must change together: each gives five leading
// columns, eight for registers and five for box texts, 18 in all.
static constexpr int MaxRegisterColumns = 8;

std::optional<Reading> ReadingOf(QByteArrayView answer, QByteArrayView request, qint64 wallMs) {
    // The start register is read from request bytes 2 and 3, hence the least size of 4.
    if (!IsWholeAnswer(answer) || request.size() < 4)
        return std::nullopt;
    const auto byte = [](QByteArrayView b, qsizetype i) { return static_cast<quint8>(b[i]); };
    Reading r;
    r.wallMs = wallMs;
    r.station = byte(answer, 0);
    // The answer does not carry the start register, so it comes from the request, high byte first:
    // 0x01 0x02 is 258.
    r.startRegister = byte(request, 2) * 256 + byte(request, 3);
    const int count = byte(answer, 2) / 2;
    for (int j = 0; j < count; ++j)
        r.registers << byte(answer, 3 + 2 * j) * 256 + byte(answer, 4 + 2 * j);
    return r;
}

QStringList ValueCaptions() {
    return {QStringLiteral("温度值"), QStringLiteral("阀值"), QStringLiteral("延时值"),
            QStringLiteral("湿度误差校准"), QStringLiteral("波特率")};
}

QStringList ReadingColumns() {
    QStringList columns{QStringLiteral("时间"), QStringLiteral("UTC偏移"), QStringLiteral("站号"),
                        QStringLiteral("起始寄存器"), QStringLiteral("数量")};
    for (int j = 0; j < MaxRegisterColumns; ++j)
        columns << QStringLiteral("寄存器+%1").arg(j);
    return columns + ValueCaptions();
}

QStringList ReadingFields(const Reading& reading) {
    QStringList fields{LocalTimeText(reading.wallMs), UtcOffsetText(reading.wallMs),
                       QString::number(reading.station), QString::number(reading.startRegister),
                       QString::number(reading.registers.size())};
    // Three registers leave five empty fields, so the box texts stay under their captions.
    // Registers past the eighth get no field, though the count still includes them.
    for (int j = 0; j < MaxRegisterColumns; ++j)
        fields << (j < reading.registers.size() ? QString::number(reading.registers[j])
                                                : QString());
    for (int box = 0; box < 5; ++box)
        fields << reading.boxTexts.value(box);
    return fields;
}

bool ReadingsRecorder::start(const FilePath& path, const FileOrigin& origin) {
    // Must come before open(), which already ends the header lines with it.
    file_.setLineEnd("\r\n");
    QStringList header;
    for (const QString& line : HeaderLines(origin, QStringLiteral("数据记录")))
        header << CsvField(line);
    QStringList resumed;
    for (const QString& line : RunMarkLines(origin, QStringLiteral("数据记录")))
        resumed << CsvField(line);
    return file_.open(path, header << CsvLine(ReadingColumns()), resumed);
}

void ReadingsRecorder::stop() {
    file_.close();
}

bool ReadingsRecorder::record(const Reading& reading) {
    return file_.append(CsvLine(ReadingFields(reading)));
}

} // namespace kt5830
