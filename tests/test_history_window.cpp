// SPDX-License-Identifier: GPL-3.0-or-later
// The line's history through the real window: every frame written and every
// byte received by the comm control in the traffic log, decoded, against a
// pseudo-terminal the test plays and against kt5830-sim; the log window's
// buttons; the ring's bound; the chart's points; the menu and the shortcuts
// that open the windows.

#include "support/Crc.h"
#include "support/CsvParse.h"
#include "support/Responder.h"
#include "support/Simulator.h"
#include "support/TickCounter.h"
#include "support/TrafficTally.h"
#include "support/Wait.h"
#include "support/WindowFixture.h"

#include "app/Placement.h"
#include "app/WindowHistory.h"
#include "app/history/SavedLogWindow.h"
#include "app/history/StatisticsStrip.h"
#include "app/history/TrafficLogWindow.h"
#include "app/history/TrendChart.h"
#include "app/history/TrendWindow.h"
#include "history/FileHeader.h"
#include "history/LineTiming.h"
#include "history/Readings.h"
#include "history/TextFiles.h"
#include "history/TrafficExport.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QChartView>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QItemSelectionModel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineSeries>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QValueAxis>
#include <QWindow>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kt5830;

namespace {

const QByteArray Query = Hex("01 03 00 00 00 05 85 C9");
const QByteArray Answer = Hex("01 03 0A 09 C4 00 64 00 1E 00 00 25 80 00 A8");
const QString QueryWords = QStringLiteral("读保持寄存器 站1 起始0 数量5");
const QString AnswerWords = QStringLiteral("应答 站1 5个寄存器 2500 100 30 0 9600");

// The window on a pseudo-terminal, with its history recording.
struct HistoryFixture : WindowFixture {
    LineHistory* history;
    qsizetype appended = 0;   // rows the log took, kept or dropped since
    qint64 lastArrivalUs = 0; // when the comm control last took bytes in
    explicit HistoryFixture(qsizetype capacity = TrafficRing::DefaultCapacity)
        : history(AttachHistory(w(), capacity)) {
        QObject::connect(history, &LineHistory::rowAppended, [this] { ++appended; });
        QObject::connect(&w().MSComm1, &CommControl::traffic, [this](const TrafficPiece& p) {
            if (p.kind == TrafficPiece::Kind::Received)
                lastArrivalUs = p.arrivals.isEmpty() ? p.us : p.arrivals.last().us;
        });
    }

    const TrafficRing& ring() const { return history->ring(); }
    const TrafficRow& last() const { return ring().at(ring().size() - 1); }
    // Waits until the log holds n rows.
    bool rows(qsizetype n) {
        return waitFor([&] { return ring().size() == n; });
    }
    // "单次", answered with the pieces, each in the log before the next; the
    // window has handled the piece that makes up the answer's length, and
    // taken the reading it gives (if any), before this returns.
    void ask(const QByteArrayList& pieces) {
        // The query goes out after the RTU silence since the last answer, or
        // the log says it went into one.
        QVERIFY(waitFor([&] { return TrafficMicros() - lastArrivalUs > FrameGapMicros(9600); }));
        QCOMPARE(query(), Query);
        qsizetype got = 0;
        for (const QByteArray& piece : pieces) {
            // The device falls silent between pieces, longer than 1.5
            // characters and the next piece's wire time at 9600 baud, as
            // the comm control's own clock of the last arrival tells.
            if (got > 0)
                QVERIFY(waitFor([&] { return TrafficMicros() - lastArrivalUs >= 20000; }));
            const qsizetype before = appended;
            const int events = w().state.RecvCount;
            device.write(piece);
            QTRY_VERIFY_WITH_TIMEOUT(appended > before, 10000);
            if (got < Answer.size() && got + piece.size() >= Answer.size())
                QTRY_VERIFY_WITH_TIMEOUT(w().state.RecvCount > events, 10000);
            got += piece.size();
        }
        QVERIFY(drainQueued());
    }
};

// The timer a history window batches its refreshes with, which a paused
// window must leave idle.
QTimer* RefreshTimer(QWidget& window) {
    return window.findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
}

// The window on kt5830-sim, its history recording from before start-up opens
// the port.
struct SimulatorWindow {
    Simulator sim;
    RecordingMessenger messages;
    std::unique_ptr<frmMain> window;
    LineHistory* history = nullptr;
    std::unique_ptr<TrafficTally> traffic;

    // Starts the simulator with `options` and the window on it; false when
    // the simulator did not start.
    bool start(const QStringList& options) {
        const QString device = sim.start(QStringList{"--verbose"} + options);
        if (device.isEmpty())
            return false;
        qputenv("KT5830_COM1", device.toLocal8Bit());
        window = std::make_unique<frmMain>(nullptr, &messages);
        history = AttachHistory(*window);
        traffic = std::make_unique<TrafficTally>(window->MSComm1);
        window->Form_Load();
        return true;
    }

    // Waits until the simulator has dealt with every request the window sent
    // and the window has taken in and handled every byte it sent back.
    bool allAnswered() {
        return waitFor([&] {
                   return sim.doneWith(int(traffic->sent.size())) &&
                          traffic->receivedSinceLastSent() >= sim.bytesSentSinceLastRequest();
               }) &&
               drainQueued();
    }
};

QStringList Words(const TrafficRing& ring) {
    QStringList words;
    for (qsizetype i = 0; i < ring.size(); ++i)
        words << ring.at(i).words;
    return words;
}

// Fields of the ring's rows, as files must give them back.
QList<QStringList> Fields(const TrafficRing& ring) {
    QList<QStringList> rows;
    for (qsizetype i = 0; i < ring.size(); ++i)
        rows << TrafficFields(ring.at(i));
    return rows;
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The rows of a CSV file the tool wrote, after its byte order mark.
// A CSV file's rows after its header lines ("# kt5830-tool …").
QList<QStringList> CsvRows(const QString& path) {
    const QByteArray bytes = ReadFile(path);
    if (!bytes.startsWith(Utf8Bom))
        return {};
    QList<QStringList> rows = ParseCsv(QString::fromUtf8(bytes.sliced(3)));
    while (!rows.isEmpty() && rows.first().value(0).startsWith(u'#'))
        rows.removeFirst();
    return rows;
}

// A history window shown now, found among the top-level windows.
template <typename W> W* TopLevel() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<W*>(w))
            return found;
    }
    return nullptr;
}

// The readings file's rows after its header, each the five-register answer.
bool AllSteadyReadings(const QList<QStringList>& rows) {
    if (rows.isEmpty() || rows.first() != ReadingColumns())
        return false;
    for (const QStringList& row : rows.sliced(1)) {
        if (row.mid(2, 8) != QStringList{"1", "0", "5", "2500", "100", "30", "0", "9600"} ||
            row.mid(10, 3) != QStringList{"", "", ""} ||
            row.mid(13) != QStringList{"25.00", "100", "30", "0", "9600"} ||
            !QDateTime::fromString(row[0], QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).isValid() ||
            row[1] != UtcOffsetText(
                          QDateTime::fromString(row[0], QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                              .toMSecsSinceEpoch()))
            return false;
    }
    return true;
}

// A FIFO in a folder of its own, with a reader when asked for one, which
// reads only when told to, through a pipe shrunk to a page so that it fills
// soon.
struct Fifo {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("fifo"));
    int reader = -1;
    explicit Fifo(bool withReader) {
        ::mkfifo(QFile::encodeName(path).constData(), 0600);
        if (!withReader)
            return;
        reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
        ::fcntl(reader, F_SETPIPE_SZ, 4096);
    }
    ~Fifo() {
        if (reader >= 0)
            ::close(reader);
    }
    QByteArray readNow() {
        QByteArray all;
        char buf[65536];
        ssize_t n;
        while ((n = ::read(reader, buf, sizeof buf)) > 0)
            all.append(buf, n);
        return all;
    }
};

// The process's file size limit lowered to `bytes` while it is alive.
struct FileSizeLimit {
    rlimit old{};
    void (*oldHandler)(int);
    explicit FileSizeLimit(qint64 bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old);
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        small.rlim_cur = static_cast<rlim_t>(bytes);
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }
};

// Lines of the traffic log as a file holds them, each a whole row (eight
// fields); empty when one is not.
QList<QStringList> LogLines(const QByteArray& bytes) {
    if (!bytes.startsWith(Utf8Bom) || !bytes.endsWith('\n'))
        return {};
    QList<QStringList> rows;
    for (const QString& line : QString::fromUtf8(bytes.sliced(3).chopped(1)).split(u'\n')) {
        // The header lines and the column names come before the rows.
        if (line.startsWith(u'#') || line == TrafficColumns().join(u'\t'))
            continue;
        rows << line.split(u'\t');
        if (rows.last().size() != TrafficColumnCount)
            return {};
    }
    return rows;
}

// The texts of every caption of the main window (not of windows of its own).
QStringList Captions(QWidget& window) {
    QStringList texts;
    for (const QAbstractButton* b : window.findChildren<QAbstractButton*>())
        if (b->window() == &window)
            texts << b->objectName() + u'=' + b->text();
    for (const QLabel* l : window.findChildren<QLabel*>())
        if (l->window() == &window)
            texts << l->objectName() + u'=' + l->text();
    return texts;
}

} // namespace

class TestHistoryWindow : public QObject {
    Q_OBJECT
private slots:
    // Places kept by QSettings go to a folder of this run's own: not the
    // user's, and none an earlier run or another run at the same time wrote.
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(settings_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
    }
    // The chart as a new user first sees it.
    void init() {
        QSettings().remove(QStringLiteral("trend/spanMs"));
        QSettings().remove(QStringLiteral("trend/hidden"));
    }
    void placedBeside_data();
    void placedBeside();
    void placeRemembered();
    void lampTellsTheLastMinute();
    void stripCountsAnotherStation();
    void statisticsMatchTheSimulator();
    void readsDecoded_data();
    void readsDecoded();
    void recordedWhileNoWindowShows();
    void simulatorQueryAndPoll_data();
    void simulatorQueryAndPoll();
    void replyCutShortByNextRequest();
    void ringDropsOldest();
    void pauseClearCopy();
    void savesParseBack();
    void failedSaveReported();
    void logFileFollows();
    void opensByMenuAndShortcut_data();
    void opensByMenuAndShortcut();
    void chartOnePointPerAnswer();
    void chartExportsPng();
    void chartShowsEachLineMoving();
    void chartExportsShownCsv();
    void chartRemembersSpanAndLines();
    void savedLogChartsItsValues();
    void savedLogOpensInTheBackground();
    void bigLogOpensWhileTheLinePolls();
    void recordsWholeAnswers();
    void readingIsWhatTheWindowShowed_data();
    void readingIsWhatTheWindowShowed();
    void recordingSurvivesVanishingDevice();
    void recordingFailureToldOnce();
    void commandLineFiles();
    void mainWindowUnchanged();
    void fifoWithoutReaderRefused_data();
    void fifoWithoutReaderRefused();
    void fifoReaderThatStallsHoldsNothingUp_data();
    void fifoReaderThatStallsHoldsNothingUp();
    void writeFailureNamesItsCause();

private:
    QTemporaryDir settings_;
};

// "单次", then the device's answer in pieces: the rows the log gains for it
// (the request first), in words.

// The form (about 500 x 440 with its frame) on screens of several sizes and
// near their edges: its windows go beside it, inside the screen, over none
// of it when there is room, else over as little as can be.
void TestHistoryWindow::placedBeside_data() {
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("form");
    QTest::addColumn<QSize>("want");
    QTest::addColumn<bool>("clear"); // room beside: no overlap at all
    const QSize log(990, 560);
    QTest::newRow("1280x900 centred")
        << QRect(0, 0, 1280, 870) << QRect(390, 215, 500, 440) << log << true;
    QTest::newRow("1280x900 left")
        << QRect(0, 0, 1280, 870) << QRect(0, 0, 500, 440) << log << true;
    QTest::newRow("1280x900 right edge")
        << QRect(0, 0, 1280, 870) << QRect(780, 400, 500, 440) << log << true;
    QTest::newRow("1920x1080") << QRect(0, 0, 1920, 1050) << QRect(710, 305, 500, 440) << log
                               << true;
    QTest::newRow("1024x768 left")
        << QRect(0, 0, 1024, 738) << QRect(0, 0, 500, 440) << log << true;
    QTest::newRow("1024x768 centred")
        << QRect(0, 0, 1024, 738) << QRect(262, 149, 500, 440) << log << false;
    QTest::newRow("800x600") << QRect(0, 0, 800, 570) << QRect(150, 65, 500, 440) << log << false;
    QTest::newRow("second screen")
        << QRect(1920, 0, 1280, 1024) << QRect(1930, 10, 500, 440) << log << true;
}

void TestHistoryWindow::placedBeside() {
    QFETCH(QRect, screen);
    QFETCH(QRect, form);
    QFETCH(QSize, want);
    QFETCH(bool, clear);
    const QSize minimum(340, 220);
    const QRect r = PlaceBeside(form, want, minimum, screen);
    QVERIFY2(
        screen.contains(r),
        qPrintable(
            QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())));
    QVERIFY(r.width() >= minimum.width() && r.height() >= minimum.height());
    QCOMPARE(r.intersects(form), !clear);
    if (!clear) {
        // The least overlap of the places beside it, kept at full size.
        const qint64 overlap = qint64((r & form).width()) * (r & form).height();
        QVERIFY(overlap < qint64(form.width()) * form.height() / 4);
    }
}

// A window placed, moved and shown again: where the user left it.
void TestHistoryWindow::placeRemembered() {
    QSettings().remove(QStringLiteral("trafficLog"));
    {
        HistoryFixture f;
        f.w().show();
        TrafficLogWindow& log = f.history->logWindow();
        log.show();
        QVERIFY(QTest::qWaitForWindowExposed(&log));
        QVERIFY(!log.frameGeometry().intersects(f.w().frameGeometry()) ||
                log.screen()->availableGeometry().width() < 1200);
        log.move(QPoint(20, 30));
        log.resize(log.minimumSizeHint() + QSize(30, 20));
        QTRY_VERIFY(QSettings().value(QStringLiteral("trafficLog/geometry")).toRect() ==
                    QRect(log.pos(), log.size()));
    }
    const QRect kept = QSettings().value(QStringLiteral("trafficLog/geometry")).toRect();
    HistoryFixture f;
    TrafficLogWindow& log = f.history->logWindow();
    log.show();
    QVERIFY(QTest::qWaitForWindowExposed(&log));
    QCOMPARE(QRect(log.pos(), log.size()), kept);
    // Not owned by the form, and not what keeps the tool running.
    QVERIFY(!log.parentWidget());
    QVERIFY(!log.testAttribute(Qt::WA_QuitOnClose));
    QSettings().remove(QStringLiteral("trafficLog"));
}

// The lamp's tooltip: its own caption, the last minute and the last fault in
// words, and where the windows are; the traffic boxes name the windows.
void TestHistoryWindow::lampTellsTheLastMinute() {
    HistoryFixture f;
    f.ask({Answer});
    f.ask({Hex("01 83 02 C0 F1")});
    QVERIFY(f.rows(4));
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), f.ui().ImgYellow->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(f.ui().ImgYellow, &help);
    const QStringList lines = f.ui().ImgYellow->toolTip().split(u'\n');
    QCOMPARE(lines.value(0), QStringLiteral("数据采集通讯状态指示"));
    QCOMPARE(lines.value(1),
             QStringLiteral("最近 1 分钟：2 次请求，1 次应答；异常 02 非法数据地址"));
    QVERIFY(lines.value(2).contains(QStringLiteral("通信记录（Ctrl+L）")));
    QHelpEvent boxHelp(QEvent::ToolTip, QPoint(2, 2), f.ui().txtState->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(f.ui().txtState, &boxHelp);
    const QString boxTip = f.ui().txtState->toolTip();
    QVERIFY2(boxTip.startsWith(f.ui().txtState->toPlainText()) &&
                 boxTip.endsWith(QStringLiteral("数据曲线（Ctrl+T）：右键菜单或快捷键打开")),
             qPrintable(boxTip));

    // A query the port cannot take is a row of its own, marked not sent.
    f.w().MSComm1.setPortOpen(false);
    f.w().comDoOnce_Click();
    QTRY_VERIFY(f.ring().size() == 5);
    const TrafficRow& row = f.ring().at(4);
    QVERIFY(row.notSent);
    QCOMPARE(TrafficField(row, 2), QStringLiteral("未发送"));
    QVERIFY2(row.words.contains(QStringLiteral("未发送：串口未打开")), qPrintable(row.words));
    QCOMPARE(f.history->statistics().total().notSent, 1);
    qDeleteAll(f.w().findChildren<QMessageBox*>());
}

// A reply from another station is no answer: the log's row, the strip and
// the lamp say so; the next request shows the silence before it.
void TestHistoryWindow::stripCountsAnotherStation() {
    HistoryFixture f;
    f.ask({Hex("02 03 0A 09 C4 00 64 00 1E 00 00 25 80 05 6B")});
    f.ask({Answer});
    QVERIFY(f.rows(4));
    const QString from2 = QStringLiteral("应答来自站2，不是请求的站1");
    TrafficLogWindow& log = f.history->logWindow();
    log.show();
    log.refresh();
    const QAbstractItemModel* model = log.table()->model();
    QCOMPARE(model->columnCount(), TrafficColumnCount);
    QCOMPARE(model->headerData(8, Qt::Horizontal).toString(), QStringLiteral("发送前静默(ms)"));
    QCOMPARE(model->index(1, 4).data().toString(), from2);
    QCOMPARE(model->index(3, 4).data().toString(), AnswerWords);
    QVERIFY(!model->index(2, 8).data().toString().isEmpty());
    QCOMPARE(model->index(1, 8).data().toString(), QString());

    auto* strip = log.findChild<StatisticsStrip*>();
    QVERIFY(strip);
    strip->refresh();
    const QStringList lines = strip->text().split(u'\n');
    QVERIFY2(lines.value(0).contains(QStringLiteral("应答 1（50.0%）")),
             qPrintable(lines.value(0)));
    QVERIFY2(lines.value(0).contains(QStringLiteral("应答来自他站 1（50.0%）")),
             qPrintable(lines.value(0)));
    QVERIFY2(lines.value(1).endsWith(QStringLiteral("上一故障：") + from2),
             qPrintable(lines.value(1)));
    QVERIFY(f.history->lampToolTip().contains(QStringLiteral("最近 1 分钟：2 次请求，1 次应答；") +
                                              from2));
}

// A poll run against a simulator that drops and corrupts a share of the
// replies: the statistics count what the simulator says it did, and the log
// saved and opened again counts the same.
void TestHistoryWindow::statisticsMatchTheSimulator() {
    SimulatorWindow s;
    QVERIFY(s.start({"--steady", "--verbose", "--seed", "11", "--drop", "20", "--bad-crc", "20"}));
    frmMain& w = *s.window;
    const BusStatistics& stats = s.history->statistics();
    w.ui.txtTimerSet->setText(QStringLiteral("100"));
    w.cmdOneM_Click();
    QTRY_VERIFY_WITH_TIMEOUT(stats.total().requests >= 30, 20000);
    w.cmdStopOnce_Click();
    const auto simLines = [&s](const char* text) {
        QList<QByteArray> lines;
        for (const QByteArray& line : s.sim.log().split('\n'))
            if (line.contains(text))
                lines << line;
        return lines;
    };
    // Every reply the simulator sent has come in: the moment has passed.
    QTRY_VERIFY_WITH_TIMEOUT(
        simLines(" tx ").size() == stats.total().answers + stats.total().badCrc, 5000);
    const QList<QByteArray> heard = simLines(" rx ");
    QCOMPARE(stats.total().requests, heard.size());
    // The last request's fate is told by a next one, which never came.
    qint64 dropped = 0;
    for (const QByteArray& line : heard.first(heard.size() - 1))
        dropped += line.contains("(dropped)");
    QVERIFY(dropped > 0);
    QCOMPARE(stats.total().noAnswer, dropped);
    QCOMPARE(stats.total().badCrc, simLines("(bad CRC)").size());
    QVERIFY(stats.total().badCrc > 0);
    QCOMPARE(stats.total().answers, simLines(" tx ").size() - simLines("(bad CRC)").size());
    QCOMPARE(FiguresOf(stats.total()).count, stats.total().answers);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.csv"));
    TrafficLogWindow& log = s.history->logWindow();
    QCOMPARE(log.saveCsv(path), QString());
    std::unique_ptr<SavedLogWindow> again(log.openSaved(path));
    QVERIFY(again);
    QCOMPARE(StatisticsJson(again->statistics().total()), StatisticsJson(stats.total()));
    const QString total = again->statisticsText().split(u'\n').first();
    QVERIFY2(total.contains(QStringLiteral("无应答 %1").arg(dropped)), qPrintable(total));

    // kt5830-tool --stats prints the same, with no window.
    QProcess tool;
    tool.start(QStringLiteral(KT5830_TOOL), {"--stats", path, "--format", "json"});
    QVERIFY(tool.waitForFinished(10000));
    QCOMPARE(tool.exitCode(), 0);
    const QJsonObject printed = QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
    QCOMPARE(printed[QStringLiteral("whole")].toObject(), StatisticsJson(stats.total()));
    tool.start(QStringLiteral(KT5830_TOOL), {"--stats", dir.filePath(QStringLiteral("none.csv"))});
    QVERIFY(tool.waitForFinished(10000));
    QCOMPARE(tool.exitCode(), 2);
}

void TestHistoryWindow::readsDecoded_data() {
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QStringList>("words");
    const auto row = [](const char* name, const QByteArrayList& pieces, QStringList words) {
        QTest::newRow(name) << pieces << (QStringList{QueryWords} + words);
    };
    row("good answer", {Answer}, {AnswerWords});
    row("exception 01", {Hex("01 83 01 80 F0")}, {"异常 01 非法功能"});
    row("exception 02", {Hex("01 83 02 C0 F1")}, {"异常 02 非法数据地址"});
    row("exception 03", {Hex("01 83 03 01 31")}, {"异常 03 非法数据值"});
    row("exception 04", {Hex("01 83 04 40 F3")}, {"异常 04 从站设备故障"});
    row("bad CRC", {Answer.first(13) + Hex("00 A9")}, {"CRC错误 收到00A9 应为00A8"});
    row("noise before", {Hex("5A A5") + Answer}, {"噪声2字节 + " + AnswerWords});
    // As a loaded machine reads the simulator's noise: apart from the answer.
    row("noise read alone", {Hex("0E 35 33"), Answer},
        {"无法识别的应答 功能码35", "噪声3字节 + " + AnswerWords + "；分2次读到；"});
    row("split in two", {Answer.first(6), Answer.sliced(6)},
        {"不完整的帧 已收到6/15字节", AnswerWords + "；分2次读到；"});
    row("too short", {Answer.first(9)}, {"不完整的帧 已收到9/15字节"});
    row("bytes after", {Answer + Hex("00 00")}, {AnswerWords + "；其后多2字节"});
    row("then more", {Answer, Hex("FF")}, {AnswerWords, "无人请求的字节"});
}

void TestHistoryWindow::readsDecoded() {
    QFETCH(QByteArrayList, pieces);
    QFETCH(QStringList, words);
    HistoryFixture f;
    f.ask(pieces);
    QVERIFY(f.rows(words.size()));
    const QStringList got = Words(f.ring());
    for (qsizetype i = 0; i < words.size(); ++i)
        QVERIFY2(got[i].startsWith(words[i]),
                 qPrintable(got[i] + QStringLiteral(" / ") + words[i]));
    QCOMPARE(f.ring().at(0).kind, TrafficPiece::Kind::Sent);
    QCOMPARE(f.ring().at(0).bytes, Query);
    QByteArray received;
    for (qsizetype i = 1; i < f.ring().size(); ++i) {
        const TrafficRow& row = f.ring().at(i);
        QCOMPARE(row.kind, TrafficPiece::Kind::Received);
        if (!row.words.startsWith(QStringLiteral("无人请求"))) {
            QVERIFY(row.firstByteUs >= 0);
            QVERIFY(row.lastByteUs >= row.firstByteUs);
        }
        received += row.bytes;
    }
    QCOMPARE(received, pieces.join());
}

// No log window was ever made: the rows are there all the same.
void TestHistoryWindow::recordedWhileNoWindowShows() {
    HistoryFixture f;
    f.ask({Answer});
    f.ask({Hex("01 83 02 C0 F1")});
    QVERIFY(f.rows(4));
    QCOMPARE(Words(f.ring()),
             (QStringList{QueryWords, AnswerWords, QueryWords, "异常 02 非法数据地址"}));
    QVERIFY(!TopLevel<TrafficLogWindow>());
}

void TestHistoryWindow::simulatorQueryAndPoll_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("answerWords");
    QTest::newRow("steady") << QStringList{} << AnswerWords;
    QTest::newRow("split reply") << QStringList{"--split", "--split-gap", "30"}
                                 << "不完整的帧 已收到7/15字节";
    QTest::newRow("bad CRC") << QStringList{"--bad-crc", "100"} << "CRC错误";
    QTest::newRow("noise") << QStringList{"--noise", "100"} << "";
}

// "单次" and a poll run against the simulator: every request in the log in
// words, and what came back.
void TestHistoryWindow::simulatorQueryAndPoll() {
    QFETCH(QStringList, options);
    QFETCH(QString, answerWords);
    SimulatorWindow s;
    QVERIFY(s.start(QStringList{"--steady", "--seed", "3"} + options));
    frmMain& w = *s.window;
    QVERIFY(w.MSComm1.portOpen());
    const TrafficRing& ring = s.history->ring();

    w.comDoOnce_Click();
    QVERIFY(s.allAnswered());
    QVERIFY(ring.size() >= 2);
    QCOMPARE(ring.at(0).words, QueryWords);
    QVERIFY2(ring.at(1).words.startsWith(answerWords), qPrintable(ring.at(1).words));

    w.ui.txtTimerSet->setText(QStringLiteral("100"));
    w.cmdOneM_Click();
    const auto sentRows = [&ring] {
        int n = 0;
        for (qsizetype i = 0; i < ring.size(); ++i)
            n += ring.at(i).kind == TrafficPiece::Kind::Sent;
        return n;
    };
    QTRY_VERIFY_WITH_TIMEOUT(sentRows() >= 12, 20000);
    w.cmdStopOnce_Click();
    // The last request's reply may still be on its way.
    QVERIFY(s.allAnswered());
    int sent = 0;
    int answers = 0;
    for (qsizetype i = 0; i < ring.size(); ++i) {
        const TrafficRow& row = ring.at(i);
        if (row.kind == TrafficPiece::Kind::Sent) {
            ++sent;
            QCOMPARE(row.bytes, Query);
            QVERIFY2(row.words.startsWith(QueryWords), qPrintable(row.words));
        } else if (row.words.contains(QStringLiteral("应答 站1 5个寄存器"))) {
            ++answers;
        }
    }
    QVERIFY(sent >= 10);
    // A bad CRC is never an answer; the other faults still deliver every one
    // (but one the next request went out ahead of, on a loaded machine).
    if (options.contains("--bad-crc")) {
        QCOMPARE(answers, 0);
    } else {
        const qsizetype late = s.traffic->replies(Answer.size()).late;
        QVERIFY2(answers <= sent && answers + late >= sent,
                 qPrintable(QStringLiteral("%1 answers to %2 requests, %3 overtaken")
                                .arg(answers)
                                .arg(sent)
                                .arg(late)));
    }
}

// At 2400 baud eight registers need 150 ms between requests: polling at 50 ms
// cuts every answer short, and the next request says so.
void TestHistoryWindow::replyCutShortByNextRequest() {
    SimulatorWindow s;
    QVERIFY(s.start({"--steady", "--pace", "--baud", "2400"}));
    frmMain& w = *s.window;
    w.ui.Combo2->setCurrentIndex(w.ui.Combo2->findText(QStringLiteral("2400")));
    w.Combo2_Click();
    w.ui.txtDataLength->setText(QStringLiteral("8"));
    w.ui.txtTimerSet->setText(QStringLiteral("50"));
    w.cmdOneM_Click();
    const TrafficRing& ring = s.history->ring();
    const auto cut = [&ring] {
        for (qsizetype i = 0; i < ring.size(); ++i) {
            if (ring.at(i).words.endsWith(QStringLiteral(
                    "；上一应答被本请求截断（2400波特、8个寄存器最短间隔约150 ms）")))
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(cut(), 20000);
    w.cmdStopOnce_Click();
}

void TestHistoryWindow::ringDropsOldest() {
    HistoryFixture f(10);
    for (int i = 0; i < 7; ++i)
        f.ask({Answer});
    QVERIFY(f.rows(10));
    QCOMPARE(f.ring().dropped(), 4);
    TrafficLogWindow& log = f.history->logWindow();
    log.show();
    log.refresh();
    QCOMPARE(log.table()->model()->rowCount(), 10);
    QVERIFY2(log.statusText().contains(QStringLiteral("（最早的4行已丢弃）")),
             qPrintable(log.statusText()));
    f.ask({Answer});
    log.refresh();
    QCOMPARE(log.table()->model()->rowCount(), 10);
    QCOMPARE(f.ring().dropped(), 6);
    QVERIFY(log.statusText().contains(QStringLiteral("（最早的6行已丢弃）")));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    QCOMPARE(log.saveText(path), QString());
    const QStringList lines = QString::fromUtf8(ReadFile(path).sliced(3)).split(u'\n').sliced(4);
    QCOMPARE(lines.first(), QStringLiteral("（最早的6行已丢弃）"));
    QCOMPARE(lines.size(), 12); // after the header: the note, ten rows, the empty end
}

void TestHistoryWindow::pauseClearCopy() {
    HistoryFixture f;
    TrafficLogWindow& log = f.history->logWindow();
    log.show();
    f.ask({Answer});
    QVERIFY(f.rows(2));
    QTRY_COMPARE(log.table()->model()->rowCount(), 2);

    // Paused, the table keeps its rows while the log goes on.
    log.setPaused(true);
    f.ask({Answer});
    QVERIFY(f.rows(4));
    // A refresh batched before the pause has come and gone; none is due.
    QTRY_VERIFY(RefreshTimer(log) && !RefreshTimer(log)->isActive());
    QCOMPARE(log.table()->model()->rowCount(), 2);
    QVERIFY(log.statusText().contains(QStringLiteral("已暂停")));
    log.setPaused(false);
    QCOMPARE(log.table()->model()->rowCount(), 4);

    // Copy: the selected rows as text lines, in order.
    log.table()->selectionModel()->select(log.table()->model()->index(3, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    log.table()->selectionModel()->select(log.table()->model()->index(1, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QString selected =
        TrafficTextLine(f.ring().at(1)) + u'\n' + TrafficTextLine(f.ring().at(3)) + u'\n';
    log.copySelected();
    QCOMPARE(QApplication::clipboard()->text(), selected);
    // Ctrl+C in the table copies the same rows, not the current cell.
    QApplication::clipboard()->clear();
    log.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&log));
    log.table()->setFocus();
    QTest::keySequence(log.table(), QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), selected);

    log.clear();
    QCOMPARE(f.ring().size(), 0);
    QCOMPARE(log.table()->model()->rowCount(), 0);
    f.ask({Answer});
    QVERIFY(f.rows(2));
    QTRY_COMPARE(log.table()->model()->rowCount(), 2);
    QCOMPARE(log.table()->model()->index(1, 4).data().toString(), AnswerWords);
}

// Both files start with the byte order mark and give back every field.
void TestHistoryWindow::savesParseBack() {
    HistoryFixture f;
    f.ask({Answer});
    f.ask({Answer.first(6), Answer.sliced(6)});
    f.ask({Hex("01 83 02 C0 F1")});
    QVERIFY(f.rows(7));
    TrafficLogWindow& log = f.history->logWindow();
    QTemporaryDir dir;

    const QString csv = dir.filePath(QStringLiteral("log.csv"));
    QCOMPARE(log.saveCsv(csv), QString());
    const QByteArray csvBytes = ReadFile(csv);
    QVERIFY(csvBytes.startsWith(Utf8Bom));
    QCOMPARE(csvBytes.count("\r\n"), csvBytes.count('\n'));
    const QList<QStringList> all = ParseCsv(QString::fromUtf8(csvBytes.sliced(3)));
    QCOMPARE(all.size(), f.ring().size() + 4);
    for (int i = 0; i < 3; ++i) // the header lines, one field each
        QVERIFY2(all[i].size() == 1 && all[i][0].startsWith(u'#'), qPrintable(all[i].join('|')));
    QVERIFY(all[0][0].endsWith(QStringLiteral("通信记录")));
    QVERIFY(all[1][0].startsWith(QStringLiteral("# 端口：COM1 ")));
    const QList<QStringList> rows = all.sliced(3);
    QCOMPARE(rows.first(), TrafficColumns());
    QCOMPARE(rows.sliced(1), Fields(f.ring()));
    QCOMPARE(rows[2][3], QStringLiteral("01 03 0A 09 C4 00 64 00 1E 00 00 25 80 00 A8"));

    const QString text = dir.filePath(QStringLiteral("log.txt"));
    QCOMPARE(log.saveText(text), QString());
    const QByteArray textBytes = ReadFile(text);
    QVERIFY(textBytes.startsWith(Utf8Bom));
    QList<QStringList> lines;
    for (const QString& line :
         QString::fromUtf8(textBytes.sliced(3)).split(u'\n', Qt::SkipEmptyParts))
        lines << line.split(u'\t');
    QCOMPARE(lines.size(), f.ring().size() + 4);
    QCOMPARE(lines[3], TrafficColumns());
    QCOMPARE(lines.sliced(4), Fields(f.ring()));

    // Either file opened again: the same rows and the same statistics.
    for (const QString& saved : {csv, text}) {
        SavedLogWindow* again = log.openSaved(saved);
        QVERIFY(again);
        QCOMPARE(again->ring().size(), f.ring().size());
        for (qsizetype i = 0; i < f.ring().size(); ++i)
            QCOMPARE(TrafficFields(again->ring().at(i)), TrafficFields(f.ring().at(i)));
        QCOMPARE(StatisticsJson(again->statistics().total()),
                 StatisticsJson(f.history->statistics().total()));
        QVERIFY(again->noteText().contains(QStringLiteral("端口：COM1")));
        delete again;
    }
    // A file of someone else's is refused in a box over the log window.
    const QString foreign = dir.filePath(QStringLiteral("other.csv"));
    QFile other(foreign);
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("name,value\nx,1\n");
    other.close();
    QVERIFY(!log.openSaved(foreign));
    auto* box = log.findChild<QMessageBox*>(QStringLiteral("openFailed"));
    QVERIFY(box);
    QVERIFY(box->text().contains(QStringLiteral("不是本工具保存的通信记录")));
}

void TestHistoryWindow::failedSaveReported() {
    HistoryFixture f;
    f.ask({Answer});
    TrafficLogWindow& log = f.history->logWindow();
    log.show();
    const QString error = log.saveCsv(QStringLiteral("/nonexistent-dir/log.csv"));
    QVERIFY(error.contains(QStringLiteral("/nonexistent-dir/log.csv")));
    QVERIFY(log.statusText().contains(error));
    QVERIFY(log.findChild<QMessageBox*>(QStringLiteral("saveFailed")));
    // Its box holds back nothing: no modal loop runs, the main window works.
    QVERIFY(!QApplication::activeModalWidget() ||
            QApplication::activeModalWidget()->window() != &f.w());
}

// The log written as it happens: the rows so far, then each new one.
void TestHistoryWindow::logFileFollows() {
    HistoryFixture f;
    f.ask({Answer});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("live.log"));
    QVERIFY(f.history->startLogFile(path));
    f.ask({Hex("01 83 02 C0 F1")});
    QVERIFY(f.rows(4));
    QStringList expected;
    for (qsizetype i = 0; i < f.ring().size(); ++i)
        expected << TrafficTextLine(f.ring().at(i));
    QStringList lines =
        QString::fromUtf8(ReadFile(path).sliced(3)).split(u'\n', Qt::SkipEmptyParts);
    // The header: program, port and line, start time, then the column names.
    QCOMPARE(lines.size(), expected.size() + 4);
    QVERIFY2(lines[0].startsWith(QStringLiteral("# ")) &&
                 lines[0].endsWith(QStringLiteral("通信记录")),
             qPrintable(lines[0]));
    QVERIFY2(lines[1].startsWith(QStringLiteral("# 端口：COM1 ")), qPrintable(lines[1]));
    QVERIFY2(lines[2].startsWith(QStringLiteral("# 开始：")), qPrintable(lines[2]));
    QCOMPARE(lines[3], TrafficColumns().join(u'\t'));
    QCOMPARE(lines.sliced(4), expected);

    if (!QFile::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full to fail writes");
    // A file that takes nothing is refused at once and then left alone.
    QSignalSpy failed(f.history, &LineHistory::logFileFailed);
    QVERIFY(!f.history->startLogFile(QStringLiteral("/dev/full")));
    QVERIFY(f.history->logFileError().contains(QStringLiteral("/dev/full")));
    f.ask({Answer});
    QCOMPARE(failed.size(), 0);
}

enum class Opener { Shortcut, WindowMenu, CommandBoxMenu, StateBoxMenu, ValueBoxMenu };
Q_DECLARE_METATYPE(Opener)

// Each window by its shortcut and by the menu on the window's background and
// on the two traffic boxes.
void TestHistoryWindow::opensByMenuAndShortcut_data() {
    QTest::addColumn<Opener>("opener");
    QTest::addColumn<QString>("item"); // the menu item, or the keys
    QTest::addColumn<QString>("title");
    const auto row = [](const char* name, Opener opener, const char* item, const char* title) {
        QTest::newRow(name) << opener << QString::fromUtf8(item) << QString::fromUtf8(title);
    };
    row("log, Ctrl+L", Opener::Shortcut, "Ctrl+L", "通信记录");
    row("log, background", Opener::WindowMenu, "通信记录…", "通信记录");
    row("log, txtCommand", Opener::CommandBoxMenu, "通信记录…", "通信记录");
    row("log, txtState", Opener::StateBoxMenu, "通信记录…", "通信记录");
    row("chart, Ctrl+T", Opener::Shortcut, "Ctrl+T", "数据曲线");
    row("chart, background", Opener::WindowMenu, "数据曲线…", "数据曲线");
    row("chart, txtCommand", Opener::CommandBoxMenu, "数据曲线…", "数据曲线");
    row("chart, txtState", Opener::StateBoxMenu, "数据曲线…", "数据曲线");
    row("log, txtValue", Opener::ValueBoxMenu, "通信记录…", "通信记录");
    row("chart, txtValue", Opener::ValueBoxMenu, "数据曲线…", "数据曲线");
}

void TestHistoryWindow::opensByMenuAndShortcut() {
    QFETCH(Opener, opener);
    QFETCH(QString, item);
    QFETCH(QString, title);
    HistoryFixture f;
    f.w().show();
    f.w().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.w()));
    f.ask({Answer});

    const auto open = [&] {
        if (opener == Opener::Shortcut) {
            QTest::keySequence(&f.w(), QKeySequence(item));
            return;
        }
        QWidget* over = opener == Opener::WindowMenu       ? static_cast<QWidget*>(&f.w())
                        : opener == Opener::CommandBoxMenu ? f.ui().txtCommand
                        : opener == Opener::ValueBoxMenu ? static_cast<QWidget*>(f.w().txtValue[0])
                                                         : f.ui().txtState;
        emit over->customContextMenuRequested(QPoint(5, 5));
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = over->findChild<QMenu*>(QStringLiteral("historyMenu"))));
        QAction* chosen = nullptr;
        QStringList texts;
        for (QAction* a : menu->actions()) {
            texts << a->text();
            if (a->text() == item)
                chosen = a;
        }
        QCOMPARE(texts.sliced(texts.size() - 2), (QStringList{"通信记录…", "数据曲线…"}));
        if (opener != Opener::WindowMenu)
            QVERIFY(texts.size() > 3); // the box's own items come first
        QVERIFY(chosen);
        chosen->trigger();
        menu->close();
        QTRY_VERIFY(!over->findChild<QMenu*>(QStringLiteral("historyMenu")));
    };
    const auto shown = [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isWindow() && w->windowTitle() == title)
                return w;
        }
        return static_cast<QWidget*>(nullptr);
    };
    open();
    QWidget* window = shown();
    QVERIFY(window);
    QTRY_VERIFY(window->isVisible());
    QVERIFY(!window->isModal());
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(window->minimumSize().width() < window->width());
    if (auto* log = qobject_cast<TrafficLogWindow*>(window))
        QTRY_COMPARE(log->table()->model()->rowCount(), 2);

    // Closing hides it; the history goes on and it shows again on the next open.
    window->close();
    QVERIFY(!window->isVisible());
    f.ask({Answer});
    QVERIFY(f.rows(4));
    // The main window active again, as a window manager leaves it.
    f.w().windowHandle()->requestActivate();
    QTRY_COMPARE(QApplication::activeWindow(), &f.w());
    const QStringList captions = Captions(f.w());
    open();
    QTRY_VERIFY(window->isVisible());
    QCOMPARE(shown(), window);
    if (auto* log = qobject_cast<TrafficLogWindow*>(window))
        QCOMPARE(log->table()->model()->rowCount(), 4);
    if (auto* chart = qobject_cast<TrendWindow*>(window)) {
        chart->refresh();
        QCOMPARE(chart->series(0)->count(), 2);
    }
    QCOMPARE(Captions(f.w()), captions);
}

// Each whole answer the window decoded is one point per value it showed;
// what was no answer adds none. Paused, the chart keeps its lines.
void TestHistoryWindow::chartOnePointPerAnswer() {
    HistoryFixture f;
    TrendWindow& chart = f.history->trendWindow();
    chart.show();
    const QByteArrayList answers[] = {
        {Answer},
        {Hex("01 83 02 C0 F1")},             // an exception: the window reads nothing
        {Answer.first(13) + Hex("00 A9")},   // bad CRC
        {Answer.first(6), Answer.sliced(6)}, // split: read whole once the last byte is in
        {Hex("5A A5") + Answer},             // noise first: not an answer
        {Answer},
    };
    for (const QByteArrayList& pieces : answers)
        f.ask(pieces);
    chart.refresh();
    QCOMPARE(f.history->readingCount(), 3);
    for (int box = 0; box < TrendWindow::Boxes; ++box) {
        QCOMPARE(f.history->trend().total(box), 3);
        QCOMPARE(chart.series(box)->count(), 3);
        QCOMPARE(chart.series(box)->name(), ValueCaptions()[box]);
    }
    const double values[] = {25.0, 100, 30, 0, 9600};
    for (int box = 0; box < TrendWindow::Boxes; ++box) {
        for (const QPointF& p : chart.series(box)->points())
            QCOMPARE(p.y(), values[box]);
    }
    QVERIFY(chart.statusText().contains(QStringLiteral("共3个应答")));

    chart.setPaused(true);
    f.ask({Answer});
    QTRY_VERIFY(RefreshTimer(chart) && !RefreshTimer(chart)->isActive());
    QCOMPARE(chart.series(0)->count(), 3);
    QCOMPARE(f.history->trend().total(0), 4);
    chart.setPaused(false);
    QCOMPARE(chart.series(0)->count(), 4);

    // The span: the last 10 minutes unless chosen otherwise.
    QCOMPARE(chart.spanMs(), 600000);
    chart.setSpanMs(0);
    QCOMPARE(chart.spanMs(), 0);
}

void TestHistoryWindow::chartExportsPng() {
    HistoryFixture f;
    TrendWindow& chart = f.history->trendWindow();
    chart.show();
    f.ask({Answer});
    chart.refresh();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chart.png"));
    QCOMPARE(chart.exportPng(path), QString());
    const QImage image(path);
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), chart.view()->grab().size());
    const QString error = chart.exportPng(QStringLiteral("/nonexistent-dir/chart.png"));
    QVERIFY(error.contains(QStringLiteral("/nonexistent-dir/chart.png")));
    QVERIFY(chart.statusText().contains(error));
}

// The answer with another measured value (value x 100) in box 0.
QByteArray AnswerWithTemperature(int hundredths) {
    QByteArray body = Hex("01 03 0A");
    body.append(char(hundredths >> 8)).append(char(hundredths & 0xFF));
    return Framed(body + Hex("00 64 00 1E 00 00 25 80"));
}

// The chart with 温度值 drifting by hundredths around 25 beside 阀值 100 and
// 延时值 30, shown.
struct DriftingChart : HistoryFixture {
    TrendWindow& chart = history->trendWindow();
    static constexpr int Temperatures[] = {2500, 2501, 2503, 2502, 2500};
    DriftingChart() {
        chart.show();
        if (!QTest::qWaitForWindowExposed(&chart))
            qWarning("the chart was not exposed");
        for (int t : Temperatures) {
            // Readings 20 ms apart, each with a place of its own on the time axis.
            const qint64 next = QDateTime::currentMSecsSinceEpoch() + 20;
            ask({AnswerWithTemperature(t)});
            waitFor([next] { return QDateTime::currentMSecsSinceEpoch() >= next; });
        }
        chart.refresh();
    }
    // Where a point of a line is drawn, in the view's pixels.
    QPoint pixel(int box, const QPointF& value) const {
        QChart* c = chart.view()->chart();
        return chart.view()->mapFromScene(
            c->mapToScene(c->mapToPosition(value, chart.series(box))));
    }
};

// Without a click the temperature's hundredths fill the plot's height, on a
// scale of their own; the settings the form hides start hidden; the mouse
// over a point reads its time and the values there.
void TestHistoryWindow::chartShowsEachLineMoving() {
    DriftingChart f;
    TrendWindow& chart = f.chart;
    for (int box = 0; box < TrendWindow::Boxes; ++box) {
        const bool shown = box < 3;
        QCOMPARE(chart.lineVisible(box), shown);
        QCOMPARE(chart.series(box)->isVisible(), shown);
        QCOMPARE(chart.valueAxis(box)->isVisible(), shown);
        QCOMPARE(chart.series(box)->count(), 5);
    }
    const QList<QPointF> points = chart.series(0)->points();
    QCOMPARE(points[2].y(), 25.03);
    const QRectF plot = chart.view()->chart()->plotArea();
    const int low = f.pixel(0, QPointF(points[0].x(), 25.00)).y();
    const int high = f.pixel(0, QPointF(points[0].x(), 25.03)).y();
    QVERIFY2(low - high > plot.height() / 2,
             qPrintable(QStringLiteral("25.00 at y %1, 25.03 at y %2, plot %3 high")
                            .arg(low)
                            .arg(high)
                            .arg(plot.height())));
    // Each steady line inside the plot, not pressed to an edge.
    for (int box : {1, 2}) {
        const QPoint p = f.pixel(box, chart.series(box)->points().first());
        QVERIFY(p.y() > plot.top() + 10 && p.y() < plot.bottom() - 10);
    }

    // Over all the trend holds, the answers a few pixels apart.
    chart.setSpanMs(0);
    QVERIFY(chart.readoutText().isEmpty());
    const QPoint at = f.pixel(0, points[2]);
    QMouseEvent move(QEvent::MouseMove, at, chart.view()->viewport()->mapToGlobal(at), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(chart.view()->viewport(), &move);
    const QString readout = chart.readoutText();
    QVERIFY2(readout.startsWith(LocalTimeText(static_cast<qint64>(points[2].x()))),
             qPrintable(readout));
    QVERIFY2(readout.contains(QStringLiteral("温度值 25.03")), qPrintable(readout));
    QVERIFY2(readout.contains(QStringLiteral("阀值 100")), qPrintable(readout));
    QVERIFY2(!readout.contains(QStringLiteral("波特率")), qPrintable(readout));
}

// "导出CSV…": the points shown of the lines shown, a row per answer, CRLF
// lines after a byte order mark and the header.
void TestHistoryWindow::chartExportsShownCsv() {
    DriftingChart f;
    TrendWindow& chart = f.chart;
    chart.setSpanMs(0);
    chart.setLineVisible(2, false);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chart.csv"));
    QCOMPARE(chart.exportCsv(path), QString());
    const QByteArray bytes = ReadFile(path);
    QVERIFY(bytes.startsWith(Utf8Bom));
    QCOMPARE(bytes.count("\n"), bytes.count("\r\n"));
    QVERIFY(bytes.sliced(3).startsWith("# "));
    QVERIFY(QString::fromUtf8(bytes).contains(QStringLiteral("数据曲线\r\n")));
    QList<QStringList> rows = CsvRows(path);
    QCOMPARE(rows.first(), (QStringList{"时间", "UTC偏移", "温度值", "阀值"}));
    rows.removeFirst();
    const QList<QPointF> temperature = chart.series(0)->points();
    const QList<QPointF> threshold = chart.series(1)->points();
    QCOMPARE(rows.size(), temperature.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const qint64 ms = static_cast<qint64>(temperature[i].x());
        QCOMPARE(rows[i],
                 (QStringList{LocalTimeText(ms), UtcOffsetText(ms),
                              QString::number(DriftingChart::Temperatures[i] / 100.0, 'f', 2),
                              QString::number(threshold[i].y())}));
    }

    // Zoomed in on the middle, only what is left in view.
    QChart* c = chart.view()->chart();
    const double left = c->mapToPosition(temperature[1], chart.series(0)).x() - 2;
    const double right = c->mapToPosition(temperature[3], chart.series(0)).x() + 2;
    c->zoomIn(QRectF(left, c->plotArea().top(), right - left, c->plotArea().height()));
    rows = ParseCsv(chart.shownCsv());
    while (!rows.isEmpty() && rows.first().value(0).startsWith(u'#'))
        rows.removeFirst();
    QCOMPARE(rows.size(), 1 + 3);
    QCOMPARE(rows[1][2], QStringLiteral("25.01"));

    QVERIFY(!chart.exportCsv(QStringLiteral("/nonexistent-dir/chart.csv")).isEmpty());
    qDeleteAll(chart.findChildren<QMessageBox*>());
}

// The span and the lines hidden or shown are there again in a new window
// (as after the tool is started again).
void TestHistoryWindow::chartRemembersSpanAndLines() {
    HistoryFixture f;
    {
        TrendWindow chart(*f.history);
        QCOMPARE(chart.spanMs(), 600000);
        chart.setSpanMs(3600000);
        chart.setLineVisible(1, false);
        chart.setLineVisible(4, true);
    }
    TrendWindow again(*f.history);
    QCOMPARE(again.spanMs(), 3600000);
    const bool visible[] = {true, false, true, false, true};
    for (int box = 0; box < TrendWindow::Boxes; ++box)
        QCOMPARE(again.lineVisible(box), visible[box]);
    again.show();
    f.ask({Answer});
    again.refresh();
    QVERIFY(!again.series(1)->isVisible());
    QVERIFY(again.series(4)->isVisible());
    QVERIFY(again.valueAxis(4)->isVisible());
}

// A saved log opened again charts the values its answers gave, as the live
// chart did; what was no whole answer adds nothing there either.
// 打开… reads in the background: the window comes (or the box) once read.
void TestHistoryWindow::savedLogOpensInTheBackground() {
    HistoryFixture f;
    f.ask({Answer});
    f.ask({Answer});
    TrafficLogWindow& log = f.history->logWindow();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.log"));
    QCOMPARE(log.saveText(path), QString());
    const QString foreign = dir.filePath(QStringLiteral("other.csv"));
    QFile other(foreign);
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("name,value\nx,1\n");
    other.close();
    for (const QString& file : {path, foreign}) {
        SavedLogWindow* window = nullptr;
        bool done = false;
        QObject::connect(log.openSavedInBackground(file), &SavedLogOpening::opened,
                         [&](SavedLogWindow* opened) {
                             window = opened;
                             done = true;
                         });
        QVERIFY(waitFor([&] { return done; }));
        if (file == path) {
            QVERIFY(window);
            QCOMPARE(window->ring().size(), f.ring().size());
            QVERIFY(window->isVisible());
            delete window;
        } else {
            QVERIFY(!window);
            auto* box = log.findChild<QMessageBox*>(QStringLiteral("openFailed"));
            QVERIFY(box);
            QVERIFY(box->text().contains(QStringLiteral("不是本工具保存的通信记录")));
        }
    }
}

// A log of a million rows opens while 循环 polls at 50 ms: requests go on
// going out while it is read, and 取消 ends the reading with nothing told.
void TestHistoryWindow::bigLogOpensWhileTheLinePolls() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.log"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(Utf8Bom) + TrafficColumns().join(u'\t').toUtf8() + '\n');
        QByteArray chunk;
        const QDateTime start(QDate(2026, 12, 31), QTime(12, 0));
        for (int i = 0; i < 1000000; ++i) {
            const QString at =
                start.addMSecs(i * 50LL).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
            chunk += at.toUtf8() +
                     (i % 2 ? "\t21.0\t接收\t01 03 0A 00 01 00 02 00 03 00 04 00 05 F1 2B\t应答"
                              "\t8.2\t21.0\t1.0\t\n"
                            : "\t29.0\t发送\t01 03 00 00 00 05 85 C9\t读保持寄存器\t\t\t\t29.0\n");
            if (chunk.size() > (1 << 20)) {
                QVERIFY(file.write(chunk) == chunk.size());
                chunk.clear();
            }
        }
        QVERIFY(file.write(chunk) == chunk.size());
    }
    SimulatorWindow s;
    QVERIFY(s.start(QStringList{"--steady"}));
    frmMain& w = *s.window;
    QVERIFY(w.MSComm1.portOpen());
    const TrafficRing& ring = s.history->ring();
    const auto sent = [&ring] {
        int n = 0;
        for (qsizetype i = 0; i < ring.size(); ++i)
            n += ring.at(i).kind == TrafficPiece::Kind::Sent;
        return n;
    };
    w.ui.txtTimerSet->setText(QStringLiteral("50"));
    w.cmdOneM_Click();
    QVERIFY(waitFor([&] { return sent() >= 2; }, 20000));

    SavedLogOpening* opening = s.history->logWindow().openSavedInBackground(path);
    bool done = false;
    SavedLogWindow* window = nullptr;
    QObject::connect(opening, &SavedLogOpening::opened, [&](SavedLogWindow* opened) {
        window = opened;
        done = true;
    });
    QVERIFY(waitFor([&] { return opening->bytesRead() > 0; }));
    const int before = sent();
    QVERIFY(waitFor([&] { return done || sent() >= before + 5; }, 20000));
    QVERIFY2(!done, "the log was read before the line polled on: make it bigger");
    QVERIFY(opening->progress()->isVisible());
    QVERIFY(opening->progress()->value() < 1000);
    auto* cancel = opening->progress()->findChild<QPushButton*>();
    QVERIFY(cancel);
    QCOMPARE(cancel->text(), QStringLiteral("取消"));
    cancel->click();
    QVERIFY(waitFor([&] { return done; }, 60000));
    QVERIFY(!window);
    QVERIFY(!s.history->logWindow().findChild<QMessageBox*>(QStringLiteral("openFailed")));
    w.cmdStopOnce_Click();
}

void TestHistoryWindow::savedLogChartsItsValues() {
    DriftingChart f;
    f.ask({Hex("01 83 02 C0 F1")});
    f.ask({Answer.first(13) + Hex("00 A9")});
    f.ask({Answer.first(6)});
    f.ask({AnswerWithTemperature(2499)});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.csv"));
    QCOMPARE(f.history->logWindow().saveCsv(path), QString());
    std::unique_ptr<SavedLogWindow> again(f.history->logWindow().openSaved(path));
    QVERIFY(again);
    for (int box = 0; box < TrendWindow::Boxes; ++box) {
        const std::deque<QPointF>& live = f.history->trend().points(box);
        const std::deque<QPointF>& saved = again->trend().points(box);
        QCOMPARE(saved.size(), std::size_t(6));
        QCOMPARE(saved.size(), live.size());
        for (std::size_t i = 0; i < saved.size(); ++i) {
            QCOMPARE(saved[i].y(), live[i].y());
            // The row's time is when the answer came, the reading's when it was read.
            QVERIFY(std::abs(saved[i].x() - live[i].x()) < 1000);
        }
    }
    TrendChart* chart = again->chart();
    QVERIFY(chart);
    QCOMPARE(chart->series(0)->count(), 6);
    QVERIFY(chart->lineVisible(0));
    QVERIFY(!chart->lineVisible(4));
    QVERIFY(chart->valueAxis(0)->isVisible());
    QVERIFY(!chart->valueAxis(4)->isVisible());
}

// "记录数据到文件…": a row per whole answer, each in the file at once.
void TestHistoryWindow::recordsWholeAnswers() {
    HistoryFixture f;
    TrendWindow& chart = f.history->trendWindow();
    chart.show();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("readings.csv"));
    chart.toggleRecording(path);
    QVERIFY(f.history->recording());
    QCOMPARE(chart.findChild<QPushButton*>(QStringLiteral("record"))->text(),
             QStringLiteral("停止记录"));
    const QByteArrayList answers[] = {
        {Answer},
        {Hex("01 83 02 C0 F1")},
        {Answer.first(6), Answer.sliced(6)},
        {Answer.first(13) + Hex("00 A9")},
        {Answer},
    };
    for (const QByteArrayList& pieces : answers) {
        f.ask(pieces);
        // In the file already, before anything is closed.
        QCOMPARE(CsvRows(path).size(), 1 + f.history->recordedRows());
    }
    QCOMPARE(f.history->recordedRows(), 3);
    const QList<QStringList> rows = CsvRows(path);
    QCOMPARE(rows.size(), 4);
    QVERIFY(AllSteadyReadings(rows));
    QVERIFY(chart.statusText().contains(QStringLiteral("（3行）")));

    chart.toggleRecording(QString());
    QVERIFY(!f.history->recording());
    f.ask({Answer});
    QCOMPARE(CsvRows(path).size(), 4);
}

void TestHistoryWindow::readingIsWhatTheWindowShowed_data() {
    QTest::addColumn<QString>("start");     // txtStartID while the reply is read
    QTest::addColumn<QString>("startNext"); // and once it has been shown
    QTest::newRow("start 0") << "0"
                             << "0";
    QTest::newRow("start 2, boxes shifted") << "2"
                                            << "2";
    QTest::newRow("start box changed after the reply") << "0"
                                                       << "3";
}

// The reading, the chart's points and the window's boxes agree for each
// reply, whatever the start box holds once the reply has been shown.
void TestHistoryWindow::readingIsWhatTheWindowShowed() {
    QFETCH(QString, start);
    QFETCH(QString, startNext);
    HistoryFixture f;
    QList<Reading> readings;
    QStringList shown;
    QObject::connect(f.history, &LineHistory::readingAdded, [&](const Reading& r) {
        readings << r;
        shown.clear();
        for (int box = 0; box < 5; ++box)
            shown << f.w().txtValue[static_cast<std::size_t>(box)]->text();
    });
    QObject::connect(&f.w().session, &QuerySession::commHandled,
                     [&] { f.ui().txtStartID->setText(startNext); });
    f.ui().txtStartID->setText(start);
    f.w().comDoOnce_Click();
    QVERIFY(!f.device.read(8, 2000).isEmpty());
    f.device.write(Answer);
    QVERIFY(waitFor([&] { return !readings.isEmpty(); }));
    QCOMPARE(readings.first().boxTexts, shown);
    for (int box = 0; box < 5; ++box) {
        const auto& points = f.history->trend().points(box);
        if (points.empty())
            continue;
        QCOMPARE(points.back().y(), shown[box].toDouble());
    }
    // The boxes the answer wrote are the boxes the chart has points for.
    int written = 0;
    for (int box = 0; box < 5; ++box)
        written += !f.history->trend().points(box).empty();
    QCOMPARE(written, start == QStringLiteral("2") ? 3 : 5);
}

// Polling at 50 ms, the adapter is pulled and plugged in again: the
// recording goes on after the port is chosen again, and the file holds every
// answer the window showed, no more and no less.
void TestHistoryWindow::recordingSurvivesVanishingDevice() {
    HistoryFixture f;
    Responder device(f.device);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("readings.csv"));
    QVERIFY(f.history->startRecording(path));
    f.ui().txtTimerSet->setText(QStringLiteral("50"));
    f.w().cmdOneM_Click();
    QVERIFY(waitFor([&] { return f.history->recordedRows() >= 5; }));

    f.device.vanish();
    device.pause();
    QVERIFY(waitFor([&] { return !f.w().MSComm1.portOpen(); }));
    QVERIFY(drainQueued());
    const qint64 beforeReturn = f.history->recordedRows();
    // Polling goes on without the port: a few ticks, and nothing recorded.
    TickCounter ticks(f.w().Timer2);
    QVERIFY(waitFor([&] { return ticks.count >= 4; }));
    QVERIFY(drainQueued());
    QCOMPARE(f.history->recordedRows(), beforeReturn);
    QVERIFY(f.history->recording());

    f.device.reopen();
    qputenv("KT5830_COM1", f.device.path().toLocal8Bit());
    device.resume();
    const int answeredBefore = device.requests;
    TrafficTally traffic(f.w().MSComm1);
    f.ui().Combo1->setCurrentIndex(0);
    f.w().Combo1_Click();
    QVERIFY(waitFor([&] { return f.history->recordedRows() >= beforeReturn + 5; }));
    f.w().cmdStopOnce_Click();
    // Every request since the return answered, and every answer taken in.
    QVERIFY(EveryRequestAnswered(device, answeredBefore, traffic));

    const QList<QStringList> rows = CsvRows(path);
    QCOMPARE(rows.size(), 1 + f.history->recordedRows());
    QCOMPARE(f.history->recordedRows(), f.history->readingCount());
    QVERIFY(AllSteadyReadings(rows));
}

// A file that cannot be opened is refused at once; one that stops taking
// rows (here: over the process's file size limit) stops the recording and
// is told once, however many answers follow.
void TestHistoryWindow::recordingFailureToldOnce() {
    HistoryFixture f;
    TrendWindow& chart = f.history->trendWindow();
    chart.show();
    chart.toggleRecording(QStringLiteral("/nonexistent-dir/readings.csv"));
    QVERIFY(!f.history->recording());
    QVERIFY(chart.statusText().contains(QStringLiteral("/nonexistent-dir/readings.csv")));
    QVERIFY(chart.findChild<QMessageBox*>(QStringLiteral("failed")));
    qDeleteAll(chart.findChildren<QMessageBox*>());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("readings.csv"));
    chart.toggleRecording(path);
    QVERIFY(f.history->recording());
    f.ask({Answer});
    QTRY_COMPARE(f.history->recordedRows(), 1);

    QSignalSpy failed(f.history, &LineHistory::recordingFailed);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = static_cast<rlim_t>(QFileInfo(path).size());
    ::setrlimit(RLIMIT_FSIZE, &small);
    for (int i = 0; i < 3; ++i)
        f.ask({Answer});
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    QCOMPARE(failed.size(), 1);
    QVERIFY(!f.history->recording());
    QCOMPARE(f.history->recordedRows(), 1);
    QCOMPARE(chart.findChildren<QMessageBox*>().size(), 1);
    QVERIFY(chart.statusText().contains(path));
    QCOMPARE(chart.findChild<QPushButton*>(QStringLiteral("record"))->text(),
             QStringLiteral("记录数据到文件…"));
    QCOMPARE(CsvRows(path).size(), 2);
}

// kt5830-tool --log FILE --record FILE, unattended: both files are there as
// soon as the window is, and the tool ends normally on SIGTERM.
void TestHistoryWindow::commandLineFiles() {
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("traffic.log"));
    const QString record = dir.filePath(QStringLiteral("readings.csv"));
    Pty device;
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KT5830_COM1"), device.path());
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(KT5830_TOOL),
               {"-platform", "offscreen", "--log", log, "--record=" + record});
    QVERIFY(tool.waitForStarted());
    QVERIFY(waitFor([&] { return CsvRows(record).size() == 1; }, 10000));
    QCOMPARE(CsvRows(record).first(), ReadingColumns());
    QVERIFY(waitFor([&] { return ReadFile(log).contains(TrafficColumns().join(u'\t').toUtf8()); }));
    QVERIFY(ReadFile(log).startsWith(QByteArray(Utf8Bom) + "# kt5830-tool "));
    QCOMPARE(QString::fromUtf8(ReadFile(log)).count(u'\n'), 4); // the header, no row yet
    tool.terminate();
    QVERIFY(tool.waitForFinished(10000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 0);
}

// The history adds a menu and a shortcut and nothing else: every caption,
// the geometry and the polling of the main window are as they were.
void TestHistoryWindow::mainWindowUnchanged() {
    WindowFixture plain;
    HistoryFixture f;
    QCOMPARE(Captions(f.w()), Captions(plain.w()));
    QCOMPARE(f.w().size(), plain.w().size());
    for (WindowFixture* each : {&plain, static_cast<WindowFixture*>(&f)}) {
        QCOMPARE(each->query(), Query);
        each->reply(Answer);
        QCOMPARE(each->ui().txtValue_0->text(), QStringLiteral("25.00"));
        QCOMPARE(each->txtState(), QStringLiteral(" 01 03 0A 09 C4 00 64 00 1E 00 00 25 80 00 A8"));
    }
}

enum class Target { LogFile, Recording, SaveText, SaveCsv, ExportPng };
Q_DECLARE_METATYPE(Target)

// Each file the window writes, named as a FIFO nobody reads: refused at
// once with the reason, in a box of its own where the window asked for it.
void TestHistoryWindow::fifoWithoutReaderRefused_data() {
    QTest::addColumn<Target>("target");
    QTest::addColumn<QString>("box"); // the box's name; empty: none
    QTest::newRow("the log file (--log)") << Target::LogFile << "";
    QTest::newRow("记录数据到文件…") << Target::Recording << "failed";
    QTest::newRow("保存为文本…") << Target::SaveText << "saveFailed";
    QTest::newRow("保存为CSV…") << Target::SaveCsv << "saveFailed";
    QTest::newRow("导出PNG…") << Target::ExportPng << "failed";
}

void TestHistoryWindow::fifoWithoutReaderRefused() {
    QFETCH(Target, target);
    QFETCH(QString, box);
    HistoryFixture f;
    f.ask({Answer});
    Fifo fifo(false);
    TrafficLogWindow& log = f.history->logWindow();
    TrendWindow& chart = f.history->trendWindow();
    log.show();
    chart.show();
    QString error;
    QWidget* window = &log;
    switch (target) {
    case Target::LogFile:
        QVERIFY(!f.history->startLogFile(fifo.path));
        error = f.history->logFileError();
        break;
    case Target::Recording:
        chart.toggleRecording(fifo.path);
        QVERIFY(!f.history->recording());
        error = f.history->recordingError();
        window = &chart;
        break;
    case Target::SaveText:
        error = log.saveText(fifo.path);
        break;
    case Target::SaveCsv:
        error = log.saveCsv(fifo.path);
        break;
    case Target::ExportPng:
        error = chart.exportPng(fifo.path);
        window = &chart;
        break;
    }
    QCOMPARE(
        error,
        QStringLiteral("无法写入文件 %1：它是一个命名管道（FIFO），没有程序在读它").arg(fifo.path));
    if (!box.isEmpty()) {
        auto* shown = window->findChild<QMessageBox*>(box);
        QVERIFY(shown);
        QVERIFY(shown->text().contains(QStringLiteral("没有程序在读它")));
    }
    // The window goes on as before.
    f.ask({Answer});
    QCOMPARE(f.ring().at(f.ring().size() - 1).words, AnswerWords);
}

// A FIFO whose reader stops reading while the window polls at 50 ms: the
// polling goes on, rows are dropped and told once, and once the reader reads
// again it gets whole rows; a save into it finishes as it reads.
void TestHistoryWindow::fifoReaderThatStallsHoldsNothingUp_data() {
    QTest::addColumn<Target>("target");
    QTest::newRow("the log file (--log)") << Target::LogFile;
    QTest::newRow("记录数据到文件…") << Target::Recording;
    QTest::newRow("保存为CSV…") << Target::SaveCsv;
}

void TestHistoryWindow::fifoReaderThatStallsHoldsNothingUp() {
    QFETCH(Target, target);
    HistoryFixture f;
    Responder device(f.device);
    TrafficTally traffic(f.w().MSComm1);
    Fifo fifo(true);
    TrafficLogWindow& log = f.history->logWindow();
    TrendWindow& chart = f.history->trendWindow();
    QStringList notices;
    QObject::connect(f.history, &LineHistory::logFileNotice,
                     [&](const QString& notice) { notices << notice; });
    QObject::connect(f.history, &LineHistory::recordingNotice,
                     [&](const QString& notice) { notices << notice; });
    f.ui().txtTimerSet->setText(QStringLiteral("50"));
    f.w().cmdOneM_Click();
    if (target == Target::LogFile)
        QVERIFY(f.history->startLogFile(fifo.path));
    if (target == Target::Recording) {
        chart.toggleRecording(fifo.path);
        QVERIFY(f.history->recording());
    }
    QList<QStringList> saved;
    if (target == Target::SaveCsv) {
        // More rows than the pipe holds.
        QVERIFY(waitFor([&] { return f.ring().size() >= 200; }, 30000));
        saved = Fields(f.ring());
        QCOMPARE(log.saveCsv(fifo.path), QString());
        QVERIFY2(log.statusText().contains(QStringLiteral("正在写入 %1…").arg(fifo.path)),
                 qPrintable(log.statusText()));
    } else {
        QVERIFY(waitFor([&] { return !notices.isEmpty(); }, 30000));
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices.first().contains(QStringLiteral("的读取方跟不上")),
                 qPrintable(notices.first()));
    }
    // Polling goes on while nothing is read.
    const int stalled = device.requests;
    QVERIFY(waitFor([&] { return device.requests >= stalled + 20; }, 10000));
    if (target == Target::LogFile)
        QVERIFY2(log.statusText().contains(QStringLiteral("日志文件因读取方跟不上丢弃了")),
                 qPrintable(log.statusText()));
    if (target == Target::Recording) {
        chart.refresh();
        QVERIFY2(chart.statusText().contains(QStringLiteral("的读取方跟不上")),
                 qPrintable(chart.statusText()));
    }

    // The reader reads again.
    QByteArray got;
    if (target == Target::SaveCsv) {
        QVERIFY(waitFor(
            [&] {
                got += fifo.readNow();
                return !log.statusText().contains(QStringLiteral("正在写入"));
            },
            10000));
        got += fifo.readNow();
        f.w().cmdStopOnce_Click();
        QVERIFY(got.startsWith(Utf8Bom));
        QList<QStringList> rows = ParseCsv(QString::fromUtf8(got.sliced(3)));
        while (!rows.isEmpty() && rows.first().value(0).startsWith(u'#'))
            rows.removeFirst();
        QCOMPARE(rows.first(), TrafficColumns());
        QCOMPARE(rows.sliced(1), saved);
        return;
    }
    QVERIFY(waitFor(
        [&] {
            got += fifo.readNow();
            return notices.size() == 2;
        },
        10000));
    QVERIFY2(notices.last().contains(QStringLiteral("的读取方又跟上了：其间丢弃了")),
             qPrintable(notices.last()));
    f.w().cmdStopOnce_Click();
    // The last answer in, and what it added to the file read.
    QVERIFY(EveryRequestAnswered(device, 0, traffic));
    QVERIFY(waitFor([&] {
        got += fifo.readNow();
        return target == Target::LogFile
                   ? LogLines(got).size() == f.history->logFile().linesWritten()
                   : got.endsWith('\n');
    }));
    if (target == Target::LogFile) {
        const QList<QStringList> lines = LogLines(got);
        QCOMPARE(lines.size(), f.history->logFile().linesWritten());
        QVERIFY(f.history->logFile().linesDropped() > 0);
    } else {
        QVERIFY(got.startsWith(Utf8Bom) && got.endsWith('\n'));
        QList<QStringList> rows = ParseCsv(QString::fromUtf8(got.sliced(3)));
        while (!rows.isEmpty() && rows.first().value(0).startsWith(u'#'))
            rows.removeFirst();
        QVERIFY(AllSteadyReadings(rows));
    }
}

// Both files over the process's file size limit while the window polls:
// each failure names its cause and where the file stopped, once; each file
// ends at a whole row; the polling goes on.
void TestHistoryWindow::writeFailureNamesItsCause() {
    HistoryFixture f;
    Responder device(f.device);
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("traffic.log"));
    const QString recordPath = dir.filePath(QStringLiteral("readings.csv"));
    QSignalSpy logFailed(f.history, &LineHistory::logFileFailed);
    QSignalSpy recordingFailed(f.history, &LineHistory::recordingFailed);
    QVERIFY(f.history->startLogFile(logPath));
    QVERIFY(f.history->startRecording(recordPath));
    TrafficLogWindow& log = f.history->logWindow();
    TrendWindow& chart = f.history->trendWindow();
    log.show();
    chart.show();
    {
        FileSizeLimit limit(3000);
        f.ui().txtTimerSet->setText(QStringLiteral("50"));
        f.w().cmdOneM_Click();
        QVERIFY(
            waitFor([&] { return logFailed.size() == 1 && recordingFailed.size() == 1; }, 30000));
        const int failedAt = device.requests;
        QVERIFY(waitFor([&] { return device.requests >= failedAt + 20; }, 10000));
        f.w().cmdStopOnce_Click();
    }
    QCOMPARE(logFailed.size(), 1);
    QCOMPARE(recordingFailed.size(), 1);
    for (const QString& error :
         {logFailed.first().first().toString(), recordingFailed.first().first().toString()}) {
        QVERIFY2(error.contains(QStringLiteral("失败：文件太大（超过了允许的文件大小）。")),
                 qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("，最后一行完整，之后的行不再写入。")),
                 qPrintable(error));
    }
    log.refresh();
    QVERIFY(log.statusText().contains(logFailed.first().first().toString()));
    QVERIFY(chart.statusText().contains(recordingFailed.first().first().toString()));

    const QList<QStringList> lines = LogLines(ReadFile(logPath));
    QVERIFY(!lines.isEmpty());
    QCOMPARE(lines.size(), f.history->logFile().linesWritten());
    QCOMPARE(lines, Fields(f.ring()).first(lines.size()));
    const QByteArray readings = ReadFile(recordPath);
    QVERIFY(readings.endsWith('\n'));
    const QList<QStringList> rows = CsvRows(recordPath);
    QCOMPARE(rows.size(), 1 + f.history->recordedRows());
    QVERIFY(AllSteadyReadings(rows));
    QVERIFY(QFileInfo(logPath).size() <= 3000);
}

QTEST_MAIN(TestHistoryWindow)
#include "test_history_window.moc"
