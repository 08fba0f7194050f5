#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/history/LineHistory.h"

#include <QApplication>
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
    PrepareApplication(KT5830_VERSION);
    QuitOnTerminationSignals();
    frmMain window;
    // Recording from before start-up opens the port.
    new LineHistory(window);
    window.Form_Load();
    ShowCentred(window);
    return app.exec();
}
