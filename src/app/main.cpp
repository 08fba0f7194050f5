#include "app/CompactStyle.h"
#include "app/MainWindow.h"

#include <QApplication>
#include <QFontDatabase>
#include <QScreen>
#include <cstdio>
#include <cstring>

int main(int argc, char* argv[]) {
    // The only command-line words: they print one line and end.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("kt5830-tool %s\n", KT5830_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("Usage: kt5830-tool  (KT5830 MODBUS RTU service tool; COMn maps to "
                        "$KT5830_COMn or the n-th serial port)\n");
            return 0;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kt5830-tool"));
    QApplication::setApplicationVersion(QStringLiteral(KT5830_VERSION));
    QApplication::setStyle(new CompactStyle);
#ifndef Q_OS_WIN
    // A CJK face whose Latin letters and blanks are half as wide as a Chinese
    // character, like the fonts the layout was drawn with: the captions then
    // fit their boxes, and the blanks of "将地址      修改为  " leave room for
    // the two address boxes.
    const QStringList installed = QFontDatabase::families();
    for (const char* family :
         {"Noto Sans Mono CJK SC", "Noto Sans CJK SC", "WenQuanYi Micro Hei"}) {
        if (installed.contains(QLatin1String(family))) {
            QFont face = QApplication::font();
            face.setFamily(QString::fromLatin1(family));
            QApplication::setFont(face);
            break;
        }
    }
#endif

    frmMain window;
    window.Form_Load();

    // Centred by the tool itself: without a window manager nothing else would.
    if (const QScreen* screen = window.screen()) {
        const QRect area = screen->availableGeometry();
        window.move(area.center() - QPoint(window.width() / 2, window.height() / 2));
    }
    window.show();
    return app.exec();
}
