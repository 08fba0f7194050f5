// SPDX-License-Identifier: GPL-3.0-or-later
// 参数设置 and 查找设备 beside the main window, against the simulated
// controller: every setting written and verified, a device that cannot read
// its settings back, refused values that send nothing, the address change
// followed by the main window; the finder at each baud, by the station scan
// only, with a bad-CRC hint, stopped half way, holding the main window off,
// leaving the main window's boxes as they were.

#include "support/Frames.h"
#include "support/RecordingMessenger.h"
#include "support/Simulator.h"
#include "support/Wait.h"

#include "app/MainWindow.h"
#include "app/WindowHistory.h"
#include "app/tools/DeviceTools.h"
#include "app/tools/FinderWindow.h"
#include "app/tools/SettingsWindow.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace kt5830;

namespace {

// The main window on the simulator, with its history and its tools; the
// tools' questions are answered with `answer` and kept in `asked`.
struct ToolsFixture {
    Simulator sim;
    RecordingMessenger messages;
    std::unique_ptr<frmMain> window;
    LineHistory* history = nullptr;
    DeviceTools* tools = nullptr;
    QStringList asked;
    bool answer = true;

    bool start(const QStringList& options) {
        const QString device = sim.start(QStringList{"--steady"} + options);
        return !device.isEmpty() && startOn(device);
    }
    // The window on another line than the fixture's simulator.
    bool startOn(const QString& device) {
        qputenv("KT5830_COM1", device.toLocal8Bit());
        window = std::make_unique<frmMain>(nullptr, &messages);
        history = AttachHistory(*window);
        tools = AttachTools(*window, *history);
        tools->setConfirm([this](QWidget*, const QString& text) {
            asked << text;
            return answer;
        });
        window->Form_Load();
        return window->MSComm1.portOpen();
    }

    // Whether the frame went onto the line, as the traffic log has it.
    bool logged(const QByteArray& frame) const {
        const TrafficRing& ring = history->ring();
        for (qsizetype i = 0; i < ring.size(); ++i) {
            if (ring.at(i).kind == TrafficPiece::Kind::Sent && ring.at(i).bytes == frame)
                return true;
        }
        return false;
    }
};

const QString Verified = QStringLiteral("已写入并核对");

} // namespace

class TestDeviceTools : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        // The windows' places from this run only: none an earlier run left
        // (each run moves one), none another run at the same time writes.
        QVERIFY(settings_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
    }
    void everySettingWrittenAndVerified();
    void readBackRefused();
    void readBackUnanswered_data();
    void readBackUnanswered();
    void readUnanswered();
    void refusedValuesSendNothing_data();
    void refusedValuesSendNothing();
    void findsAtEachBaud_data();
    void findsAtEachBaud();
    void findsByStationScanOnly();
    void twoDevicesOnTheLine();
    void searchLeavesTheBoxes_data();
    void searchLeavesTheBoxes();
    void stopsHalfWay();
    void asksToStopPollingAndHoldsTheWindowOff();
    void opensBesideTheMainWindow();

private:
    QTemporaryDir settings_;
};

void TestDeviceTools::everySettingWrittenAndVerified() {
    ToolsFixture f;
    QVERIFY(f.start({"--address", "17"}));
    frmMain& w = *f.window;
    SettingsWindow& s = f.tools->settings();
    QSignalSpy done(&s, &SettingsWindow::finished);

    s.read();
    QVERIFY(done.wait(20000));
    QCOMPARE(s.row(0).current->text(), QStringLiteral("0.00"));
    QCOMPARE(s.row(2).current->text(), QStringLiteral("9600"));
    QCOMPARE(s.row(SettingsWindow::AddressRow).current->text(), QStringLiteral("17"));

    const QStringList typed{"2.5", "-1", "4800", "-12", "32767", "65535", "18"};
    for (int i = 0; i < SettingsWindow::Rows; ++i)
        s.row(i).next->setText(typed[i]);
    s.write();
    QVERIFY(done.wait(30000));
    for (int i = 0; i < SettingsWindow::Rows; ++i)
        QCOMPARE(s.row(i).result->text(), Verified);
    const QStringList shown{"2.50", "-1.00", "4800", "-12", "32767", "65535", "18"};
    for (int i = 0; i < SettingsWindow::Rows; ++i)
        QCOMPARE(s.row(i).current->text(), shown[i]);

    // Asked once, with the frames and what the baud setting does.
    QVERIFY2(f.asked.size() == 1, qPrintable(f.asked.join("\n----\n")));
    QVERIFY(f.asked[0].contains(QStringLiteral("下次启动")));
    QVERIFY(f.asked[0].contains(QStringLiteral("FA 06 0A 00 00 FA")));
    QVERIFY(f.asked[0].contains(QStringLiteral("11 06 0B 00 00 12")));
    // Every write and read-back is in the traffic log.
    QVERIFY(f.logged(FrameBytes(std::get<Request>(ParameterWriteStep(0, "2.5")).frame)));
    QVERIFY(f.logged(FrameBytes(std::get<Request>(ParameterWriteStep(2, "4800")).frame)));
    QVERIFY(f.logged(Hex("FA 03 00 00 00 01 91 81")));

    // The main window follows the new address and reads the device there at once.
    QCOMPARE(w.ui.txtStationID->text(), QStringLiteral("18"));
    QCOMPARE(w.txtSetID[0]->text(), QStringLiteral("18"));
    w.comDoOnce_Click();
    QTRY_VERIFY_WITH_TIMEOUT(w.ui.txtState->toPlainText().startsWith(QStringLiteral(" 12 03 0A")),
                             10000);
}

// Exception 02 to the read-back: written, not read back; the read shows it too.
void TestDeviceTools::readBackRefused() {
    ToolsFixture f;
    QVERIFY(f.start({"--address", "17", "--write-only-settings"}));
    SettingsWindow& s = f.tools->settings();
    QSignalSpy done(&s, &SettingsWindow::finished);

    s.read();
    QVERIFY(done.wait(20000));
    QCOMPARE(s.row(0).current->text(), QStringLiteral("不支持读取"));
    QCOMPARE(s.row(5).current->text(), QStringLiteral("不支持读取"));
    QCOMPARE(s.row(SettingsWindow::AddressRow).current->text(), QStringLiteral("17"));

    s.row(0).next->setText("1");
    s.write();
    QVERIFY(done.wait(20000));
    QCOMPARE(s.row(0).result->text(),
             QStringLiteral("已写入，设备不支持回读：回读：设备拒绝：异常码02（寄存器地址无效）"));
}

void TestDeviceTools::readBackUnanswered_data() {
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QString>("result");
    // These seeds spare the first two requests (the bus check at 250 and the
    // write) and strike the third (its read-back).
    QTest::newRow("read-back lost")
        << QStringList{"--drop", "50", "--seed", "3"} << QStringLiteral("未核对：回读：设备无应答");
    QTest::newRow("read-back with a bad CRC")
        << QStringList{"--bad-crc", "50", "--seed", "1"}
        << QStringLiteral("未核对：回读：应答无法校验（11 03 02 00 64 ");
}

// The echo came, the check did not: not verified, not "cannot read back", and
// the row's value is not taken as stored.
void TestDeviceTools::readBackUnanswered() {
    QFETCH(QStringList, faults);
    QFETCH(QString, result);
    ToolsFixture f;
    QVERIFY(f.start(QStringList{"--address", "17"} + faults));
    SettingsWindow& s = f.tools->settings();
    QSignalSpy done(&s, &SettingsWindow::finished);

    s.row(0).next->setText("1");
    s.write();
    QVERIFY(done.wait(20000));
    QVERIFY2(s.row(0).result->text().startsWith(result), qPrintable(s.row(0).result->text()));
    QCOMPARE(s.row(0).current->text(), QStringLiteral("—"));
}

// A read nobody answers is not a register the device cannot read.
void TestDeviceTools::readUnanswered() {
    ToolsFixture f;
    QVERIFY(f.start({"--address", "17", "--drop", "100"}));
    SettingsWindow& s = f.tools->settings();
    QSignalSpy done(&s, &SettingsWindow::finished);

    s.read();
    QVERIFY(done.wait(30000));
    for (int i = 0; i < SettingsWindow::Rows; ++i) {
        QCOMPARE(s.row(i).current->text(), QStringLiteral("未读到"));
        QCOMPARE(s.row(i).current->toolTip(), QStringLiteral("设备无应答"));
    }
}

void TestDeviceTools::refusedValuesSendNothing_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");

    QTest::newRow("delay 10.5") << 0 << "10.5"
                                << "你输入的值有误，正确的值范围为-10到10!";
    QTest::newRow("letters") << 1 << "abc"
                             << "你输入的值有误，请输入0-9的数据，不能含字母！";
    QTest::newRow("baud 1200") << 2 << "1200"
                               << "你输入的值有误，正确的值范围为2400,4800,9600或19200!";
    QTest::newRow("DA 70000") << 5 << "70000"
                              << "你输入的值有误，正确的值范围为0到65535!";
    QTest::newRow("DA -1, not 65535") << 5 << "-1"
                                      << "你输入的值有误，正确的值范围为0到65535!";
    QTest::newRow("temperature -40000, not 25536")
        << 3 << "-40000"
        << "你输入的值有误，正确的值范围为-32768到32767!";
    QTest::newRow("humidity 2 65535, not -1") << 4 << "65535"
                                              << "你输入的值有误，正确的值范围为-32768到32767!";
    QTest::newRow("address 248") << 6 << "248"
                                 << "请指定正确的设备地址，正确值范围为1-247!";
    QTest::newRow("address 251") << 6 << "251"
                                 << "请指定正确的设备地址，正确值范围为1-247!";
    QTest::newRow("address 0") << 6 << "0"
                               << "请指定正确的设备地址，正确值范围为1-247!";
}

// One refused value and nothing at all goes out, the good row beside it neither.
void TestDeviceTools::refusedValuesSendNothing() {
    QFETCH(int, row);
    QFETCH(QString, text);
    QFETCH(QString, message);
    ToolsFixture f;
    QVERIFY(f.start({"--address", "17"}));
    SettingsWindow& s = f.tools->settings();
    const int good = row == 3 ? 4 : 3;
    s.row(good).next->setText("5");
    s.row(row).next->setText(text);
    const qsizetype before = f.history->ring().size();

    s.write();
    QCOMPARE(f.messages.texts(), QStringList{message});
    QCOMPARE(s.row(row).result->text(), QStringLiteral("未发送：") + message);
    QCOMPARE(s.row(good).result->text(), QString());
    QVERIFY(f.asked.isEmpty());
    QVERIFY(!s.busy());
    QCOMPARE(f.history->ring().size(), before);
}

void TestDeviceTools::findsAtEachBaud_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<QString>("wrongBaud");

    QTest::newRow("2400") << 2400 << "silent";
    QTest::newRow("4800") << 4800 << "silent";
    QTest::newRow("9600") << 9600 << "silent";
    QTest::newRow("19200") << 19200 << "silent";
    QTest::newRow("4800, garbled at 9600: a bad-CRC hint") << 4800 << "garble";
}

// A controller at address 17 and its own baud, the main window at 9600:
// found, and "使用此设备" makes the main window talk to it.
void TestDeviceTools::findsAtEachBaud() {
    QFETCH(int, baud);
    QFETCH(QString, wrongBaud);
    ToolsFixture f;
    QVERIFY(
        f.start({"--address", "17", "--baud", QString::number(baud), "--wrong-baud", wrongBaud}));
    frmMain& w = *f.window;
    f.tools->showFinder();
    FinderWindow& finder = f.tools->finder();
    QSignalSpy ended(&finder, &FinderWindow::searchEnded);

    finder.startSearch();
    QVERIFY(ended.wait(60000));
    QCOMPARE(ended.at(0).at(0).toBool(), false);
    QCOMPARE(finder.devices().size(), 1);
    QCOMPARE(finder.devices()[0].address, 17);
    QCOMPARE(finder.devices()[0].baud, baud);
    QCOMPARE(w.session.baud(), 9600); // back at the main window's baud until the device is used

    int deviceRow = -1;
    bool hinted = false;
    for (int r = 0; r < finder.table()->rowCount(); ++r) {
        if (finder.table()->item(r, 0)->text() == QStringLiteral("17"))
            deviceRow = r;
        hinted |= finder.table()->item(r, 1)->text() == QStringLiteral("9600") &&
                  finder.table()->item(r, 3)->text().startsWith(BadCrcHint());
    }
    QCOMPARE(hinted, wrongBaud == QStringLiteral("garble"));
    QVERIFY(deviceRow >= 0);

    finder.useDevice(deviceRow);
    QVERIFY(!finder.isVisible());
    QCOMPARE(w.ui.Combo2->currentText(), QString::number(baud));
    QCOMPARE(w.session.baud(), baud);
    QCOMPARE(w.ui.txtStationID->text(), QStringLiteral("17"));
    w.comDoOnce_Click();
    QTRY_VERIFY_WITH_TIMEOUT(w.ui.txtState->toPlainText().startsWith(QStringLiteral(" 11 03 0A")),
                             10000);
}

// No answer at station 250: only the query at each station finds it.
void TestDeviceTools::findsByStationScanOnly() {
    ToolsFixture f;
    QVERIFY(f.start({"--address", "5", "--no-service-station", "--wrong-baud", "silent"}));
    FinderWindow& finder = f.tools->finder();
    finder.exchange().setTurnaroundMs(30);
    finder.scanBox()->setChecked(true);
    QSignalSpy ended(&finder, &FinderWindow::searchEnded);

    finder.startSearch();
    QVERIFY(ended.wait(120000));
    QCOMPARE(finder.devices().size(), 1);
    QCOMPARE(finder.devices()[0].address, 5);
    QCOMPARE(finder.devices()[0].baud, 9600);
    QCOMPARE(finder.devices()[0].viaServiceStation, false);
}

// Devices 1 and 7 on one line, 7's reply after 1's: the write through 250 is
// refused, naming both, and neither takes it; the finder lists both.
void TestDeviceTools::twoDevicesOnTheLine() {
    Simulator one;
    Simulator seven;
    const QString a = one.start({"--address", "1", "--steady", "-v"});
    const QString b = seven.start({"--address", "7", "--steady", "-v"});
    QVERIFY(!a.isEmpty() && !b.isEmpty());
    QProcess bus;
    bus.start(QStringLiteral("/usr/bin/python3"),
              {QStringLiteral(KT5830_TWO_DEVICE_BUS), QStringLiteral("--delay"),
               QStringLiteral("40"), a, b});
    QVERIFY(waitFor([&] { return bus.canReadLine(); }, 10000));
    ToolsFixture f;
    QVERIFY(f.startOn(QString::fromLocal8Bit(bus.readLine().trimmed())));

    SettingsWindow& s = f.tools->settings();
    QSignalSpy done(&s, &SettingsWindow::finished);
    s.row(0).next->setText("1");
    s.write();
    QVERIFY(done.wait(20000));
    QVERIFY2(s.row(0).result->text().startsWith(
                 QStringLiteral("失败：至少两台设备应答站号250：1、7；未写入")),
             qPrintable(s.row(0).result->text()));
    for (const Simulator* sim : {&one, &seven})
        QVERIFY2(!sim->log().contains(" 06 0A 00 "), sim->log().constData());

    FinderWindow& finder = f.tools->finder();
    QSignalSpy ended(&finder, &FinderWindow::searchEnded);
    finder.startSearch();
    QVERIFY(ended.wait(60000));
    QList<int> addresses;
    for (const auto& device : finder.devices())
        addresses << device.address;
    QCOMPARE(addresses, (QList<int>{1, 7}));
    bus.kill();
    bus.waitForFinished();
}

void TestDeviceTools::searchLeavesTheBoxes_data() {
    QTest::addColumn<QStringList>("simOptions");
    QTest::addColumn<bool>("scan");

    // Paced, the reply comes a byte at a time, so the receive event fires
    // before the reply is whole, as on a real line.
    QTest::newRow("found by the read-address request")
        << QStringList{"--pace", "--address", "17"} << false;
    QTest::newRow("found by the station scan")
        << QStringList{"--pace", "--address", "5", "--no-service-station", "--wrong-baud", "silent"}
        << true;
}

// The search's requests are not the main window's: a device found at
// another address leaves 设备地址 and the value boxes as they were.
void TestDeviceTools::searchLeavesTheBoxes() {
    QFETCH(QStringList, simOptions);
    QFETCH(bool, scan);
    ToolsFixture f;
    QVERIFY(f.start(simOptions));
    frmMain& w = *f.window;
    FinderWindow& finder = f.tools->finder();
    finder.exchange().setTurnaroundMs(30);
    finder.scanBox()->setChecked(scan);
    QSignalSpy ended(&finder, &FinderWindow::searchEnded);
    const auto boxes = [&w] {
        QStringList texts{w.ui.txtStationID->text(), w.txtSetID[0]->text(), w.txtSetID[1]->text()};
        for (const QLineEdit* box : w.txtValue)
            texts << box->text();
        return texts;
    };
    const QStringList before = boxes();

    finder.startSearch();
    QVERIFY(ended.wait(120000));
    QCOMPARE(finder.devices().size(), 1);
    QVERIFY(finder.devices()[0].address != before[0].toInt());
    QCOMPARE(boxes(), before);
}

// 停止 half way through the scan: it ends at once, finds nothing, and lets
// the main window go again.
void TestDeviceTools::stopsHalfWay() {
    ToolsFixture f;
    QVERIFY(f.start({"--address", "200", "--no-service-station", "--wrong-baud", "silent"}));
    frmMain& w = *f.window;
    FinderWindow& finder = f.tools->finder();
    finder.exchange().setTurnaroundMs(30);
    finder.scanBox()->setChecked(true);
    QSignalSpy ended(&finder, &FinderWindow::searchEnded);
    int station = 0;
    connect(&finder.search(), &DeviceSearch::progress, this,
            [&station](const SearchProgress& p) { station = p.station; });

    finder.startSearch();
    QTRY_VERIFY_WITH_TIMEOUT(station >= 5 && station < 250, 30000);
    QVERIFY(finder.statusLabel()->text().contains(QStringLiteral("剩余约")));
    QVERIFY(finder.progressBar()->value() > 0);
    finder.stopSearch();
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.at(0).at(0).toBool(), true);
    QVERIFY(finder.devices().isEmpty());
    QVERIFY(finder.progressBar()->value() < finder.progressBar()->maximum());
    QVERIFY(finder.startButton()->isEnabled());

    // The main window's commands work again.
    QTest::mouseClick(w.ui.comDoOnce, Qt::LeftButton);
    QVERIFY(f.messages.texts().isEmpty());
    QCOMPARE(w.session.baud(), 9600);
}

void TestDeviceTools::asksToStopPollingAndHoldsTheWindowOff() {
    ToolsFixture f;
    QVERIFY(f.start({"--address", "200", "--no-service-station", "--wrong-baud", "silent"}));
    frmMain& w = *f.window;
    FinderWindow& finder = f.tools->finder();
    finder.scanBox()->setChecked(true);
    w.ui.txtTimerSet->setText(QStringLiteral("200"));
    w.cmdOneM_Click();
    QVERIFY(w.Timer2.ticking());

    f.answer = false;
    finder.startSearch();
    QCOMPARE(f.asked.size(), 1);
    QVERIFY(f.asked[0].contains(QStringLiteral("循环查询")));
    QVERIFY(!finder.search().running());
    QVERIFY(w.Timer2.ticking());

    f.answer = true;
    finder.startSearch();
    QVERIFY(!w.Timer2.ticking());
    QVERIFY(finder.search().running());

    // Held off while it runs: a click says so and sends nothing of its own.
    const qint64 requests = w.session.requests();
    QTest::mouseClick(w.ui.comDoOnce, Qt::LeftButton);
    QCOMPARE(f.messages.texts().size(), 1);
    QVERIFY(f.messages.texts()[0].contains(QStringLiteral("正在查找设备")));
    QCOMPARE(w.session.requests(), requests);
    finder.stopSearch();
    QVERIFY(!finder.search().running());
}

// Beside the main window, not over it, inside the screen's free area; and
// where it was left the next time.
void TestDeviceTools::opensBesideTheMainWindow() {
    ToolsFixture f;
    QVERIFY(f.start({}));
    frmMain& w = *f.window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    f.tools->showSettings();
    SettingsWindow& s = f.tools->settings();
    QVERIFY(QTest::qWaitForWindowExposed(&s));
    QVERIFY(!s.frameGeometry().intersects(w.frameGeometry()) ||
            s.frameGeometry().width() + w.frameGeometry().width() >
                w.screen()->availableGeometry().width());
    QVERIFY(w.screen()->availableGeometry().contains(s.frameGeometry().topLeft()));
    QVERIFY(s.parentWidget() == nullptr);

    // Moved down clear of the screen's top, where restoring a place keeps a
    // title bar's height free.
    s.setGeometry(s.geometry().translated(-7, 40));
    const QRect left = s.geometry();
    s.close();
    f.tools->showSettings();
    QCOMPARE(s.geometry(), left);
}

QTEST_MAIN(TestDeviceTools)
#include "test_device_tools.moc"
