// kt5830-icongen: writes the tool's icon as PNG files for the desktop's icon
// theme, drawn by the same code that draws the window's icon.
//
//   kt5830-icongen SIZE FILE [SIZE FILE ...]
//
// Each FILE gets a square image of SIZE pixels; missing folders are made.
#include "app/AppIcon.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    if (argc < 3 || argc % 2 != 1) {
        std::fprintf(stderr, "usage: kt5830-icongen SIZE FILE [SIZE FILE ...]\n");
        return 2;
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        char* end = nullptr;
        const long size = std::strtol(argv[i], &end, 10);
        if (end == argv[i] || *end != '\0' || size < 1 || size > 1024) {
            std::fprintf(stderr, "kt5830-icongen: bad size '%s'\n", argv[i]);
            return 2;
        }
        const QString file = QString::fromLocal8Bit(argv[i + 1]);
        QDir().mkpath(QFileInfo(file).absolutePath());
        const QImage image = AppIconImage(int(size), int(size));
        if (!image.save(file, "PNG")) {
            std::fprintf(stderr, "kt5830-icongen: cannot write %s\n", argv[i + 1]);
            return 1;
        }
    }
    return 0;
}
