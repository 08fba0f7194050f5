#include "app/AppIcon.h"
#include "app/CompactStyle.h"
#include "app/MainWindow.h"

#include <QApplication>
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
    QApplication::setWindowIcon(AppIcon());
    QApplication::setStyle(new CompactStyle);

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
