// SPDX-License-Identifier: GPL-3.0-or-later
// The listener's cutter: what reads of a line, at what times, make as frames.
#include "cli/ListenCutter.h"

#include "support/Crc.h"
#include "support/Frames.h"

#include <QTest>

using namespace kt5830;

namespace {

// At 9600 baud a character is 1042 us, the silence between frames 3647 us.
constexpr int Baud = 9600;

// The expected lists in cuts_data compare exact bytes, so a change to one of these frames must
// keep its length fields and closing CRC consistent.
const QByteArray Read = QueryFrame; // 01 03 00 00 00 05 85 C9
const QByteArray Answer = QueryReply;
const QByteArray Exception = Hex("01 83 02 c0 f1");
// The normal reply to function 06 repeats the request, so this one constant stands for both; only
// its place in the conversation tells them apart.
const QByteArray Write = Hex("01 06 00 01 00 0a 58 0d");
const QByteArray Broadcast = Framed(Hex("00 06 0A 00 00 64"));
// Registers and Written share their first six bytes, 01 10 00 01 00 02. The request goes on with a
// byte count of 04 and its data, 13 bytes in total; the answer is complete at 8.
const QByteArray Registers = Hex("01 10 00 01 00 02 04 00 0a 01 02 92 30");
const QByteArray Written = Hex("01 10 00 01 00 02 10 08");
const QByteArray ReadWrite = Hex("01 17 00 03 00 06 00 0e 00 03 06 00 ff 00 ff 00 ff 46 91");
const QByteArray ReadWritten = Hex("01 17 0c 03 eb 00 85 03 ed 03 ee 03 ef 03 f0 0b 2b");
const QByteArray MaskWrite = Hex("01 16 00 04 00 f2 00 25 67 ee");
const QByteArray ServerId = Hex("01 11 c0 2c");
const QByteArray ServerIdAnswer = Hex("01 11 09 50 79 6d 6f 64 62 75 73 ff 8d dc");
const QByteArray Identify = Hex("01 2b 0e 04 01 b2 e7");
// Nothing here gives the total length: it follows from walking the objects. The 01 after the two
// zeros counts one object, then come its id 01, its length 02 and two bytes, then the CRC.
const QByteArray Identified = Hex("01 2b 0e 04 83 00 00 01 01 02 50 4d 6d ac");
const QByteArray Unknown = Framed(Hex("01 41 AA BB"));
const QByteArray UnknownAnswer = Framed(Hex("01 41 CC"));

// A reply of 255 bytes: three of header, 250 (FA) of data and two of CRC. At 1042 us a character
// it lasts about 266 ms, which is why its row puts it at 300000, well after the request at 1000.
QByteArray Long() {
    QByteArray registers(250, '\x5A');
    return Framed(Hex("01 03 FA") + registers);
}

// Makes a frame comparable as text: a letter for its kind, then its bytes in hex. Unanswered gives
// a bare U. Q, A, B and N below must keep the same letters and spacing, or the rows stop matching.
QString Text(const HeardFrame& f) {
    switch (f.kind) {
    case HeardFrame::Kind::Request:
        return (f.broadcast ? "B " : "Q ") + QString::fromLatin1(f.bytes.toHex(' '));
    case HeardFrame::Kind::Reply:
        return "A " + QString::fromLatin1(f.bytes.toHex(' '));
    case HeardFrame::Kind::Noise:
        return "N " + QString::fromLatin1(f.bytes.toHex(' '));
    case HeardFrame::Kind::Unanswered:
        return QStringLiteral("U");
    }
    return QString();
}

QString Q(const QByteArray& f) {
    return "Q " + QString::fromLatin1(f.toHex(' '));
}
QString A(const QByteArray& f) {
    return "A " + QString::fromLatin1(f.toHex(' '));
}
QString B(const QByteArray& f) {
    return "B " + QString::fromLatin1(f.toHex(' '));
}
QString N(const QByteArray& f) {
    return "N " + QString::fromLatin1(f.toHex(' '));
}

} // namespace

class TestListen : public QObject {
    Q_OBJECT
private slots:
    void cuts_data();
    void cuts();
    void timesOfAFrame();
};

// Reads at their times (us); then the line is silent ("quiet"), the next
// read is still to come ("open"), or the master's wait is over ("give up").
void TestListen::cuts_data() {
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<QList<qint64>>("at");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QStringList>("heard");
    // Each read needs its own time, as cuts uses one index for both lists, and a row needs at
    // least one read because cuts asks for the last time.
    const auto row = [](const char* name, const QByteArrayList& reads, const QList<qint64>& at,
                        const char* end, const QStringList& heard) {
        QTest::newRow(name) << reads << at << QString::fromLatin1(end) << heard;
    };
    // The answer at its full length with the last CRC byte replaced by zero, so that the check
    // fails and not the length.
    const QByteArray bad = Answer.first(14) + '\x00';
    row("request and answer", {Read, Answer}, {1000, 20000}, "quiet", {Q(Read), A(Answer)});
    row("both in one read", {Read + Answer}, {20000}, "quiet", {Q(Read), A(Answer)});
    row("answer in two reads", {Read, Answer.first(6), Answer.sliced(6)}, {1000, 20000, 30000},
        "quiet", {Q(Read), A(Answer)});
    row("answer still coming", {Read, Answer.first(6)}, {1000, 20000}, "open", {Q(Read)});
    row("exception", {Read, Exception}, {1000, 20000}, "quiet", {Q(Read), A(Exception)});
    // The next request is what brings out the U for the first. The second Read gets none, even
    // after a second of silence: that takes a further request or giveUp.
    row("unanswered, then the next", {Read, Read}, {1000, 900000}, "quiet",
        {Q(Read), "U", Q(Read)});
    row("write unanswered", {Write}, {1000}, "give up", {Q(Write), "U"});
    // The same bytes twice, yet the second is the answer, because a write is pending. Giving up
    // then adds no U.
    row("write answered", {Write, Write}, {1000, 20000}, "give up", {Q(Write), A(Write)});
    row("broadcast awaits nothing", {Broadcast, Read, Answer}, {1000, 200000, 230000}, "give up",
        {B(Broadcast), Q(Read), A(Answer)});
    row("broadcast, then a write", {Broadcast, Write, Write}, {1000, 200000, 230000}, "quiet",
        {B(Broadcast), Q(Write), A(Write)});
    row("write multiple, one read", {Registers + Written}, {1000}, "quiet",
        {Q(Registers), A(Written)});
    // The row ends "open", so these four frames must come apart by their own lengths, with no
    // silence between or after them.
    row("read/write, then more", {ReadWrite + ReadWritten + Read + Answer}, {1000}, "open",
        {Q(ReadWrite), A(ReadWritten), Q(Read), A(Answer)});
    row("mask write, then more", {MaskWrite + MaskWrite + Read}, {1000}, "open",
        {Q(MaskWrite), A(MaskWrite), Q(Read)});
    row("server id", {ServerId, ServerIdAnswer, Read}, {1000, 9000, 90000}, "open",
        {Q(ServerId), A(ServerIdAnswer), Q(Read)});
    row("device identification", {Identify, Identified}, {1000, 20000}, "quiet",
        {Q(Identify), A(Identified)});
    row("a long answer", {Read, Long(), Read}, {1000, 300000, 900000}, "open",
        {Q(Read), A(Long()), Q(Read)});
    row("unknown code, cut at silences", {Unknown, UnknownAnswer, Read, Answer},
        {1000, 20000, 100000, 120000}, "quiet", {Q(Unknown), A(UnknownAnswer), Q(Read), A(Answer)});
    // Only 100 us have passed since the read, far less than the 3647 us of silence, so nothing may
    // be reported yet.
    row("unknown code, its end not heard yet", {Unknown}, {1000}, "open", {});
    // No silence separates the two requests, yet the 6 and 8 bytes must come out as separate
    // frames.
    row("unknown code in one read with the next", {Unknown + Read}, {1000}, "quiet",
        {Q(Unknown), "U", Q(Read)});
    row("noise, silence, request", {Hex("ff ff"), Read}, {1000, 100000}, "open",
        {N(Hex("ff ff")), Q(Read)});
    row("noise in the request's read", {Hex("ff") + Read}, {1000}, "open", {N(Hex("ff")), Q(Read)});
    // A damaged reply counts as noise and does not settle the request, so the U still follows when
    // the next request arrives.
    row("bad CRC, then the next request", {Read, bad, Read}, {1000, 20000, 900000}, "open",
        {Q(Read), N(bad), "U", Q(Read)});
    row("an answer without its request", {Answer}, {1000}, "quiet", {A(Answer)});
    row("a cut request", {Read.first(5)}, {1000}, "quiet", {N(Read.first(5))});
    // Three bytes of an unknown code that end in their own CRC: too short for a frame.
    row("unknown code, three bytes", {Hex("ff ff 00")}, {1000}, "quiet", {N(Hex("ff ff 00"))});
}

void TestListen::cuts() {
    QFETCH(QByteArrayList, reads);
    QFETCH(QList<qint64>, at);
    QFETCH(QString, end);
    QFETCH(QStringList, heard);
    ListenCutter cutter(Baud);
    QStringList got;
    for (qsizetype i = 0; i < reads.size(); ++i) {
        cutter.add(reads[i], {}, at[i]);
        // Taking after each add, at that read's own time, lets a later read show the silence
        // before it. The results pile up in one list, so the order counts but not which call gave
        // a frame.
        for (const HeardFrame& f : cutter.take(at[i]))
            got << Text(f);
    }
    const qint64 last = at.last();
    // "quiet" looks a second later, far beyond the 3647 us silence; "open" looks after 100 us,
    // less than one character. Any other word in a row also runs as "open".
    const QList<HeardFrame> rest = end == "give up" ? cutter.giveUp()
                                   : end == "quiet" ? cutter.take(last + 1000000)
                                                    : cutter.take(last + 100);
    for (const HeardFrame& f : rest)
        got << Text(f);
    QVERIFY2(got == heard, qPrintable(got.join(QStringLiteral(" | "))));
}

// A frame keeps when its bytes came; the silence that would end a frame is
// 3.5 characters after the last byte held.
void TestListen::timesOfAFrame() {
    ListenCutter cutter(Baud);
    // The counts must add up to the bytes added: 8 at 1000 for the request and 6 at 20000 for the
    // start of the answer, 14 in all.
    cutter.add(Read + Answer.first(6), {{1000, 8}, {20000, 6}}, 20000);
    const QList<HeardFrame> heard = cutter.take(20000);
    QCOMPARE(heard.size(), 1);
    QCOMPARE(heard[0].arrivals.size(), 1);
    QCOMPARE(heard[0].arrivals[0].us, 1000);
    QCOMPARE(heard[0].arrivals[0].count, 8);
    QCOMPARE(cutter.silenceEndsUs(), 20000 + 3647);
    QVERIFY(cutter.awaitingAnswer());
    cutter.add(Answer.sliced(6), {{30000, 5}, {35000, 4}}, 35000);
    const QList<HeardFrame> answer = cutter.take(35000);
    QCOMPARE(answer.size(), 1);
    // The answer's 15 bytes came as 6 at 20000, kept from the first add, then 5 at 30000 and 4 at
    // 35000.
    QCOMPARE(answer[0].arrivals.size(), 3);
    QCOMPARE(answer[0].arrivals.last().us, 35000);
    // With no bytes held there is no silence to wait for, which is told as -1.
    QCOMPARE(cutter.silenceEndsUs(), -1);
    QVERIFY(!cutter.awaitingAnswer());
}

// No application object is needed: the times are passed in as numbers, so no test here waits or
// runs an event loop.
QTEST_APPLESS_MAIN(TestListen)
#include "test_listen.moc"
