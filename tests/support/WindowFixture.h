// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The real window on a device path, and the window with COM1 mapped to a
// pseudo-terminal the test plays.

#include "support/Pty.h"
#include "support/RecordingMessenger.h"
#include "support/TrafficTally.h"
#include "support/Wait.h"

#include "app/MainWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <memory>

using namespace kt5830;

// The real window, its real comm control on whatever device COM1 names, and
// its boxes recorded, with what passed the control from start-up on.
// Start-up has run, so COM1 is open when it can be.
struct ToolWindow {
    RecordingMessenger messages;
    std::unique_ptr<frmMain> window;
    std::unique_ptr<TrafficTally> traffic;

    explicit ToolWindow(const QString& devicePath) {
        qputenv("KT5830_COM1", devicePath.toLocal8Bit());
        window = std::make_unique<frmMain>(nullptr, &messages);
        traffic = std::make_unique<TrafficTally>(window->MSComm1);
        window->Form_Load();
    }
    frmMain& w() { return *window; }
    Ui::frmMain& ui() { return window->ui; }
    QString txtCommand() { return ui().txtCommand->toPlainText(); }
    QString txtState() { return ui().txtState->toPlainText(); }
    // A counter caption as a number.
    static int number(const QLabel* label) { return label->text().toInt(); }
    // The two counters as if so many requests and events had been counted.
    void setCounters(const QString& requests, const QString& events) {
        window->session.setCounters(requests.toLongLong(), events.toInt());
        ui().lblCounter->setText(requests);
        ui().lblErrCounter->setText(events);
    }
};

// The device comes first, so it is there before the window opens it and
// still there when the window lets go of it.
struct PtyDevice {
    Pty device;
};

// The window with COM1 on a pseudo-terminal the test plays as the device.
struct WindowFixture : PtyDevice, ToolWindow {
    // withCom1 false: COM1 names a device that does not exist.
    explicit WindowFixture(bool withCom1 = true)
        : ToolWindow(withCom1 ? device.path() : QStringLiteral("/dev/kt5830-none")) {}

    // Clicks "单次" and returns what went onto the line.
    QByteArray query(qsizetype expect = 8) {
        window->comDoOnce_Click();
        return device.read(expect);
    }
    // The device answers; waits until the window has handled it.
    void reply(const QByteArray& bytes) {
        const int before = window->state.RecvCount;
        device.write(bytes);
        QTRY_VERIFY_WITH_TIMEOUT(window->state.RecvCount > before, 10000);
    }
    // The device writes bytes; waits until they are in the comm control and
    // what their arrival set going (a receive event, if one is due) has run.
    void arrive(const QByteArray& bytes) {
        const qsizetype before = traffic->received.size();
        device.write(bytes);
        QVERIFY(waitFor([&] { return traffic->received.size() >= before + bytes.size(); }));
        QVERIFY(drainQueued());
    }
};
