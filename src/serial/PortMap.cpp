#include "serial/PortMap.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <algorithm>
#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>
// windows.h first: SetupAPI's header needs its types.
#include <devguid.h>
#include <setupapi.h>
#else
#include <QSerialPortInfo>
#endif

namespace {

int familyRank(const QString& name) {
    static const char* const families[] = {"ttyS", "ttyUSB", "ttyACM"};
    for (int i = 0; i < 3; ++i) {
        const QString family = QString::fromLatin1(families[i]);
        if (name.startsWith(family) && name.size() > family.size() && name[family.size()].isDigit())
            return i;
    }
    return 3;
}

// The trailing number of a device name; -1 when there is none.
long long trailingNumber(const QString& name) {
    static const QRegularExpression digits(QStringLiteral("(\\d{1,9})$"));
    const auto m = digits.match(name);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

} // namespace

QStringList OrderPortNames(QStringList names) {
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int ra = familyRank(a), rb = familyRank(b);
        if (ra != rb)
            return ra < rb;
        const long long na = trailingNumber(a), nb = trailingNumber(b);
        if (na != nb)
            return na < nb;
        return a < b;
    });
    return names;
}

namespace {

#ifdef Q_OS_WIN
// The COM ports the system has now, "COM3" -> the device's name as Device
// Manager shows it ("USB-SERIAL CH340 (COM3)"), or empty when it has none.
// The names under HARDWARE\DEVICEMAP\SERIALCOMM are the ports that exist;
// SetupAPI gives the friendly names of those that are Plug and Play devices.
QMap<QString, QString> WindowsPorts() {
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
#else
// /dev/serial/by-id/ links by the device they point at.
QHash<QString, QString> byIdLinks() {
    QHash<QString, QString> links;
    const QDir dir(QStringLiteral("/dev/serial/by-id"));
    for (const QFileInfo& link :
         dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        links.insert(link.canonicalFilePath(), link.absoluteFilePath());
    return links;
}
#endif

// The system's serial ports, as the system reports them now.
QList<SystemPort> enumeratePorts() {
    QList<SystemPort> ports;
#ifdef Q_OS_WIN
    const QMap<QString, QString> system = WindowsPorts();
    for (auto listed = system.begin(); listed != system.end(); ++listed) {
        SystemPort port;
        port.name = listed.key();
        // \\.\COMn, what the Windows comm control opens (the only form that
        // reaches COM10 and above).
        port.path = QStringLiteral("\\\\.\\") + listed.key();
        port.product = listed.value();
        ports.append(port);
    }
#else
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
#endif
    return ports;
}

thread_local const PortScan* currentScan = nullptr;

// The tooltip's words for a port: maker, model, serial number, by-id name.
QString describe(const SystemPort& port) {
    QStringList parts;
    if (port.usb)
        parts << QStringLiteral("USB 转串口");
    if (!port.manufacturer.isEmpty())
        parts << QStringLiteral("制造商 %1").arg(port.manufacturer);
    if (!port.product.isEmpty())
        parts << QStringLiteral("型号 %1").arg(port.product);
    if (!port.serialNumber.isEmpty())
        parts << QStringLiteral("序列号 %1").arg(port.serialNumber);
    if (!port.byId.isEmpty())
        parts << port.byId;
    return parts.join(QStringLiteral("，"));
}

// The numbers given so far: slot n-1 is the port numbered n, known by its
// by-id link where it has one (it survives replugging), else by its path.
struct Slot {
    QString path;
    QString byId;
};

struct Numbering {
    PortSource source;
    QList<Slot> given;
};

Numbering& numbering() {
    static Numbering n;
    return n;
}

#ifndef Q_OS_WIN
qsizetype slotOf(const QList<Slot>& given, const SystemPort& port) {
    for (qsizetype i = 0; i < given.size(); ++i) {
        if (!port.byId.isEmpty() && given[i].byId == port.byId)
            return i;
    }
    // The same name with another by-id link is another adapter.
    for (qsizetype i = 0; i < given.size(); ++i) {
        if (given[i].path == port.path &&
            (given[i].byId.isEmpty() || port.byId.isEmpty() || given[i].byId == port.byId))
            return i;
    }
    return -1;
}
#endif

// One look at the system's ports, each at its number's index; an index
// whose port is absent now holds nothing.
QList<std::optional<PortDevice>> look() {
    QList<SystemPort> ports = PortScan::ports();
    QList<std::optional<PortDevice>> devices;
#ifdef Q_OS_WIN
    // COMn is the system's COMn.
    static const QRegularExpression com(QStringLiteral("^COM(\\d{1,2})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    for (const SystemPort& port : ports) {
        const auto m = com.match(port.name);
        const int number = m.hasMatch() ? m.captured(1).toInt() : 0;
        if (number < 1 || number > 25)
            continue;
        if (devices.size() < number)
            devices.resize(number);
        devices[number - 1] = PortDevice{port.path, describe(port)};
    }
#else
    Numbering& n = numbering();
    QStringList names;
    for (const SystemPort& port : ports)
        names << port.name;
    const QStringList order = OrderPortNames(names);
    std::stable_sort(ports.begin(), ports.end(), [&](const SystemPort& a, const SystemPort& b) {
        return order.indexOf(a.name) < order.indexOf(b.name);
    });
    for (const SystemPort& port : ports) {
        qsizetype i = slotOf(n.given, port);
        if (i < 0 || (i < devices.size() && devices[i])) {
            i = n.given.size();
            n.given.append(Slot{});
        }
        n.given[i] = Slot{port.path, port.byId};
        if (devices.size() <= i)
            devices.resize(i + 1);
        devices[i] = PortDevice{port.path, describe(port)};
    }
#endif
    return devices;
}

#ifndef Q_OS_WIN
// The device KT5830_COMn names; none when it is not set.
std::optional<PortDevice> mappedPort(int number) {
    const QByteArray variable = "KT5830_COM" + QByteArray::number(number);
    const QString mapped = qEnvironmentVariable(variable.constData());
    if (mapped.isEmpty())
        return std::nullopt;
    return PortDevice{mapped, QStringLiteral("由环境变量 %1 指定").arg(QLatin1String(variable))};
}
#endif

std::optional<PortDevice> resolve(int number, const QList<std::optional<PortDevice>>& system) {
    if (number < 1 || number > 25)
        return std::nullopt;
#ifdef Q_OS_WIN
    // A COMn the system does not list may still open (a port that came
    // since); the comm control then says why not.
    if (auto listed = system.value(number - 1))
        return listed;
    return PortDevice{QStringLiteral("\\\\.\\COM%1").arg(number), QString()};
#else
    if (auto mapped = mappedPort(number))
        return mapped;
    return system.value(number - 1);
#endif
}

} // namespace

namespace {

QList<SystemPort> lookNow() {
    const PortSource& source = numbering().source;
    return source ? source() : enumeratePorts();
}

} // namespace

PortScan::PortScan() : ports_(lookNow()), outer_(currentScan) {
    currentScan = this;
}

PortScan::~PortScan() {
    currentScan = outer_;
}

QList<SystemPort> PortScan::ports() {
    return currentScan ? currentScan->ports_ : lookNow();
}

void SetPortSource(PortSource source) {
    numbering() = Numbering{std::move(source), {}};
}

std::optional<PortDevice> ResolvePort(int number) {
#ifndef Q_OS_WIN
    if (number >= 1 && number <= 25) {
        if (auto mapped = mappedPort(number))
            return mapped;
    }
#endif
    return resolve(number, look());
}

qsizetype SystemPortCount() {
    return PortScan::ports().size();
}

QStringList PortTooltips(int count) {
#ifdef Q_OS_WIN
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
#else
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
#endif
}
