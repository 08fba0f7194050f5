// SPDX-License-Identifier: GPL-3.0-or-later
// kt5830-icongen: writes the tool's icon as PNG files for the desktop's icon
// theme, drawn by the same code that draws the window's icon.
//
//   kt5830-icongen SIZE FILE [SIZE FILE ...]
//   kt5830-icongen --ico FILE SIZE [SIZE ...]
//
// Each FILE gets a square image of SIZE pixels; missing folders are made.
// With --ico, FILE is one Windows icon holding every SIZE (PNG images inside,
// as Windows Vista and later read them), for the Windows program's resources.
#include "app/AppIcon.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QtEndian>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace kt5830;

namespace {

// A size from the command line; 0 when it is not one.
int ParseSize(const char* text) {
    char* end = nullptr;
    const long size = std::strtol(text, &end, 10);
    return end == text || *end != '\0' || size < 1 || size > 1024 ? 0 : int(size);
}

template <typename T> void Append(QByteArray& bytes, T value) {
    const T le = qToLittleEndian(value);
    bytes.append(reinterpret_cast<const char*>(&le), sizeof le);
}

// An ICO file: the header, one directory entry per image, then the images.
int WriteIco(const QString& file, const QList<int>& sizes) {
    QList<QByteArray> images;
    for (int size : sizes) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        AppIconImage(size, size).save(&buffer, "PNG");
        images << png;
    }
    QByteArray ico;
    Append<quint16>(ico, 0); // reserved
    Append<quint16>(ico, 1); // an icon
    Append<quint16>(ico, quint16(sizes.size()));
    quint32 offset = 6 + 16 * quint32(sizes.size());
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        const quint8 side = sizes[i] >= 256 ? 0 : quint8(sizes[i]); // 0 stands for 256
        Append<quint8>(ico, side);
        Append<quint8>(ico, side);
        Append<quint8>(ico, 0);   // no palette
        Append<quint8>(ico, 0);   // reserved
        Append<quint16>(ico, 1);  // planes
        Append<quint16>(ico, 32); // bits per pixel
        Append<quint32>(ico, quint32(images[i].size()));
        Append<quint32>(ico, offset);
        offset += quint32(images[i].size());
    }
    for (const QByteArray& png : images)
        ico += png;
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(ico) != ico.size()) {
        std::fprintf(stderr, "kt5830-icongen: cannot write %s\n", qPrintable(file));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc >= 4 && std::strcmp(argv[1], "--ico") == 0) {
        QList<int> sizes;
        for (int i = 3; i < argc; ++i) {
            const int size = ParseSize(argv[i]);
            if (size == 0 || size > 256) {
                std::fprintf(stderr, "kt5830-icongen: bad icon size '%s'\n", argv[i]);
                return 2;
            }
            sizes << size;
        }
        return WriteIco(QString::fromLocal8Bit(argv[2]), sizes);
    }
    if (argc < 3 || argc % 2 != 1) {
        std::fprintf(stderr, "usage: kt5830-icongen SIZE FILE [SIZE FILE ...]\n");
        return 2;
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        const int size = ParseSize(argv[i]);
        if (size == 0) {
            std::fprintf(stderr, "kt5830-icongen: bad size '%s'\n", argv[i]);
            return 2;
        }
        const QString file = QString::fromLocal8Bit(argv[i + 1]);
        QDir().mkpath(QFileInfo(file).absolutePath());
        const QImage image = AppIconImage(size, size);
        if (!image.save(file, "PNG")) {
            std::fprintf(stderr, "kt5830-icongen: cannot write %s\n", argv[i + 1]);
            return 1;
        }
    }
    return 0;
}
