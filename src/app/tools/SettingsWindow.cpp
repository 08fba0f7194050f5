// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/tools/SettingsWindow.h"

#include "app/MainWindow.h"
#include "commands/DeviceLimits.h"
#include "text/Numeric.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

#include <variant>

namespace kt5830 {

namespace {

// Shows a row for each device setting plus one for the device address, and reads or writes them
// through writer_. read() and write() check that the line is free, then start() locks the buttons
// and takes the hold. The results come back by row index through onRead(), onAddress() and
// onWritten(), and onFinished() undoes what start() did. During a write, pending_ keeps the
// requests sent, so that onWritten() can tell which value a row was given.
const QString Busy = QStringLiteral("正在读写设备参数，请等参数设置窗口的读写结束后再操作。");

} // namespace

// exchange_ is declared before writer_ and so is built first, as writer_ is given it. The row
// index made here is the one used everywhere else: it picks the entry of SettingRows(), the
// argument to writer_ and the index in its signals, with AddressRow as the last row.
SettingsWindow::SettingsWindow(frmMain& main, CommandHold& hold, Confirm confirm)
    : main_(main), hold_(hold), confirm_(std::move(confirm)), exchange_(main.session),
      writer_(exchange_), read_(new QPushButton(QStringLiteral("读取"))),
      write_(new QPushButton(QStringLiteral("写入"))) {
    setWindowTitle(QStringLiteral("参数设置"));
    setObjectName(QStringLiteral("settingsWindow"));

    auto* grid = new QGridLayout;
    const QStringList heads{QStringLiteral("参数"),   QStringLiteral("寄存器"),
                            QStringLiteral("当前值"), QStringLiteral("新值"),
                            QStringLiteral("范围"),   QStringLiteral("结果")};
    for (int c = 0; c < heads.size(); ++c)
        grid->addWidget(new QLabel(QStringLiteral("<b>%1</b>").arg(heads[c])), 0, c);
    for (int i = 0; i < Rows; ++i) {
        Row& r = rows_[std::size_t(i)];
        const bool address = i == AddressRow;
        // The address has no entry in SettingRows(), so the pointer is null for that row and each
        // use of it below sits behind the address test.
        const SettingRow* setting = address ? nullptr : &SettingRows()[std::size_t(i)];
        r.caption = new QLabel(address ? QStringLiteral("设备地址") : setting->caption);
        // The register is padded to four hex digits and put in capitals, so 0xA04 shows as 0A04.
        auto* reg = new QLabel(
            address ? QStringLiteral("0B00")
                    : QStringLiteral("%1").arg(setting->reg, 4, 16, QLatin1Char('0')).toUpper());
        r.current = new QLabel(QStringLiteral("—"));
        r.next = new QLineEdit;
        r.next->setObjectName(QStringLiteral("next%1").arg(i));
        r.limits = new QLabel(
            address ? QStringLiteral("%1到%2").arg(BusAddresses.low).arg(BusAddresses.high)
                    : setting->limits);
        r.result = new QLabel;
        r.result->setWordWrap(true);
        r.result->setMinimumWidth(220);
        // Grid row 0 holds the headings, so setting i sits in grid row i + 1.
        grid->addWidget(r.caption, i + 1, 0);
        grid->addWidget(reg, i + 1, 1);
        grid->addWidget(r.current, i + 1, 2);
        grid->addWidget(r.next, i + 1, 3);
        grid->addWidget(r.limits, i + 1, 4);
        grid->addWidget(r.result, i + 1, 5);
    }
    grid->setColumnStretch(5, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(read_);
    buttons->addWidget(write_);
    buttons->addStretch();
    auto* hint = new QLabel(QStringLiteral(
        "设置写往站号250，写入后读回核对；地址修改发往当前地址，之后以读地址核对。"));
    hint->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(hint);
    layout->addLayout(buttons);

    connect(read_, &QPushButton::clicked, this, &SettingsWindow::read);
    connect(write_, &QPushButton::clicked, this, &SettingsWindow::write);
    connect(&writer_, &VerifiedWriter::settingRead, this, &SettingsWindow::onRead);
    connect(&writer_, &VerifiedWriter::addressRead, this, &SettingsWindow::onAddress);
    connect(&writer_, &VerifiedWriter::written, this, &SettingsWindow::onWritten);
    connect(&writer_, &VerifiedWriter::finished, this, &SettingsWindow::onFinished);
}

SettingsWindow::~SettingsWindow() {
    writer_.cancel();
}

// Sets the result cell of one row. An empty text with an empty colour clears it, which is how
// read() and write() wipe the outcome of an earlier run.
void SettingsWindow::tell(int index, const QString& text, const QString& colour) {
    QLabel* result = rows_[std::size_t(index)].result;
    result->setText(text);
    // An empty palette gives the label back the window's colours.
    QPalette palette;
    if (!colour.isEmpty())
        palette.setColor(QPalette::WindowText, QColor(colour));
    result->setPalette(palette);
}

void SettingsWindow::start() {
    // Both buttons and the hold stay this way until onFinished(), so each start() needs the
    // writer's finished signal to follow it.
    read_->setEnabled(false);
    write_->setEnabled(false);
    hold_.hold(Busy);
}

void SettingsWindow::read() {
    if (writer_.busy() || hold_.held() ||
        !PollingStopped(main_, confirm_, this, QStringLiteral("读取参数")))
        return;
    for (int i = 0; i < Rows; ++i) {
        // The dots stand until onRead() replaces them with a value or with the reason there is
        // none.
        rows_[std::size_t(i)].current->setText(QStringLiteral("…"));
        tell(i, QString(), QString());
    }
    start();
    writer_.readSettings();
}

void SettingsWindow::write() {
    // Polling is not looked at yet: the user is asked about it only after the input has passed and
    // the write is confirmed.
    if (writer_.busy() || hold_.held())
        return;
    // The map is ordered by row and AddressRow is the highest, so the settings are handed over
    // before the address change.
    std::map<int, Request> requests;
    QString firstRefusal;
    for (int i = 0; i < Rows; ++i) {
        const QString text = rows_[std::size_t(i)].next->text();
        // A blank box means the setting is to stay as it is, so the row sends nothing and only
        // loses its old result.
        if (text.trimmed().isEmpty()) {
            tell(i, QString(), QString());
            continue;
        }
        CommandStep step;
        if (i == AddressRow) {
            // The address the device last answered from, else the main window's.
            const QString shown = rows_[std::size_t(i)].current->text();
            // The cell can hold text such as "—" or "未读到" instead of an address, hence the numeric
            // test.
            const QString current = IsNumeric(shown) ? shown : main_.ui.txtStationID->text();
            step = AddressWriteStep(current, text);
        } else {
            step = SettingWriteStep(i, text);
        }
        if (const auto* refusal = std::get_if<Refusal>(&step)) {
            tell(i, QStringLiteral("未发送：%1").arg(refusal->message), QStringLiteral("#c00000"));
            // The loop goes on after a refusal, so that each refused row shows its own reason,
            // while the message box gives only the first.
            if (firstRefusal.isEmpty())
                firstRefusal = refusal->message;
            continue;
        }
        tell(i, QString(), QString());
        requests[i] = std::get<Request>(step);
    }
    // One refused value stops the whole write, including the rows whose values were accepted.
    if (!firstRefusal.isEmpty()) {
        main_.messages.show(Message{firstRefusal, {}, false, {}});
        return;
    }
    if (requests.empty()) {
        main_.messages.show(
            Message{QStringLiteral("请在要修改的参数后的“新值”框中填写新值。"), {}, false, {}});
        return;
    }

    QString text;
    // Row 2 is the baud setting; the warning is added only when that row is being written.
    if (requests.count(2))
        text += QStringLiteral("波特率的新设置在设备下次启动（重新上电）时生效；在那之前设备仍以"
                               "现在的波特率通信，重启后请在主窗口选择新的波特率。\n\n");
    text += QStringLiteral("将发送以下帧（十六进制）：\n");
    for (const auto& [i, request] : requests)
        text += QStringLiteral("%1：%2\n")
                    .arg(rows_[std::size_t(i)].caption->text(), request.sentText.trimmed());
    text += QStringLiteral("\n每项写入后读回核对。写入吗？");
    // The frames are confirmed first and polling is stopped second, so declining the write leaves
    // polling alone.
    if (!confirm_(this, text) || !PollingStopped(main_, confirm_, this, QStringLiteral("写入参数")))
        return;

    // Filled before the first write is handed over, because onWritten() ignores the new value of a
    // row it cannot find here.
    pending_ = requests;
    start();
    for (const auto& [i, request] : requests) {
        tell(i, QStringLiteral("正在写入…"), QString());
        if (i == AddressRow)
            writer_.changeAddress(request);
        else
            writer_.writeSetting(i, request);
    }
}

void SettingsWindow::onRead(int index, std::optional<std::uint16_t> raw, const QString& problem,
                            bool refused) {
    Row& r = rows_[std::size_t(index)];
    // Three outcomes: a value, a device that refuses the read, and no usable answer. The reason
    // goes into the tooltip, and into the result cell when there is no value.
    r.current->setText(raw       ? SettingValueText(index, *raw)
                       : refused ? QStringLiteral("不支持读取")
                                 : QStringLiteral("未读到"));
    r.current->setToolTip(problem);
    if (!raw)
        tell(index, problem, QStringLiteral("#808080"));
}

void SettingsWindow::onAddress(std::optional<int> address, const QString& problem) {
    // The address shares the display path of the settings, but is never reported as refused.
    onRead(AddressRow,
           address ? std::optional<std::uint16_t>(std::uint16_t(*address)) : std::nullopt, problem,
           false);
}

void SettingsWindow::onWritten(int index, const WriteReport& report) {
    // Green verified, amber a device that cannot read back, red the rest.
    const QString colour = report.verdict == WriteVerdict::Verified ? QStringLiteral("#008000")
                           : report.verdict == WriteVerdict::NotReadBack
                               ? QStringLiteral("#a06000")
                               : QStringLiteral("#c00000");
    tell(index,
         report.why.isEmpty()
             ? VerdictText(report.verdict)
             : QStringLiteral("%1：%2").arg(VerdictText(report.verdict), report.why),
         colour);
    // A failed write, or a row with no pending request, has had its verdict shown by now and
    // changes nothing else.
    const auto it = pending_.find(index);
    if (it == pending_.end() || report.verdict == WriteVerdict::Failed)
        return;
    const RequestFrame& frame = it->second.frame;
    Row& r = rows_[std::size_t(index)];
    // The address comes from byte 5 of the frame sent, counting from 0, and not from the edit box,
    // which stays editable while the write runs.
    if (index == AddressRow) {
        // The device took it (its echo said so): the main window talks to it there now.
        const QString address = QString::number(frame[5]);
        main_.ui.txtStationID->setText(address);
        main_.txtSetID[0]->setText(address);
        // The main window follows the new address even without verification, but the current value
        // changes only once it is verified.
        if (report.verdict == WriteVerdict::Verified)
            r.current->setText(address);
    } else if (report.verdict == WriteVerdict::Verified) {
        r.current->setText(SettingValueText(index, WrittenValue(frame)));
    }
}

void SettingsWindow::onFinished() {
    // The pending writes, the hold and the buttons are all restored before finished() is emitted,
    // so a listener finds the window ready for use.
    pending_.clear();
    hold_.release();
    read_->setEnabled(true);
    write_->setEnabled(true);
    emit finished();
}

} // namespace kt5830
