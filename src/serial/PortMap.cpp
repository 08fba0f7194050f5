#include "serial/PortMap.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <algorithm>
#include <utility>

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

#ifndef Q_OS_WIN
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
#ifndef Q_OS_WIN
    const QHash<QString, QString> byId = byIdLinks();
#endif
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        SystemPort port;
        port.name = info.portName();
#ifdef Q_OS_WIN
        port.path = info.portName(); // "COM3", what QSerialPort opens
#else
        port.path = info.systemLocation();
        port.byId = byId.value(QFileInfo(port.path).canonicalFilePath());
#endif
        port.product = info.description();
        port.manufacturer = info.manufacturer();
        port.serialNumber = info.serialNumber();
        port.usb = info.hasVendorIdentifier() && info.hasProductIdentifier();
        ports.append(port);
    }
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
    // since); QSerialPort then says why not.
    if (auto listed = system.value(number - 1))
        return listed;
    return PortDevice{QStringLiteral("COM%1").arg(number), QString()};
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
