#pragma once

class QWidget;

// What the tool sets up once the QApplication exists and before the window
// is built: its name and version, the compact style of its narrow lists and
// the face its captions are laid out for.
void PrepareApplication(const char* version);

// Shows the window centred on its screen: without a window manager nothing
// else would centre it.
void ShowCentred(QWidget& window);
