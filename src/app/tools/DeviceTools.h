// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
class QAction;
class QWidget;

namespace kt5830 {

class FinderWindow;
class SettingsWindow;
class frmMain;
class LineHistory;

// A question with Yes and No over a window; true for Yes. The tests answer it.
using Confirm = std::function<bool(QWidget* over, const QString& text)>;
Confirm QuestionBox();

// While held, the main window's commands (buttons, lists) do nothing and say
// why in the window's own message box.
class CommandHold : public QObject {
    Q_OBJECT
public:
    explicit CommandHold(frmMain& window);
    void hold(const QString& why);
    void release();
    bool held() const { return !why_.isEmpty(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    frmMain& window_;
    QString why_;
};

// Asks to stop the main window's polling before a tool uses the line; true
// when it is not polling (any more).
bool PollingStopped(frmMain& window, const Confirm& confirm, QWidget* over, const QString& what);

// The two tool windows beside the form: 查找设备 (Ctrl+F) and 参数设置
// (Ctrl+P), in the history's context menu. Their windows have no parent, so
// the main window, when clicked, comes over them on every platform.
class DeviceTools : public QObject {
    Q_OBJECT
public:
    DeviceTools(frmMain& window, LineHistory& history);
    ~DeviceTools() override;

    QAction* finderAction() const { return finderAction_; }
    QAction* settingsAction() const { return settingsAction_; }
    FinderWindow& finder();
    SettingsWindow& settings();
    void showFinder();
    void showSettings();
    void setConfirm(Confirm confirm);

private:
    void besideForm(QWidget& tool, const QString& key);

    frmMain& window_;
    QAction* finderAction_;
    QAction* settingsAction_;
    Confirm confirm_;
    std::unique_ptr<CommandHold> hold_;
    std::unique_ptr<FinderWindow> finder_;
    std::unique_ptr<SettingsWindow> settings_;
};

// The tools of the main window, made once.
DeviceTools* AttachTools(frmMain& window, LineHistory& history);

} // namespace kt5830
