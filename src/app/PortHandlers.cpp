// SPDX-License-Identifier: GPL-3.0-or-later
// The port list, the baud list and the open and close buttons.
#include "app/MainWindow.h"

#include "serial/PortMap.h"
#include "text/Numeric.h"

#include <QStandardItem>
#include <QStandardItemModel>

namespace kt5830 {

// Whether the port list's tooltips must be read again before one is shown.
struct PortTipState {
    bool stale = true;
    std::function<void()> refresh;
};

namespace {

// A port list entry whose tooltip, when asked for while stale, reads all the
// entries' tooltips first.
class PortEntry : public QStandardItem {
public:
    PortEntry(const QString& text, std::shared_ptr<PortTipState> tips)
        : QStandardItem(text), tips_(std::move(tips)) {}

    QVariant data(int role) const override {
        if (role == Qt::ToolTipRole && tips_->stale && tips_->refresh) {
            tips_->stale = false;
            tips_->refresh();
        }
        return QStandardItem::data(role);
    }

private:
    std::shared_ptr<PortTipState> tips_;
};

} // namespace

void frmMain::refreshPortTooltips() {
    if (portTooltips_)
        portTooltips_->stale = false;
    const QStringList tips = PortTooltips(ui.Combo1->count());
    for (int i = 0; i < tips.size(); ++i)
        ui.Combo1->setItemData(i, tips[i], Qt::ToolTipRole);
}

void frmMain::deferPortTooltips() {
    portTooltips_ = std::make_shared<PortTipState>();
    portTooltips_->refresh = [this] { refreshPortTooltips(); };
    // The same entries, each made a PortEntry in its place (no row moves, so
    // the selection stays).
    auto* model = qobject_cast<QStandardItemModel*>(ui.Combo1->model());
    if (!model)
        return;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QStandardItem* item = model->item(row);
        auto* entry = new PortEntry(item->text(), portTooltips_);
        entry->setFlags(item->flags());
        model->setItem(row, entry);
    }
}

// Port selection: close whatever is open, switch to the chosen port and open
// it. A step that fails is skipped silently; the lamp is left alone.
void frmMain::Combo1_Click() {
    const PortScan scan; // for the open below, when it needs the system's ports
    if (portTooltips_)
        portTooltips_->stale = true;
    const int index = ui.Combo1->currentIndex();
    if (index == -1) {
        session.closePort();
        complain(QStringLiteral("请选择端口"));
        return;
    }
    if (session.selectPort(index + 1))
        warnIfShared();
}

// Another program that has the port open too would read the replies away.
void frmMain::warnIfShared() {
    if (const QString warning = MSComm1.takeOpenWarning(); !warning.isEmpty())
        messages.show(Message{warning, QString(), true, QString()});
}

// Baud-rate selection: takes effect at once on an open port, else at the next
// opening. A port that cannot be reopened stays closed; the next command
// finds it so.
void frmMain::Combo2_Click() {
    const int index = ui.Combo2->currentIndex();
    const auto rate =
        NumericValue(index >= 0 ? ui.Combo2->itemText(index) : ui.Combo2->currentText());
    if (!rate || *rate < 1 || *rate > 32767)
        return;
    session.setBaud(static_cast<int>(RoundDown(*rate)));
}

// Open button: (re)opens the chosen port with the settings in force and shows
// green; any failure shows red and says so, with the system's reason.
void frmMain::cmdCom_Click() {
    lamp->bringToFront(Lamp::Connected);
    if (session.reopenPort()) {
        warnIfShared();
        return;
    }
    lamp->bringToFront(Lamp::NotConnected);
    messages.show(Message{QStringLiteral("串口已打开或被占用！"), QStringLiteral("出错提示"), true,
                          MSComm1.lastError()});
}

// Close button: red lamp, port closed. PortReady stays as it is.
void frmMain::Command1_Click() {
    lamp->bringToFront(Lamp::NotConnected);
    session.closePort();
}

} // namespace kt5830
