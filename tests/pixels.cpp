// SPDX-License-Identifier: GPL-3.0-or-later
// kt5830-pixels: the main window's pixels in a fixed row of states (a poll
// cycle, a long and a short reply, big counters, a focused box with a
// selection, a button under the mouse, the window inactive), one PNG a
// state, to set one build's window against another's.
// Usage: kt5830-pixels DIR

#include "support/WindowFixture.h"

#include "app/Application.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTest>
#include <cstdio>
#include <functional>

using namespace kt5830;

namespace {

QByteArray registersReply(int count, quint16 value) {
    QByteArray pdu("\x01\x03", 2);
    pdu.append(char(2 * count));
    for (int i = 0; i < count; ++i) {
        pdu.append(char(value >> 8));
        pdu.append(char(value & 0xFF));
    }
    quint16 crc = 0xFFFF;
    for (char c : pdu) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    pdu.append(char(crc & 0xFF));
    pdu.append(char(crc >> 8));
    return pdu;
}

void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PrepareApplication("pixels");
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    WindowFixture f;
    f.w().show();
    if (!QTest::qWaitForWindowExposed(&f.w()))
        return 1;
    settle();
    int n = 0;
    bool ok = true;
    const auto save = [&](const char* name) {
        settle();
        QWidget& w = f.w();
        const QImage shown = w.screen()->grabWindow(w.winId()).toImage();
        QImage whole(w.size(), QImage::Format_RGB32);
        whole.fill(Qt::magenta);
        w.render(&whole);
        const QString base = QStringLiteral("%1-%2").arg(++n, 2, 10, QLatin1Char('0')).arg(name);
        ok = shown.convertToFormat(QImage::Format_RGB32).save(out.filePath(base + ".png")) && ok;
        ok = whole.save(out.filePath(base + "-whole.png")) && ok;
    };
    const auto cycle = [&](int count, quint16 value) {
        f.ui().txtDataLength->setText(QString::number(count));
        f.query();
        settle();
        f.reply(registersReply(count, value));
    };
    save("start");
    f.query();
    save("request");
    f.reply(registersReply(5, 7));
    save("reply");
    cycle(5, 7);
    save("same-reply");
    for (quint16 v = 100; v < 104; ++v)
        cycle(5, v);
    save("drifting");
    cycle(8, 0xFFFF);
    save("long-reply");
    cycle(1, 0);
    save("short-reply");
    f.setCounters(QStringLiteral("99999"), QStringLiteral("99999"));
    f.w().state.RecvCount = 99999;
    cycle(5, 7);
    save("counters");
    f.ui().txtState->setFocus();
    f.ui().txtState->selectAll();
    save("selected");
    f.ui().txtCommand->setFocus();
    save("focus-moved");
    f.w().Command1_Click();
    save("closed");
    QTest::mouseMove(f.ui().cmdCom);
    save("hovered");
    // Behind another window: the colours of an inactive window.
    QWidget other;
    other.setGeometry(f.w().geometry().right() + 10, 0, 100, 100);
    other.show();
    other.activateWindow();
    if (!QTest::qWaitForWindowActive(&other))
        return 1;
    save("inactive");
    std::printf("%d states in %s\n", n, qPrintable(out.path()));
    return ok ? 0 : 1;
}
