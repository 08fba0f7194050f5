// SPDX-License-Identifier: GPL-3.0-or-later
// Replies to "单次" through the real window: a pseudo-terminal plays the
// device, or kt5830-sim with its faults switched on. Only a whole answer
// writes the value boxes; every reply is counted, shown in txtState and
// brings the green lamp.

#include "support/Frames.h"
#include "support/Simulator.h"
#include "support/WindowFixture.h"

#include <QtTest>

namespace {

QStringList valueTexts(const frmMain& w) {
    QStringList texts;
    for (const QLineEdit* box : w.txtValue)
        texts << box->text();
    return texts;
}

// Marks every value box with a text and a colour a decoded reply never leaves.
void markValueBoxes(frmMain& w) {
    for (int k = 0; k < 8; ++k) {
        w.txtValue[k]->setText(QStringLiteral("m%1").arg(k));
        QPalette palette = w.txtValue[k]->palette();
        palette.setColor(QPalette::Text, Qt::red);
        w.txtValue[k]->setPalette(palette);
    }
}

const QStringList Marked{"m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7"};
// Registers 2500, 100, 30, 5, 7 in the boxes.
const QStringList Decoded{"25.00", "100", "30", "5", "7", "m5", "m6", "m7"};

} // namespace

class TestReplies : public QObject {
    Q_OBJECT
private slots:
    void reply_data();
    void reply();
    void simulatorFaults_data();
    void simulatorFaults();
};

void TestReplies::reply_data() {
    QTest::addColumn<QString>("station"); // txtStationID, txtFunID and txtDataLength of the query
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QByteArray>("request"); // what "单次" writes
    QTest::addColumn<QByteArray>("reply");   // written at once by the device
    QTest::addColumn<QStringList>("boxes");  // txtValue(0..7) afterwards

    const QByteArray query = Hex("01 03 00 00 00 05 85 C9");
    const QByteArray answer = Hex("01 03 0A 09 C4 00 64 00 1E 00 05 00 07 4A 5B");
    const auto row = [&](const char* name, QByteArray reply, QStringList boxes) {
        QTest::newRow(name) << "1"
                            << "3"
                            << "5" << query << reply << boxes;
    };
    row("good reply", answer, Decoded);
    row("bad CRC", Hex("01 03 0A 09 C4 00 64 00 1E 00 05 00 07 4A 5C"), Marked);
    row("noise before a good reply", Hex("A5") + answer, Marked);
    row("shorter than its byte count", Hex("01 03 10 09 C4 00 64 00 1E 00 05 00 07 4A 5B"), Marked);
    row("two replies in one read", answer + Hex("01 03 0A 00 01 00 02 00 03 00 04 00 05 CF 24"),
        Decoded);
    // A read of no registers: the 5-byte exception meets the threshold of 5.
    QTest::newRow("exception") << "1"
                               << "3"
                               << "0" << Hex("01 03 00 00 00 00 45 CA") << Hex("01 83 02 C0 F1")
                               << Marked;
    QTest::newRow("station 250 answered from address 7")
        << "250"
        << "3"
        << "5" << Hex("FA 03 00 00 00 05 90 42")
        << Hex("07 03 0A 09 C4 00 64 00 1E 00 05 00 07 43 9D") << Decoded;
    QTest::newRow("function 4") << "1"
                                << "4"
                                << "5" << Hex("01 04 00 00 00 05 30 09")
                                << Hex("01 04 0A 09 C4 00 64 00 1E 00 05 00 07 BF 90") << Decoded;
}

void TestReplies::reply() {
    QFETCH(QString, station);
    QFETCH(QString, function);
    QFETCH(QString, count);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, boxes);

    WindowFixture f;
    f.w().show();
    markValueBoxes(f.w());
    f.ui().txtStationID->setText(station);
    f.ui().txtFunID->setText(function);
    f.ui().txtDataLength->setText(count);
    QCOMPARE(f.query(), request);
    QCOMPARE(f.w().lamp->front(), Lamp::Yellow);

    f.reply(reply);
    f.device.settle();

    QCOMPARE(f.w().state.RecvCount, 1); // one event, however many frames it carried
    QCOMPARE(f.ui().lblErrCounter->text(), QStringLiteral("1"));
    QCOMPARE(f.ui().lblCounter->text(), QStringLiteral("1"));
    QCOMPARE(f.txtState(), receivedText(reply));
    QCOMPARE(f.w().lamp->front(), Lamp::Connected);
    QCOMPARE(valueTexts(f.w()), boxes);
    // A decoded register turns its box black; a kept box keeps its red.
    for (int k = 0; k < 8; ++k) {
        const bool decoded = boxes == Decoded && k < 5;
        QCOMPARE(f.w().txtValue[k]->palette().color(QPalette::Text),
                 QColor(decoded ? Qt::black : Qt::red));
    }
    QVERIFY(f.messages.shown.isEmpty());
}

// kt5830-sim --steady answers 2500, 100, 30, 0, 9600. With its faults on for
// every reply the hex and the counters move at each "单次"; the boxes do not.
void TestReplies::simulatorFaults_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("boxes");
    const QStringList decoded{"25.00", "100", "30", "0", "9600", "m5", "m6", "m7"};
    QTest::newRow("no fault") << QStringList{} << decoded;
    QTest::newRow("--bad-crc 100") << QStringList{"--bad-crc", "100"} << Marked;
    QTest::newRow("--noise 100") << QStringList{"--noise", "100"} << Marked;
}

void TestReplies::simulatorFaults() {
    QFETCH(QStringList, options);
    QFETCH(QStringList, boxes);

    Simulator sim;
    const QString line = sim.start(options + QStringList{"--steady", "--seed", "5"});
    QVERIFY2(!line.isEmpty(), "the simulator did not start");
    ToolWindow tool(line);
    frmMain& w = tool.w();
    QVERIFY(w.MSComm1.portOpen());
    markValueBoxes(w);

    for (int i = 1; i <= 4; ++i) {
        w.ui.txtState->clear();
        w.comDoOnce_Click();
        QTRY_COMPARE_WITH_TIMEOUT(w.state.RecvCount, i, 10000);
        QCOMPARE(w.ui.lblErrCounter->text(), QString::number(i));
        QCOMPARE(w.ui.lblCounter->text(), QString::number(i));
        QVERIFY(w.ui.txtState->toPlainText().size() >= 3 * 15);
        QCOMPARE(w.lamp->front(), Lamp::Connected);
        QCOMPARE(valueTexts(w), boxes);
    }
    QVERIFY(tool.messages.shown.isEmpty());
}

QTEST_MAIN(TestReplies)
#include "test_replies.moc"
