// SPDX-License-Identifier: GPL-3.0-or-later
// The port map on Unix: KT5830_COMn names a device, else the system's ports
// are numbered in the order they were first seen.

#include "serial/PortMap.h"

#include "serial/PortMapParts.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSerialPortInfo>
#include <algorithm>

namespace kt5830 {

namespace {

// /dev/serial/by-id/ links by the device they point at.
QHash<QString, QString> byIdLinks() {
    QHash<QString, QString> links;
    const QDir dir(QStringLiteral("/dev/serial/by-id"));
    for (const QFileInfo& link :
         dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        links.insert(link.canonicalFilePath(), link.absoluteFilePath());
    return links;
}

// The numbers given so far: slot n-1 is the port numbered n, known by its
// by-id link where it has one (it survives replugging), else by its path.
struct Slot {
    QString path;
    QString byId;
};

QList<Slot>& given() {
    static QList<Slot> numbered;
    return numbered;
}

qsizetype slotOf(const QList<Slot>& numbered, const SystemPort& port) {
    for (qsizetype i = 0; i < numbered.size(); ++i) {
        if (!port.byId.isEmpty() && numbered[i].byId == port.byId)
            return i;
    }
    // The same name with another by-id link is another adapter.
    for (qsizetype i = 0; i < numbered.size(); ++i) {
        if (numbered[i].path == port.path &&
            (numbered[i].byId.isEmpty() || port.byId.isEmpty() || numbered[i].byId == port.byId))
            return i;
    }
    return -1;
}

// One look at the system's ports, each at its number's index; an index
// whose port is absent now holds nothing.
QList<std::optional<PortDevice>> look() {
    QList<SystemPort> ports = PortScan::ports();
    QList<std::optional<PortDevice>> devices;
    QList<Slot>& numbered = given();
    QStringList names;
    for (const SystemPort& port : ports)
        names << port.name;
    const QStringList order = OrderPortNames(names);
    std::stable_sort(ports.begin(), ports.end(), [&](const SystemPort& a, const SystemPort& b) {
        return order.indexOf(a.name) < order.indexOf(b.name);
    });
    for (const SystemPort& port : ports) {
        qsizetype i = slotOf(numbered, port);
        if (i < 0 || (i < devices.size() && devices[i])) {
            i = numbered.size();
            numbered.append(Slot{});
        }
        numbered[i] = Slot{port.path, port.byId};
        if (devices.size() <= i)
            devices.resize(i + 1);
        devices[i] = PortDevice{port.path, DescribePort(port)};
    }
    return devices;
}

// The device KT5830_COMn names; none when it is not set.
std::optional<PortDevice> mappedPort(int number) {
    const QByteArray variable = "KT5830_COM" + QByteArray::number(number);
    const QString mapped = qEnvironmentVariable(variable.constData());
    if (mapped.isEmpty())
        return std::nullopt;
    return PortDevice{mapped, QStringLiteral("由环境变量 %1 指定").arg(QLatin1String(variable))};
}

std::optional<PortDevice> resolve(int number, const QList<std::optional<PortDevice>>& system) {
    if (!IsPortNumber(number))
        return std::nullopt;
    if (auto mapped = mappedPort(number))
        return mapped;
    return system.value(number - 1);
}

} // namespace

QList<SystemPort> EnumerateSystemPorts() {
    QList<SystemPort> ports;
    const QHash<QString, QString> byId = byIdLinks();
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        SystemPort port;
        port.name = info.portName();
        port.path = info.systemLocation();
        port.byId = byId.value(QFileInfo(port.path).canonicalFilePath());
        port.product = info.description();
        port.manufacturer = info.manufacturer();
        port.serialNumber = info.serialNumber();
        port.usb = info.hasVendorIdentifier() && info.hasProductIdentifier();
        ports.append(port);
    }
    return ports;
}

void ForgetPortNumbers() {
    given().clear();
}

std::optional<PortDevice> ResolvePort(int number) {
    // A named or mapped port needs no look at the system's.
    if (IsPortNumber(number)) {
        if (auto given = NamedPort(number))
            return given;
        if (auto mapped = mappedPort(number))
            return mapped;
    }
    return resolve(number, look());
}

QStringList PortTooltips(int count) {
    const QList<std::optional<PortDevice>> system = look();
    QStringList tips;
    for (int number = 1; number <= count; ++number) {
        const auto device = resolve(number, system);
        if (!device)
            tips << QStringLiteral("COM%1：没有对应的串口设备").arg(number);
        else if (device->description.isEmpty())
            tips << QStringLiteral("COM%1：%2").arg(number).arg(device->path);
        else
            tips << QStringLiteral("COM%1：%2 — %3")
                        .arg(number)
                        .arg(device->path, device->description);
    }
    return tips;
}

} // namespace kt5830
