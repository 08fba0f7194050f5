// SPDX-License-Identifier: GPL-3.0-or-later
// The real window on COM1 ($KT5830_COM1), started as the tool starts and
// then "打开串口" clicked once; prints every box it showed as "text|detail",
// one a line, and last "open" or "closed". The open-failure tests run it as
// another user. With the word "noports" the system reports no serial port;
// with "lockpath" it prints only the lock file this user's open of
// $KT5830_COM1 would take.

#include "support/RecordingMessenger.h"

#include "app/MainWindow.h"
#include "serial/OpenFailure.h"
#include "serial/PortMap.h"

#include <QApplication>
#include <cstdio>
#include <cstring>

using namespace kt5830;

int main(int argc, char* argv[]) {
    if (argc > 1 && std::strcmp(argv[1], "lockpath") == 0) {
        std::printf("%s\n", qPrintable(SerialLockFilePath(qEnvironmentVariable("KT5830_COM1"))));
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "noports") == 0)
        SetPortSource([] { return QList<SystemPort>(); });
    QApplication app(argc, argv);
    RecordingMessenger messages;
    frmMain window(nullptr, &messages);
    window.Form_Load();
    window.cmdCom_Click();
    for (const Message& m : messages.shown)
        std::printf("%s|%s\n", qPrintable(m.text), qPrintable(m.detail));
    std::printf("%s\n", window.MSComm1.portOpen() ? "open" : "closed");
    return 0;
}
