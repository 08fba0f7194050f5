// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/tools/FinderWindow.h"

#include "app/MainWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace kt5830 {

namespace {

// Runs a device search on the main window's serial port and carries a chosen result back to that
// window. startSearch() makes sure no other search, hold or polling stands in the way, takes the
// hold and passes the bauds and stations to search_. From then on the signals of search_ fill the
// table, the bar and the status text, until onFinished() gives the hold back. Each table row has
// an entry in rowDevice_ that leads to its device in rowsDevices_, and useDevice() follows that
// entry.
const QString Searching =
    QStringLiteral("正在查找设备，请等查找结束或在“查找设备”窗口点“停止”后再操作。");

} // namespace

// exchange_ is declared before search_ in the class and so is built first, which search_ needs
// because it is given exchange_. The widgets are made without a parent; the layouts below hand
// them to this window, which then owns them.
FinderWindow::FinderWindow(frmMain& main, CommandHold& hold, Confirm confirm)
    : main_(main), hold_(hold), confirm_(std::move(confirm)), exchange_(main.session),
      search_(main.session, exchange_), port_(new QLabel),
      scan_(new QCheckBox(QStringLiteral("按站号逐个查找（站号1到247，较慢）"))),
      start_(new QPushButton(QStringLiteral("开始查找"))),
      stop_(new QPushButton(QStringLiteral("停止"))), progress_(new QProgressBar),
      status_(new QLabel), table_(new QTableWidget(0, 4)),
      use_(new QPushButton(QStringLiteral("使用此设备"))) {
    setWindowTitle(QStringLiteral("查找设备"));
    setObjectName(QStringLiteral("finderWindow"));
    table_->setHorizontalHeaderLabels({QStringLiteral("地址"), QStringLiteral("波特率"),
                                       QStringLiteral("响应时间"), QStringLiteral("说明")});
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The bar counts thousandths, so that onProgress() can show a fraction in steps finer than a
    // percent.
    progress_->setRange(0, 1000);
    progress_->setValue(0);
    stop_->setEnabled(false);
    use_->setEnabled(false);
    status_->setText(QStringLiteral("先试主窗口所选的波特率，再试9600、19200、4800、2400。"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(start_);
    buttons->addWidget(stop_);
    buttons->addStretch();
    buttons->addWidget(use_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(port_);
    layout->addWidget(scan_);
    layout->addWidget(progress_);
    layout->addWidget(status_);
    layout->addWidget(table_, 1);
    layout->addLayout(buttons);
    resize(720, 360);

    connect(start_, &QPushButton::clicked, this, &FinderWindow::startSearch);
    connect(stop_, &QPushButton::clicked, this, &FinderWindow::stopSearch);
    connect(use_, &QPushButton::clicked, this, [this] {
        const auto rows = table_->selectionModel()->selectedRows();
        if (!rows.isEmpty())
            useDevice(rows.first().row());
    });
    // A row stands for a device only when its rowDevice_ entry is 0 or more. Selecting a hint row,
    // whose entry is -1, leaves the button disabled.
    connect(table_, &QTableWidget::itemSelectionChanged, this, [this] {
        const auto rows = table_->selectionModel()->selectedRows();
        use_->setEnabled(!rows.isEmpty() && rowDevice_.value(rows.first().row(), -1) >= 0);
    });
    connect(table_, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { useDevice(row); });
    connect(&search_, &DeviceSearch::found, this, &FinderWindow::onFound);
    connect(&search_, &DeviceSearch::hint, this, &FinderWindow::onHint);
    connect(&search_, &DeviceSearch::progress, this, &FinderWindow::onProgress);
    connect(&search_, &DeviceSearch::finished, this, &FinderWindow::onFinished);
    connect(&search_, &DeviceSearch::portFailed, this, [this](int baud, const QString& reason) {
        status_->setText(QStringLiteral("串口无法以%1波特率打开：%2").arg(baud).arg(reason));
    });
}

FinderWindow::~FinderWindow() {
    if (search_.running())
        exchange_.cancel();
}

void FinderWindow::startSearch() {
    // The polling check comes last because it is given confirm_ and may put a question to the
    // user, which is pointless when a search or a hold already forbids the start.
    if (search_.running() || hold_.held() ||
        !PollingStopped(main_, confirm_, this, QStringLiteral("查找设备")))
        return;
    // The table and both lists are emptied together: row numbers index rowDevice_, and its values
    // index rowsDevices_.
    table_->setRowCount(0);
    rowsDevices_.clear();
    rowDevice_.clear();
    use_->setEnabled(false);
    progress_->setValue(0);
    port_->setText(QStringLiteral("串口：COM%1").arg(main_.MSComm1.commPort()));
    SearchOptions options;
    options.bauds = SearchOptions::BaudsStartingWith(main_.session.baud());
    // Without the tick the station list stays empty.
    if (scan_->isChecked()) {
        for (int station = 1; station <= 247; ++station)
            options.stations << station;
    }
    // The hold and the buttons are set before start(), so that onFinished() has the last word on
    // them even if the search ended at once.
    hold_.hold(Searching);
    start_->setEnabled(false);
    stop_->setEnabled(true);
    scan_->setEnabled(false);
    status_->setText(QStringLiteral("波特率%1，站号250").arg(options.bauds.first()));
    search_.start(options);
}

void FinderWindow::stopSearch() {
    search_.stop();
}

void FinderWindow::addRow(const QStringList& cells, const std::optional<FoundDevice>& device) {
    // The count before the insertion is the index of the new last row.
    const int row = table_->rowCount();
    table_->insertRow(row);
    for (int c = 0; c < cells.size(); ++c) {
        auto* item = new QTableWidgetItem(cells[c]);
        item->setToolTip(cells[c]);
        table_->setItem(row, c, item);
    }
    // The entry is the index the device is about to get in rowsDevices_. A device, a hint and a
    // second device give rowDevice_ 0, -1, 1 and two entries in rowsDevices_.
    if (device) {
        rowDevice_ << int(rowsDevices_.size());
        rowsDevices_ << *device;
    } else {
        rowDevice_ << -1;
        for (int c = 0; c < cells.size(); ++c)
            table_->item(row, c)->setForeground(QColor(0xa0, 0x60, 0x00));
    }
}

void FinderWindow::onFound(const FoundDevice& device) {
    addRow({QString::number(device.address), QString::number(device.baud),
            QStringLiteral("%1 ms").arg(std::lround(device.responseMs)),
            device.viaServiceStation ? QStringLiteral("应答读地址（站号250）")
                                     : QStringLiteral("按站号查到")},
           device);
    // Only an empty selection is filled, so a row the user has picked stays picked when more
    // devices arrive. addRow() must have run first, since the selection handler looks the row up
    // in rowDevice_.
    if (table_->selectionModel()->selectedRows().isEmpty())
        table_->selectRow(table_->rowCount() - 1);
}

void FinderWindow::onHint(int baud, const QString& text, const QByteArray& bytes) {
    addRow({QStringLiteral("?"), QString::number(baud), QString(),
            QStringLiteral("%1（%2）").arg(text, QString::fromLatin1(bytes.toHex(' ').toUpper()))},
           std::nullopt);
}

void FinderWindow::onProgress(const SearchProgress& p) {
    // A fraction of 0.256 sets the bar to 256 of 1000.
    progress_->setValue(int(std::lround(p.fraction * 1000)));
    status_->setText(QStringLiteral("波特率%1，站号%2，剩余约%3秒")
                         .arg(p.baud)
                         .arg(p.station)
                         .arg(std::lround(std::ceil(p.secondsLeft))));
}

void FinderWindow::onFinished(bool stopped) {
    hold_.release();
    start_->setEnabled(true);
    stop_->setEnabled(false);
    scan_->setEnabled(true);
    // A stopped search leaves the bar where it stood.
    if (!stopped)
        progress_->setValue(progress_->maximum());
    const QString found = rowsDevices_.isEmpty()
                              ? QStringLiteral("没有找到设备")
                              : QStringLiteral("找到%1台设备").arg(rowsDevices_.size());
    status_->setText(stopped ? QStringLiteral("已停止；%1").arg(found) : found);
    // The search left the line at another baud: back to the one the main window shows.
    main_.Combo2_Click();
    emit searchEnded(stopped);
}

void FinderWindow::useDevice(int row) {
    // A double click gets here without passing the button's enabled state, so hint rows and a
    // running search are turned away here too.
    const int index = rowDevice_.value(row, -1);
    if (index < 0 || search_.running())
        return;
    const FoundDevice& device = rowsDevices_[index];
    QComboBox* bauds = main_.ui.Combo2;
    // findText() gives -1 when the main window's list lacks this baud; the list then keeps its
    // choice and only the address is carried over.
    const int item = bauds->findText(QString::number(device.baud));
    if (item >= 0) {
        // setCurrentIndex() does not emit activated(), which Qt keeps for a choice by the user, so
        // the signal is emitted by hand.
        bauds->setCurrentIndex(item);
        emit bauds->activated(item); // its own handler reopens the port at that baud
    }
    main_.ui.txtStationID->setText(QString::number(device.address));
    close();
}

void FinderWindow::closeEvent(QCloseEvent* event) {
    // Closing a widget by default only hides it, so without this the search would go on out of
    // sight with the main window's commands still held.
    search_.stop();
    QWidget::closeEvent(event);
}

} // namespace kt5830
