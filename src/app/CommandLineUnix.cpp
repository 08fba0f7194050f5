// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CommandLine.h"

#include <cstdio>

namespace kt5830 {

// Unix desktops: X11 or Wayland, the manual page and the package's README.

QString PlatformHelpText() {
    // helpText() puts this straight after its own blank line, so the text opens with a heading and
    // ends with a newline.
    return QStringLiteral(
        "Qt's window options are passed on, among them:\n"
        "  -platform NAME       the window system: xcb, wayland, offscreen (no display)\n"
        "  -style NAME          the widget style\n"
        "  -qwindowgeometry G   the window's place, as WIDTHxHEIGHT+X+Y\n"
        "  -display NAME        the X display (xcb)\n"
        "\n"
        "Environment:\n"
        "  KT5830_COMn=PATH     COMn (n 1 to 25) opens PATH: a serial device, a link\n"
        "                       in /dev/serial/by-id/, or a pseudo-terminal such as\n"
        "                       the one kt5830-sim prints\n"
        "  QT_QPA_PLATFORM      as -platform\n"
        "\n"
        "Without KT5830_COMn, COM1 to COM25 are the system's serial ports: at start\n"
        "ttyS, ttyUSB, ttyACM and the rest in order, adapters plugged in later on the\n"
        "next free numbers. The port list's tooltips name the device of each entry.\n"
        "\n"
        "Exit status: 0 when the window is closed, 1 when no window can open (no\n"
        "display), 2 for a wrong option, a --stats FILE that is not a log the tool\n"
        "saved, or a --log or --record FILE that cannot be written.\n"
        "See kt5830-tool(1) and /usr/share/doc/kt5830-tool/README.\n");
}

QString NoDisplayText() {
    return QStringLiteral(
        "kt5830-tool: 无法打开窗口：找不到可以显示它的图形桌面。\n"
        "kt5830-tool: cannot open the window: Qt found no display to show it on.\n"
        "Start it from a desktop session (or over ssh -X), or check DISPLAY and\n"
        "WAYLAND_DISPLAY; -platform offscreen runs it without a display.\n");
}

// A platform named on the command line settles it, whichever it is: "-platform xcb" returns false
// as "-platform offscreen" does, and the environment is not asked.
bool DisplayMissing(const QStringList& args) {
    // The whole word or the '=' is compared, so "-platformtheme" and "-platformpluginpath" do not
    // count as naming a platform.
    for (const QString& arg : args) {
        if (arg == QLatin1StringView("-platform") || arg == QLatin1StringView("--platform") ||
            arg.startsWith(QLatin1StringView("-platform=")) ||
            arg.startsWith(QLatin1StringView("--platform=")))
            return false;
    }
    // A variable that is set but empty counts as not set: with "DISPLAY=" and the other two unset
    // the result is true.
    return qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
           qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

static void Print(FILE* stream, const QString& text) {
    // The text is converted to the locale's encoding, where characters the locale lacks can be
    // lost; the byte array lives until fputs returns.
    std::fputs(text.toLocal8Bit().constData(), stream);
    // Standard output is usually held in a buffer when it goes to a file or a pipe; flushing hands
    // the text over before the program goes on.
    std::fflush(stream);
}

void PrintOut(const QString& text) {
    Print(stdout, text);
}

// The flag is ignored here: the text goes to standard error whether or not a window has opened.
void PrintError(const QString& text, bool) {
    Print(stderr, text);
}

} // namespace kt5830
