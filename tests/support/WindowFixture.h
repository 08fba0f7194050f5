#pragma once

// The real window with COM1 mapped to a pseudo-terminal the test plays.

#include "support/Pty.h"
#include "support/RecordingMessenger.h"

#include "app/MainWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <memory>

struct WindowFixture {
    Pty device;
    RecordingMessenger messages;
    std::unique_ptr<frmMain> window;

    // withCom1 false: COM1 names a device that does not exist.
    explicit WindowFixture(bool withCom1 = true) {
        qputenv("KT5830_COM1",
                withCom1 ? device.path().toLocal8Bit() : QByteArray("/dev/kt5830-none"));
        window = std::make_unique<frmMain>(nullptr, &messages);
        window->Form_Load();
    }

    frmMain& w() { return *window; }
    Ui::frmMain& ui() { return window->ui; }

    // Clicks "单次" and returns what went onto the line.
    QByteArray query(qsizetype expect = 8) {
        window->comDoOnce_Click();
        return device.read(expect, 1000);
    }
    // The device answers; waits until the window has handled it.
    void reply(const QByteArray& bytes) {
        const int before = window->state.RecvCount;
        device.write(bytes);
        QTRY_VERIFY_WITH_TIMEOUT(window->state.RecvCount > before, 2000);
    }
    QString txtCommand() { return ui().txtCommand->toPlainText(); }
    QString txtState() { return ui().txtState->toPlainText(); }
};
