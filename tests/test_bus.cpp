// SPDX-License-Identifier: GPL-3.0-or-later
// The bus as the master keeps it, against a pseudo-terminal the test plays
// as the device: the silence before every request, only the station asked
// answers, and an answer that comes too late is nobody's.

#include "support/Crc.h"
#include "support/Frames.h"
#include "support/Pty.h"
#include "support/Wait.h"
#include "support/WindowFixture.h"

#include "commands/RegisterQuery.h"
#include "history/LineDescriber.h"
#include "serial/RtuLine.h"
#include "serial/SerialComm.h"
#include "session/Exchange.h"
#include "session/QuerySession.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

using namespace kt5830;

namespace {

qint64 NowUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// A session on a pseudo-terminal the test answers from.
struct PtySession {
    Pty device;
    SerialComm comm;
    QuerySession session{comm};
    Exchange exchange{session};

    explicit PtySession(int baud = 9600) {
        qputenv("KT5830_COM1", device.path().toLocal8Bit());
        session.configure();
        session.setBaud(baud);
        session.selectPort(1);
    }
    ~PtySession() { qunsetenv("KT5830_COM1"); }

    void start(const QByteArray& frame, int turnaroundMs) {
        result.reset();
        exchange.setTurnaroundMs(turnaroundMs);
        QObject::connect(
            &exchange, &Exchange::finished, &exchange,
            [this](const ExchangeResult& r) { result = r; }, Qt::SingleShotConnection);
        Request request;
        for (int i = 0; i < 8; ++i)
            request.frame[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(frame[i]);
        request.mode = ReplyMode::None;
        exchange.start(request);
    }
    bool finished() {
        return waitFor([this] { return result.has_value(); }, 20000);
    }

    std::optional<ExchangeResult> result;
};

const QByteArray Station1Query = QueryFrame;
const QByteArray Station250Query = Framed(Hex("FA 03 00 00 00 05"));
const QByteArray Station2Reply = Framed(Hex("02 03 0A 11 11 22 22 33 33 44 44 55 55"));
const QByteArray Station7Reply = Framed(Hex("07 03 0A 09 C4 00 64 00 1E 00 00 25 80"));
const QByteArray Station2Exception = Framed(Hex("02 83 02"));

} // namespace

class TestBus : public QObject {
    Q_OBJECT
private slots:
    // The device answers and the next request is asked for at once: it
    // reaches the device no sooner than 3.5 characters after the answer's
    // last byte left the device. The gap measured here can only be longer
    // than the tool's own, so a loaded machine cannot fail it.
    void silenceBeforeEveryRequest_data() {
        QTest::addColumn<int>("baud");
        QTest::newRow("2400") << 2400;
        QTest::newRow("9600") << 9600;
        QTest::newRow("19200") << 19200;
    }
    void silenceBeforeEveryRequest() {
        QFETCH(int, baud);
        PtySession s(baud);
        const QueryTexts texts{"1", "3", "5", "0"};
        QCOMPARE(s.session.query(texts).kind, QueryOutcome::Kind::Written);
        QCOMPARE(s.device.read(8), QueryFrame);
        for (int round = 0; round < 5; ++round) {
            bool arrived = false;
            auto c = QObject::connect(&s.session.line(), &RtuLine::traffic,
                                      [&](const TrafficPiece& piece) {
                                          if (piece.kind == TrafficPiece::Kind::Received)
                                              arrived = true;
                                      });
            s.device.write(QueryReply);
            const qint64 lastByteUs = NowUs();
            QVERIFY(waitFor([&] { return arrived; }));
            QObject::disconnect(c);
            QVERIFY(s.session.query(texts).kind == QueryOutcome::Kind::Written);
            QCOMPARE(s.device.read(8), QueryFrame);
            const qint64 gapUs = NowUs() - lastByteUs;
            QVERIFY2(gapUs >= RtuLine::SilenceUs(baud),
                     qPrintable(QStringLiteral("%1 us").arg(gapUs)));
        }
    }

    // Frames asked for faster than the line allows all go, each after its silence.
    void framesAskedTogetherAllGo() {
        PtySession s(19200);
        const QueryTexts texts{"1", "3", "5", "0"};
        for (int i = 0; i < 3; ++i)
            QCOMPARE(s.session.query(texts).kind, QueryOutcome::Kind::Written);
        QCOMPARE(s.device.read(24), QueryFrame.repeated(3));
        QVERIFY(!s.session.line().waiting());
    }

    // A line that never falls quiet takes no request: after a second of
    // waiting the frame is given up and said to be, and nothing went out.
    void neverQuietLineTakesNothing() {
        PtySession s(2400);
        // From a thread of its own, so the line is never quiet however busy
        // the event loop is: the tool finds bytes waiting at every look.
        struct Flood {
            std::atomic<bool> on = true;
            std::thread thread;
            ~Flood() {
                on = false;
                thread.join();
            }
        } flood;
        flood.thread = std::thread([&] {
            const QByteArray chunk(256, char(0x55));
            while (flood.on)
                s.device.write(chunk);
        });
        QVERIFY(s.device.reachTool(1));
        QString why;
        QObject::connect(&s.session.line(), &RtuLine::notWritten,
                         [&](const QByteArray&, const QString& w) { why = w; });
        QCOMPARE(s.session.query(QueryTexts{"1", "3", "5", "0"}).kind, QueryOutcome::Kind::Written);
        QVERIFY(waitFor([&] { return !why.isEmpty(); }, 20000));
        flood.on = false;
        QVERIFY2(why.startsWith(QStringLiteral("线路一直不静")), qPrintable(why));
        QVERIFY(!s.session.line().waiting());
        QCOMPARE(s.device.settle(), QByteArray());
    }

    // The window's thread is held up while the rest of an answer comes at
    // once: the bytes are taken when it is free again, yet they came with
    // no silence, and the log must not say otherwise.
    void busyWindowInventsNoSilence() {
        PtySession s(2400);
        FrameGatherer gatherer;
        QList<TrafficRow> rows;
        bool held = false;
        QObject::connect(&s.session.line(), &RtuLine::traffic, [&](const TrafficPiece& piece) {
            if (piece.kind == TrafficPiece::Kind::Read)
                return;
            rows << gatherer.take(piece, 2400);
            if (piece.kind == TrafficPiece::Kind::Received && !held) {
                held = true;
                s.device.write(QueryReply.sliced(8));
                // The window busy painting. Nothing is decided by how long:
                // the log must show no silence however long it takes, and a
                // loaded machine only makes the stall longer.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
        QCOMPARE(s.session.query(QueryTexts{"1", "3", "5", "0"}).kind, QueryOutcome::Kind::Written);
        QCOMPARE(s.device.read(8), QueryFrame);
        s.device.write(QueryReply.first(8));
        QVERIFY(waitFor([&] {
            return !rows.isEmpty() && rows.last().kind == TrafficPiece::Kind::Received &&
                   !gatherer.describer().awaiting();
        }));
        const TrafficRow& answer = rows.last();
        QVERIFY2(answer.words.startsWith(QStringLiteral("应答 站1 5个寄存器")),
                 qPrintable(answer.words));
        QVERIFY2(!answer.framingFault, qPrintable(answer.words));
    }

    // Only the station asked answers; any station answers the service station.
    void stationChecked_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("replies");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("other");
        QTest::newRow("the station asked")
            << Station1Query << QueryReply << "answer" << QueryReply << -1;
        QTest::newRow("another station, then the one asked")
            << Station1Query << Station2Reply + QueryReply << "answer" << QueryReply << 2;
        // Read in one piece, noise that makes an exception with a bad CRC
        // hides the answer behind it unless that answer is looked for.
        QTest::newRow("noise read with the answer")
            << Station1Query << Hex("E3 91") + QueryReply << "answer" << QueryReply << -1;
        QTest::newRow("only another station")
            << Station1Query << Station2Reply << "other_station" << QByteArray() << 2;
        QTest::newRow("another station's exception")
            << Station1Query << Station2Exception << "other_station" << QByteArray() << 2;
        QTest::newRow("the service station takes any address")
            << Station250Query << Station7Reply << "answer" << Station7Reply << -1;
    }
    void stationChecked() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, replies);
        QFETCH(QString, kind);
        QFETCH(QByteArray, answer);
        QFETCH(int, other);
        PtySession s;
        s.start(request, 300);
        QCOMPARE(s.device.read(8), request);
        s.device.write(replies);
        QVERIFY(s.finished());
        QCOMPARE(KindName(s.result->kind), kind);
        QCOMPARE(s.result->reply, answer);
        QCOMPARE(s.result->otherStation, other);
        if (kind == QLatin1String("answer"))
            QVERIFY(!s.result->effects.stateText.isEmpty());
    }

    // An answer that comes after its wait is over is not the next request's:
    // that request waits, and the late bytes are logged before it.
    void lateAnswerIsNobodys() {
        PtySession s;
        s.start(Station1Query, 200);
        QCOMPARE(s.device.read(8), Station1Query);
        QVERIFY(s.finished()); // the device keeps quiet
        QCOMPARE(KindName(s.result->kind), QStringLiteral("no_answer"));

        // The same request is asked again at once, and then the first
        // answer comes: the request has waited for it.
        s.start(Station1Query, 200);
        s.device.write(QueryReply);
        QCOMPARE(s.device.read(8), Station1Query);
        QVERIFY(s.finished()); // and this time the device keeps quiet
        QCOMPARE(KindName(s.result->kind), QStringLiteral("no_answer"));
    }

    // The form: a register answer from another station than the one asked
    // is shown and counted but decodes nothing, like a bad CRC.
    void formShowsAnotherStationsReplyUndecoded() {
        WindowFixture f;
        f.ui().txtStationID->setText(QStringLiteral("1"));
        QCOMPARE(f.query(), QueryFrame);
        const QString before = f.ui().txtValue_0->text();
        f.reply(Station2Reply);
        QCOMPARE(f.ui().txtValue_0->text(), before);
        QVERIFY(f.txtState().contains(QStringLiteral("02 03 0A")));
        QCOMPARE(f.w().lamp->front(), Lamp::Connected);

        QCOMPARE(f.query(), QueryFrame);
        f.reply(QueryReply);
        QCOMPARE(f.ui().txtValue_0->text(), QStringLiteral("25.00"));
    }
};

QTEST_MAIN(TestBus)
#include "test_bus.moc"
