// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/tools/DeviceTools.h"
#include "session/DeviceSearch.h"
#include "session/Exchange.h"

#include <QList>
#include <QWidget>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace kt5830 {

class CommandHold;
class frmMain;

// 查找设备: searches the main window's port for a controller, at the baud in
// use and then the usual ones, by the read-address request at station 250
// and, when asked, a query at each station 1..247. While it runs the main
// window's commands are held off. "使用此设备" sets the main window's baud
// list and 设备地址 as a user would.
class FinderWindow : public QWidget {
    Q_OBJECT
public:
    static inline const QString PlaceKey = QStringLiteral("finderWindow/geometry");

    FinderWindow(frmMain& main, CommandHold& hold, Confirm confirm);
    ~FinderWindow() override;
    void setConfirm(Confirm confirm) { confirm_ = std::move(confirm); }

    QCheckBox* scanBox() const { return scan_; }
    QPushButton* startButton() const { return start_; }
    QPushButton* stopButton() const { return stop_; }
    QPushButton* useButton() const { return use_; }
    QProgressBar* progressBar() const { return progress_; }
    QLabel* statusLabel() const { return status_; }
    QTableWidget* table() const { return table_; }
    DeviceSearch& search() { return search_; }
    Exchange& exchange() { return exchange_; }
    // The devices found, one a row of the table (hints have none).
    const QList<FoundDevice>& devices() const { return rowsDevices_; }

    void startSearch();
    void stopSearch();
    // "使用此设备" for the table's row.
    void useDevice(int row);

signals:
    void searchEnded(bool stopped);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void onFound(const FoundDevice& device);
    void onHint(int baud, const QString& text, const QByteArray& bytes);
    void onProgress(const SearchProgress& p);
    void onFinished(bool stopped);
    void addRow(const QStringList& cells, const std::optional<FoundDevice>& device);

    frmMain& main_;
    CommandHold& hold_;
    Confirm confirm_;
    Exchange exchange_;
    DeviceSearch search_;
    QLabel* port_;
    QCheckBox* scan_;
    QPushButton* start_;
    QPushButton* stop_;
    QProgressBar* progress_;
    QLabel* status_;
    QTableWidget* table_;
    QPushButton* use_;
    QList<FoundDevice> rowsDevices_;
    QList<int> rowDevice_; // the device of each table row, -1 for a hint
};

} // namespace kt5830
