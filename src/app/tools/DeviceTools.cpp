// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/tools/DeviceTools.h"

#include "app/MainWindow.h"
#include "app/history/LineHistory.h"
#include "app/tools/FinderWindow.h"
#include "app/tools/SettingsWindow.h"

#include "app/Placement.h"
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>

#include <QSettings>

namespace kt5830 {

// Gives the main window two tools, a finder and a settings window, each built at its first use and
// then kept. Both are handed the same CommandHold, which blocks the main window's buttons and
// lists while a reason is set, and the same Confirm for their questions. QuestionBox() makes the
// default Confirm, with No preselected and only Yes counting as consent. PollingStopped() is the
// step before the line is used: it asks, stops the polling and tells whether the line is free of
// it.
Confirm QuestionBox() {
    return [](QWidget* over, const QString& text) {
        return QMessageBox::question(over, QString::fromUtf8(AppTitle), text,
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
}

// The tools' exchanges take the line for themselves: the window's counters
// and boxes never see them, so holding has only the controls to keep.
CommandHold::CommandHold(frmMain& window) : window_(window) {
    // The search covers all nested children but runs just once, so the window's controls must
    // exist by now; one added later is not held.
    const QList<QWidget*> controls = window.findChildren<QWidget*>();
    for (QWidget* control : controls) {
        if (qobject_cast<QAbstractButton*>(control) || qobject_cast<QComboBox*>(control))
            control->installEventFilter(this);
    }
}

// The reason is also the flag: an empty one holds nothing. Holds do not nest, so a second call
// replaces the reason and a single release() ends both.
void CommandHold::hold(const QString& why) {
    why_ = why;
}

void CommandHold::release() {
    why_.clear();
}

bool CommandHold::eventFilter(QObject* watched, QEvent* event) {
    if (why_.isEmpty())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt sends this in place of a second press, so it would otherwise get through to the control.
    case QEvent::MouseButtonDblClick:
        window_.messages.show(Message{why_, {}, false, {}});
        return true;
    // Swallowed without a message, since the press has already shown one. A wheel turn would
    // change the choice in a list.
    case QEvent::MouseButtonRelease:
    case QEvent::Wheel:
        return true;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Tab and Shift+Tab go on to the control, so the focus can still move; other keys, such as
        // Space on a button, are stopped.
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
            return false;
        window_.messages.show(Message{why_, {}, false, {}});
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

bool PollingStopped(frmMain& window, const Confirm& confirm, QWidget* over, const QString& what) {
    if (!window.Timer2.ticking())
        return true;
    if (!confirm(over,
                 QStringLiteral("正在循环查询。%1前要先停止循环查询，现在停止吗？").arg(what)))
        return false;
    window.cmdStopOnce_Click(); // as the user would
    // The timer is asked again instead of taking the stop for granted, so true means that polling
    // has really ended.
    return !window.Timer2.ticking();
}

// The main window is the parent and deletes this object. The hold is made here, before either tool
// window, because both are given a reference to it.
DeviceTools::DeviceTools(frmMain& window, LineHistory& history)
    : QObject(&window), window_(window),
      finderAction_(new QAction(QStringLiteral("查找设备…"), this)),
      settingsAction_(new QAction(QStringLiteral("参数设置…"), this)), confirm_(QuestionBox()),
      hold_(std::make_unique<CommandHold>(window)) {
    finderAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    settingsAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    connect(finderAction_, &QAction::triggered, this, &DeviceTools::showFinder);
    connect(settingsAction_, &QAction::triggered, this, &DeviceTools::showSettings);
    history.addAction(finderAction_);
    history.addAction(settingsAction_);
}

// Members go in reverse order of declaration, so both tool windows are gone before the hold they
// refer to.
DeviceTools::~DeviceTools() = default;

FinderWindow& DeviceTools::finder() {
    if (!finder_) {
        finder_ = std::make_unique<FinderWindow>(window_, *hold_, confirm_);
        // Done once, at creation; opening the window again does not place it anew.
        besideForm(*finder_, FinderWindow::PlaceKey);
    }
    return *finder_;
}

SettingsWindow& DeviceTools::settings() {
    if (!settings_) {
        settings_ = std::make_unique<SettingsWindow>(window_, *hold_, confirm_);
        besideForm(*settings_, SettingsWindow::PlaceKey);
    }
    return *settings_;
}

// Windows already built are told directly; one built later gets the new function from confirm_.
void DeviceTools::setConfirm(Confirm confirm) {
    confirm_ = std::move(confirm);
    if (finder_)
        finder_->setConfirm(confirm_);
    if (settings_)
        settings_->setConfirm(confirm_);
}

// Beside the main window and not owned by it (an owned window would stay
// above it on Windows), its place kept; it does not keep the tool running.
void DeviceTools::besideForm(QWidget& tool, const QString& key) {
    tool.setAttribute(Qt::WA_QuitOnClose, false);
    KeepBeside(tool, window_, key);
}

namespace {

// For a window already open, show() changes nothing, so it is also lifted above the others and
// given the focus.
void ShowTool(QWidget& tool) {
    tool.show();
    tool.raise();
    tool.activateWindow();
}

} // namespace

void DeviceTools::showFinder() {
    ShowTool(finder());
}

void DeviceTools::showSettings() {
    ShowTool(settings());
}

// The result belongs to the main window; the caller must not delete it.
DeviceTools* AttachTools(frmMain& window, LineHistory& history) {
    return new DeviceTools(window, history);
}

} // namespace kt5830
