#include "serial/PortMap.h"

#include <QRegularExpression>
#include <QSerialPortInfo>
#include <algorithm>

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

// The system's serial ports in COMn order, as the system reports them now.
QList<PortDevice> enumeratePorts() {
    QList<PortDevice> devices;
#ifndef Q_OS_WIN
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    QStringList names;
    for (const QSerialPortInfo& info : ports)
        names << info.portName();
    for (const QString& name : OrderPortNames(names)) {
        for (const QSerialPortInfo& info : ports) {
            if (info.portName() != name)
                continue;
            QString description = info.description();
            if (!info.manufacturer().isEmpty())
                description += QStringLiteral(" (%1)").arg(info.manufacturer());
            devices.append(PortDevice{info.systemLocation(), description.trimmed()});
            break;
        }
    }
#endif
    return devices;
}

thread_local const PortScan* currentScan = nullptr;

} // namespace

PortScan::PortScan() : ports_(enumeratePorts()), outer_(currentScan) {
    currentScan = this;
}

PortScan::~PortScan() {
    currentScan = outer_;
}

QList<PortDevice> PortScan::ports() {
    return currentScan ? currentScan->ports_ : enumeratePorts();
}

namespace {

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

std::optional<PortDevice> resolve(int number, const QList<PortDevice>& system) {
    if (number < 1 || number > 25)
        return std::nullopt;
#ifdef Q_OS_WIN
    Q_UNUSED(system);
    const QString name = QStringLiteral("COM%1").arg(number);
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        if (info.portName().compare(name, Qt::CaseInsensitive) == 0)
            return PortDevice{name, info.description()};
    }
    return PortDevice{name, QString()};
#else
    if (auto mapped = mappedPort(number))
        return mapped;
    if (number > system.size())
        return std::nullopt;
    return system[number - 1];
#endif
}

} // namespace

std::optional<PortDevice> ResolvePort(int number) {
#ifndef Q_OS_WIN
    if (number >= 1 && number <= 25) {
        if (auto mapped = mappedPort(number))
            return mapped;
    }
#endif
    return resolve(number, PortScan::ports());
}

qsizetype SystemPortCount() {
    return PortScan::ports().size();
}

QStringList PortTooltips(int count) {
    const QList<PortDevice> system = PortScan::ports();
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
