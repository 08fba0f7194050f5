// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the traffic log and the trend window do alike.

class QPushButton;
#include <QStringList>

class QWidget;

namespace kt5830 {

// The pause button shows `paused`: checked, and captioned for what a click
// does next. Checking it emits toggled(), which comes back to the window.
void ShowPaused(QPushButton* pause, bool paused);

// Tells `error` in a warning box over `window`, named `name` (for the
// tests), that holds back nothing (open(), not exec()) and goes when closed.
void ShowFailure(QWidget* window, const QString& error, const QString& name);

// A save dialog over `window` that proposes "<stem>-20261231-1221.<ext>" in
// the user's documents folder and adds the extension of the type chosen.
// types: the filters ("CSV 文件 (*.csv)"), the first one proposed. Empty when
// cancelled.
// appending: the file chosen is added to, so an existing one is not a
// question of replacing it.
QString AskSavePath(QWidget* window, const QString& title, const QString& stem,
                    const QStringList& types, bool appending = false);
// The extension a filter names ("CSV 文件 (*.csv)" -> "csv").
QString FilterExtension(const QString& filter);

} // namespace kt5830
