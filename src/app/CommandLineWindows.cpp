// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CommandLine.h"

#include <windows.h>

namespace kt5830 {

// Windows: COM ports as Windows numbers them, the folder the program is in,
// and a window program's way to the console it was started from.

QString PlatformHelpText() {
    return QStringLiteral(
        "Qt's window options are passed on, among them:\n"
        "  -platform NAME       Qt's platform plugin: windows, the one installed\n"
        "  -style NAME          the widget style: windowsvista, windows or fusion\n"
        "  -qwindowgeometry G   the window's place, as WIDTHxHEIGHT+X+Y\n"
        "\n"
        "COM1 to COM25 in the port list are Windows' COM ports of those numbers.\n"
        "Device Manager, under \"Ports (COM & LPT)\", shows the number of an adapter,\n"
        "for example \"USB-SERIAL CH340 (COM3)\"; the port list's tooltips name the\n"
        "device of each entry.\n"
        "\n"
        "A FILE without a folder is taken from the current folder (in cmd.exe the one\n"
        "the prompt shows), for example:\n"
        "  kt5830-tool --record \"%USERPROFILE%\\Documents\\readings.csv\"\n"
        "  kt5830-tool --log \"%LOCALAPPDATA%\\kt5830-traffic.log\"\n"
        "\n"
        "Exit status: 0 when the window is closed, 1 when no window can open, 2 for a\n"
        "wrong option, a --stats FILE that is not a log the tool saved, or a --log or\n"
        "--record FILE that cannot be written. cmd.exe does\n"
        "not wait for a window program: \"start /wait kt5830-tool ...\" does, and\n"
        "leaves the exit status in %ERRORLEVEL%.\n"
        "See README.txt in the folder of kt5830-tool.exe.\n");
}

QString NoDisplayText() {
    return QStringLiteral(
        "kt5830-tool: 无法打开窗口：Qt 找不到它的 Windows 平台插件。\n"
        "kt5830-tool: cannot open the window: Qt could not load its Windows platform\n"
        "plugin, platforms\\qwindows.dll in the folder of kt5830-tool.exe. Install the\n"
        "tool again, or unpack the whole zip into one folder.\n");
}

bool DisplayMissing(const QStringList&) {
    return false;
}

namespace {

// Where a text goes: the standard handle when it was redirected to a file or
// a pipe, else the console of the parent process (cmd.exe gives a window
// program no handles of its own), else a character device it was given.
HANDLE Target(DWORD which) {
    static const HANDLE console = [] {
        if (!AttachConsole(ATTACH_PARENT_PROCESS))
            return INVALID_HANDLE_VALUE;
        return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    }();
    const HANDLE given = GetStdHandle(which);
    const bool valid = given != nullptr && given != INVALID_HANDLE_VALUE;
    const DWORD type = valid ? GetFileType(given) : FILE_TYPE_UNKNOWN;
    if (type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE)
        return given;
    if (console != INVALID_HANDLE_VALUE)
        return console;
    return type == FILE_TYPE_CHAR ? given : INVALID_HANDLE_VALUE;
}

// False when there is nowhere to write.
bool Write(DWORD which, const QString& text) {
    const HANDLE to = Target(which);
    if (to == INVALID_HANDLE_VALUE)
        return false;
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(to, &mode)) {
        // A console takes UTF-16 as it is: the Chinese texts show whatever its code page.
        return WriteConsoleW(to, text.utf16(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
    QString lines = text;
    lines.replace(QLatin1Char('\n'), QLatin1StringView("\r\n"));
    const QByteArray bytes = lines.toUtf8();
    return WriteFile(to, bytes.constData(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void Box(const QString& text, UINT icon) {
    MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text.utf16()), L"kt5830-tool",
                MB_OK | icon);
}

} // namespace

void PrintOut(const QString& text) {
    if (!Write(STD_OUTPUT_HANDLE, text))
        Box(text, MB_ICONINFORMATION);
}

void PrintError(const QString& text, bool beforeWindow) {
    if (!Write(STD_ERROR_HANDLE, text) && beforeWindow)
        Box(text, MB_ICONERROR);
}

} // namespace kt5830
