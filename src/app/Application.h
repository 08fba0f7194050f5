// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QStringList>

class QWidget;

namespace kt5830 {

// The face the window's captions are laid out for, whatever the desktop's
// font: the first installed CJK face whose Latin letters and blanks are half
// as wide as a Chinese character, at the 12 pixels of the 9-point face the
// layout was drawn for. Without one, a monospaced Latin face before the
// installed CJK faces, at 11 pixels. Pixels, not points, so that
// QT_SCALE_FACTOR and high-DPI screens scale the text with the layout.
QFont CaptionFont(const QFont& desktop, const QStringList& installed);

// What the tool sets up before the QApplication is made: on Unix, Qt's own
// event dispatcher, which wakes itself once for a burst of posted events where
// the GLib one writes its eventfd for every event and every change to the
// watched descriptors (kept where a GTK platform theme is installed: its
// native dialogs run on GLib's loop); and, on X, images put through the
// socket rather than shared memory, whose reuse costs a round trip to the
// server at every repaint of the same place. A variable the user set is left
// as it is.
void PrepareEventLoop();

// What the tool sets up once the QApplication exists and before the window
// is built: its name and version, the compact style of its narrow lists, the
// caption face, and Qt's own texts (buttons, context menus, dialogs) in
// Simplified Chinese. The variables PrepareEventLoop() set are taken back.
void PrepareApplication(const char* version);

// Shows the window centred on its screen: without a window manager nothing
// else would centre it.
void ShowCentred(QWidget& window);

// SIGTERM, SIGINT and SIGHUP (kill, Ctrl+C, a logout) end the event loop as
// closing the window does, so the window closes its port on the way out: the
// line gets back the settings it had before the open, leaves exclusive mode
// and loses its lock file. A signal the tool was started with ignored (nohup)
// stays ignored. Call once the QApplication exists.
void QuitOnTerminationSignals();

// Whether such a signal came. It ends every event loop running, but one
// that a modal box of the start-up ran ends only that box: the start-up
// asks here before it shows the window and enters the main loop.
bool TerminationRequested();

} // namespace kt5830
