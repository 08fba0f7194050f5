#include "history/TextFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

QString CsvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString CsvLine(const QStringList& fields) {
    QStringList out;
    out.reserve(fields.size());
    for (const QString& f : fields)
        out << CsvField(f);
    return out.join(QLatin1Char(','));
}

bool AppendFile::open(const QString& path, const QString& header) {
    close();
    error_.clear();
    file_.setFileName(path);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append)) {
        error_ = QStringLiteral("无法写入文件 %1：%2").arg(path, file_.errorString());
        return false;
    }
    if (file_.size() == 0) {
        QByteArray start(Utf8Bom);
        if (!header.isEmpty())
            start += header.toUtf8() + '\n';
        return write(start);
    }
    return true;
}

void AppendFile::close() {
    if (file_.isOpen())
        file_.close();
}

bool AppendFile::append(const QString& line) {
    if (!file_.isOpen())
        return false;
    return write(line.toUtf8() + '\n');
}

bool AppendFile::write(const QByteArray& bytes) {
    if (file_.write(bytes) == bytes.size() && file_.flush())
        return true;
    error_ = QStringLiteral("写入文件 %1 失败：%2").arg(file_.fileName(), file_.errorString());
    file_.close();
    return false;
}

QString SaveText(const QString& path, const QString& text) {
    const QByteArray bytes = QByteArray(Utf8Bom) + text.toUtf8();
    // A device or a pipe is written into: the safe save writes a temporary
    // file beside the target and renames it over, which would replace a
    // device node with a regular file.
    const QFileInfo target(path);
    const bool inPlace = target.exists() && !target.isFile();
    QFile direct(path);
    QSaveFile safe(path);
    QFileDevice& file = inPlace ? static_cast<QFileDevice&>(direct) : safe;
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("无法写入文件 %1：%2").arg(path, file.errorString());
    if (file.write(bytes) != bytes.size() || !(inPlace ? direct.flush() : safe.commit()))
        return QStringLiteral("写入文件 %1 失败：%2").arg(path, file.errorString());
    return QString();
}
