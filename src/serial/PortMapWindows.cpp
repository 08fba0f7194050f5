// SPDX-License-Identifier: GPL-3.0-or-later
// The port map on Windows: COMn is the system's COMn.

#include "serial/PortMap.h"

#include "serial/PortMapParts.h"

#include <QMap>
#include <QRegularExpression>
#include <algorithm>

#include <windows.h>
// windows.h first: SetupAPI's header needs its types.
#include <devguid.h>
#include <setupapi.h>

namespace kt5830 {

namespace {

// The COM ports the system has now, "COM3" -> the device's name as Device
// Manager shows it ("USB-SERIAL CH340 (COM3)"), or empty when it has none.
// The names under HARDWARE\DEVICEMAP\SERIALCOMM are the ports that exist;
// SetupAPI gives the friendly names of those that are Plug and Play devices.
QMap<QString, QString> windowsPorts() {
    QMap<QString, QString> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) ==
        ERROR_SUCCESS) {
        for (DWORD i = 0;; ++i) {
            wchar_t name[256];
            wchar_t data[64];
            DWORD nameSize = 256, dataSize = sizeof data, type = 0;
            if (RegEnumValueW(key, i, name, &nameSize, nullptr, &type,
                              reinterpret_cast<BYTE*>(data), &dataSize) != ERROR_SUCCESS)
                break;
            if (type == REG_SZ)
                ports.insert(QString::fromWCharArray(data, int(dataSize / sizeof(wchar_t)))
                                 .remove(QChar(0))
                                 .toUpper(),
                             QString());
        }
        RegCloseKey(key);
    }
    const HDEVINFO set =
        SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return ports;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        wchar_t friendly[256] = {};
        if (!SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_FRIENDLYNAME, nullptr,
                                               reinterpret_cast<BYTE*>(friendly),
                                               sizeof friendly - sizeof(wchar_t), nullptr))
            continue;
        const HKEY deviceKey =
            SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (deviceKey == INVALID_HANDLE_VALUE)
            continue;
        wchar_t portName[64] = {};
        DWORD size = sizeof portName - sizeof(wchar_t), type = 0;
        if (RegQueryValueExW(deviceKey, L"PortName", nullptr, &type,
                             reinterpret_cast<BYTE*>(portName), &size) == ERROR_SUCCESS &&
            type == REG_SZ)
            ports.insert(QString::fromWCharArray(portName).toUpper(),
                         QString::fromWCharArray(friendly));
        RegCloseKey(deviceKey);
    }
    SetupDiDestroyDeviceInfoList(set);
    return ports;
}

// One look at the system's ports, each at its number's index; an index
// whose port is absent now holds nothing.
QList<std::optional<PortDevice>> look() {
    static const QRegularExpression com(QStringLiteral("^COM(\\d{1,2})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    QList<std::optional<PortDevice>> devices;
    for (const SystemPort& port : PortScan::ports()) {
        const auto m = com.match(port.name);
        const int number = m.hasMatch() ? m.captured(1).toInt() : 0;
        if (!IsPortNumber(number))
            continue;
        if (devices.size() < number)
            devices.resize(number);
        devices[number - 1] = PortDevice{port.path, DescribePort(port)};
    }
    return devices;
}

} // namespace

QList<SystemPort> EnumerateSystemPorts() {
    QList<SystemPort> ports;
    const QMap<QString, QString> system = windowsPorts();
    for (auto listed = system.begin(); listed != system.end(); ++listed) {
        SystemPort port;
        port.name = listed.key();
        // \\.\COMn, what the Windows comm control opens (the only form that
        // reaches COM10 and above).
        port.path = QStringLiteral("\\\\.\\") + listed.key();
        port.product = listed.value();
        ports.append(port);
    }
    return ports;
}

void ForgetPortNumbers() {
    // COMn is the system's own number: none are given here.
}

std::optional<PortDevice> ResolvePort(int number) {
    if (!IsPortNumber(number))
        return std::nullopt;
    if (auto given = NamedPort(number))
        return given;
    // A COMn the system does not list may still open (a port that came
    // since); the comm control then says why not.
    if (auto listed = look().value(number - 1))
        return listed;
    return PortDevice{QStringLiteral("\\\\.\\COM%1").arg(number), QString()};
}

QStringList PortTooltips(int count) {
    // The ports Windows has, by the names Device Manager shows for them.
    const QList<SystemPort> ports = PortScan::ports();
    QStringList tips;
    for (int number = 1; number <= count; ++number) {
        const QString name = QStringLiteral("COM%1").arg(number);
        const auto port = std::find_if(ports.begin(), ports.end(), [&](const SystemPort& p) {
            return p.name.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (port == ports.end())
            tips << QStringLiteral("%1：没有对应的串口设备").arg(name);
        else if (port->product.isEmpty())
            tips << QStringLiteral("%1：串口").arg(name);
        else
            tips << QStringLiteral("%1：%2").arg(name, port->product);
    }
    return tips;
}

} // namespace kt5830
