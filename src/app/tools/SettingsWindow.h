// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/tools/DeviceTools.h"
#include "session/Exchange.h"
#include "session/VerifiedWrite.h"

#include <QWidget>

#include <array>
#include <map>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kt5830 {

class CommandHold;
class frmMain;

// 参数设置: the six settings of the form and the device's address, read with
// function 3 and written verified: each write's echo, then the register read
// back; the address change then the read-address request. Every frame goes
// through the main window's session, so the traffic log has it.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static inline const QString PlaceKey = QStringLiteral("settingsWindow/geometry");
    static constexpr int AddressRow = VerifiedWriter::AddressRow;
    static constexpr int Rows = AddressRow + 1;

    SettingsWindow(frmMain& main, CommandHold& hold, Confirm confirm);
    ~SettingsWindow() override;
    void setConfirm(Confirm confirm) { confirm_ = std::move(confirm); }

    struct Row {
        QLabel* caption = nullptr;
        QLabel* current = nullptr;
        QLineEdit* next = nullptr;
        QLabel* limits = nullptr;
        QLabel* result = nullptr;
    };
    const Row& row(int i) const { return rows_[std::size_t(i)]; }
    QPushButton* readButton() const { return read_; }
    QPushButton* writeButton() const { return write_; }
    bool busy() const { return writer_.busy(); }

    // 读取 and 写入, as their buttons run them.
    void read();
    void write();

signals:
    // A read or a write has ended, every row told.
    void finished();

private:
    void start();
    void onRead(int index, std::optional<std::uint16_t> raw, const QString& problem, bool refused);
    void onAddress(std::optional<int> address, const QString& problem);
    void onWritten(int index, const WriteReport& report);
    void onFinished();
    void tell(int index, const QString& text, const QString& colour);

    frmMain& main_;
    CommandHold& hold_;
    Confirm confirm_;
    Exchange exchange_;
    VerifiedWriter writer_;
    std::array<Row, Rows> rows_{};
    QPushButton* read_;
    QPushButton* write_;
    std::map<int, Request> pending_; // the writes running, by row
};

} // namespace kt5830
