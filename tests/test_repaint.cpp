// SPDX-License-Identifier: GPL-3.0-or-later
// What the screen shows after the window's own partial repaints, against the
// whole window painted afresh. Widgets that promise to paint every pixel they
// cover (opaque) let Qt skip the ones behind them; one that breaks the promise
// leaves stale pixels, and one that paints the wrong ground shows a patch.
// Each row brings the window into a state, lets it paint, then makes one
// change a poll cycle (or a fault) makes and lets it paint again.

#include "support/Frames.h"
#include "support/WindowFixture.h"

#include <QBackingStore>
#include <QScreen>
#include <QtTest>

#include <functional>

namespace {

using Step = std::function<void(WindowFixture&)>;

void settle() {
    // The window repaints on a posted update request; two rounds also take
    // the requests that painting itself posts.
    for (int i = 0; i < 2; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// What the window's backing store holds: what the screen shows.
QImage shown(QWidget& w) {
    return w.screen()->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// The whole window painted into an image that starts magenta: a pixel that no
// widget paints stays magenta.
QImage paintedWhole(QWidget& w) {
    QImage image(w.size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    w.render(&image);
    return image;
}

// The reply of a device to a query for `count` registers, each holding `value`.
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

// A query that goes out, and the device's answer to it.
void pollCycle(WindowFixture& f, int count, quint16 value) {
    f.ui().txtDataLength->setText(QString::number(count));
    QVERIFY(!f.query().isEmpty());
    settle();
    f.reply(registersReply(count, value));
}

struct Row {
    const char* name;
    Step arrange; // the state before, painted
    Step change;  // what the cycle or the fault changes
};

const Row Rows[] = {
    {"lamp green to yellow (request sent)", [](WindowFixture&) {},
     [](WindowFixture& f) { f.query(); }},
    {"lamp yellow to green (reply)", [](WindowFixture& f) { f.query(); },
     [](WindowFixture& f) { f.reply(QueryReply); }},
    {"lamp green to red (port closed)", [](WindowFixture&) {},
     [](WindowFixture& f) { f.w().Command1_Click(); }},
    {"lamp red to green (port opened)", [](WindowFixture& f) { f.w().Command1_Click(); },
     [](WindowFixture& f) { f.w().cmdCom_Click(); }},
    {"lamp red to yellow", [](WindowFixture& f) { f.w().lamp->bringToFront(Lamp::NotConnected); },
     [](WindowFixture& f) { f.w().lamp->bringToFront(Lamp::Yellow); }},
    {"counters from 0", [](WindowFixture&) {}, [](WindowFixture& f) { pollCycle(f, 5, 7); }},
    {"counters 9 to 10",
     [](WindowFixture& f) {
         f.setCounters(QStringLiteral("9"), QStringLiteral("9"));
         f.w().state.RecvCount = 9;
     },
     [](WindowFixture& f) { pollCycle(f, 5, 7); }},
    {"counters 99999 to 100000",
     [](WindowFixture& f) {
         f.setCounters(QStringLiteral("99999"), QStringLiteral("99999"));
         f.w().state.RecvCount = 99999;
     },
     [](WindowFixture& f) { pollCycle(f, 5, 7); }},
    {"counters past 65535",
     [](WindowFixture& f) {
         f.setCounters(QStringLiteral("65535"), QStringLiteral("65535"));
         f.w().state.RecvCount = 65535;
     },
     [](WindowFixture& f) { pollCycle(f, 5, 7); }},
    {"counters back to 1 (循环)",
     [](WindowFixture& f) { f.setCounters(QStringLiteral("123456"), QStringLiteral("123456")); },
     [](WindowFixture& f) {
         f.ui().txtTimerSet->setText(QStringLiteral("60000"));
         f.w().cmdOneM_Click();
         f.w().cmdStopOnce_Click();
     }},
    {"short reply after a long one", [](WindowFixture& f) { pollCycle(f, 8, 0xFFFF); },
     [](WindowFixture& f) { pollCycle(f, 1, 0); }},
    {"long reply after a short one", [](WindowFixture& f) { pollCycle(f, 1, 0); },
     [](WindowFixture& f) { pollCycle(f, 8, 0xFFFF); }},
    {"the same reply again", [](WindowFixture& f) { pollCycle(f, 5, 7); },
     [](WindowFixture& f) { pollCycle(f, 5, 7); }},
    {"a reply with a wrong CRC", [](WindowFixture& f) { pollCycle(f, 5, 7); },
     [](WindowFixture& f) {
         f.query();
         settle();
         QByteArray reply = registersReply(5, 0x1234);
         reply[reply.size() - 1] = char(reply.back() ^ 0x55);
         f.reply(reply);
     }},
};

} // namespace

class TestRepaint : public QObject {
    Q_OBJECT
private slots:
    void partialEqualsWhole_data();
    void partialEqualsWhole();
    void countersOnTheWindowGround();
};

void TestRepaint::partialEqualsWhole_data() {
    QTest::addColumn<int>("row");
    for (int i = 0; i < int(std::size(Rows)); ++i)
        QTest::newRow(Rows[i].name) << i;
}

void TestRepaint::partialEqualsWhole() {
    QFETCH(int, row);
    WindowFixture f;
    f.w().show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.w()));
    settle();
    Rows[row].arrange(f);
    settle();
    QCOMPARE(shown(f.w()), paintedWhole(f.w()));
    Rows[row].change(f);
    settle();
    QCOMPARE(shown(f.w()), paintedWhole(f.w()));
}

// The counters lie on the group box's ground, the window's grey: a counter
// that paints its own ground paints that grey, not the style's.
void TestRepaint::countersOnTheWindowGround() {
    WindowFixture f;
    f.w().show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.w()));
    settle();
    const QImage image = shown(f.w());
    const QColor ground =
        image.pixelColor(f.ui().Label1_1->mapTo(&f.w(), QPoint(0, 0)) - QPoint(2, 0));
    for (QLabel* counter : {f.ui().lblErrCounter, f.ui().lblCounter}) {
        const QPoint corner = counter->mapTo(&f.w(), QPoint(1, 1));
        QCOMPARE(image.pixelColor(corner), ground);
    }
}

QTEST_MAIN(TestRepaint)
#include "test_repaint.moc"
