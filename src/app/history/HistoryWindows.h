#pragma once

// What the traffic log and the trend window do alike.

class QPushButton;
class QString;
class QWidget;

// The pause button shows `paused`: checked, and captioned for what a click
// does next. Checking it emits toggled(), which comes back to the window.
void ShowPaused(QPushButton* pause, bool paused);

// Tells `error` in a warning box over `window`, named `name` (for the
// tests), that holds back nothing (open(), not exec()) and goes when closed.
void ShowFailure(QWidget* window, const QString& error, const QString& name);
