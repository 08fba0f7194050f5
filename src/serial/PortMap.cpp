// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/PortMap.h"

#include "serial/PortMapParts.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <utility>

namespace kt5830 {

namespace {

// The index of the family in the list is its rank, so "ttyS0" gives 0, "ttyUSB1" gives 1 and
// "ttyACM0" gives 2. A digit must follow the prefix at once: "ttySAC0" begins with "ttyS" but gets
// 3, with the other names.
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
    // At most nine digits are taken, so the value always fits; of a longer run only the last nine
    // count.
    static const QRegularExpression digits(QStringLiteral("(\\d{1,9})$"));
    const auto m = digits.match(name);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

PortSource& source() {
    static PortSource s;
    return s;
}

QList<SystemPort> lookNow() {
    const PortSource& s = source();
    return s ? s() : EnumerateSystemPorts();
}

// The innermost live scan on this thread, null outside any; ports() reads its cached list through
// this pointer.
thread_local const PortScan* currentScan = nullptr;

QHash<int, QString>& named() {
    static QHash<int, QString> paths;
    return paths;
}

} // namespace

QStringList OrderPortNames(QStringList names) {
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int ra = familyRank(a), rb = familyRank(b);
        if (ra != rb)
            return ra < rb;
        // Numbers compare as values, so "ttyUSB2" comes before "ttyUSB10"; a name without one (-1)
        // leads its family.
        const long long na = trailingNumber(a), nb = trailingNumber(b);
        if (na != nb)
            return na < nb;
        return a < b;
    });
    return names;
}

QString DescribePort(const SystemPort& port) {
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

// Scans nest as a stack: each remembers the one in force before it and its destructor puts that
// back, so they must end in the reverse order of their making, on the thread that made them.
PortScan::PortScan() : outer_(currentScan) {
    currentScan = this;
}

PortScan::~PortScan() {
    currentScan = outer_;
}

QList<SystemPort> PortScan::ports() {
    if (!currentScan)
        return lookNow();
    // An empty list counts as a look too and is not repeated. A nested scan looks for itself and
    // does not borrow the outer one's list.
    if (!currentScan->ports_)
        currentScan->ports_ = lookNow();
    return *currentScan->ports_;
}

void SetPortSource(PortSource s) {
    // A scan that has already looked keeps its old list until it ends; only later looks use the
    // new source.
    source() = std::move(s);
    ForgetPortNumbers();
}

void NamePortPath(int number, const QString& path) {
    if (path.isEmpty())
        named().remove(number);
    else
        named().insert(number, path);
}

std::optional<PortDevice> NamedPort(int number) {
    const auto it = named().constFind(number);
    if (it == named().cend())
        return std::nullopt;
    return PortDevice{*it, QStringLiteral("由命令行指定")};
}

QString PortPathName(const QString& path) {
    static const QRegularExpression com(QLatin1String(R"(^\\\\\.\\(COM\d+)$)"),
                                        QRegularExpression::CaseInsensitiveOption);
    // The match covers the whole path: "\\.\com9" becomes "COM9", while "/dev/ttyUSB0" comes back
    // unchanged.
    const auto m = com.match(path);
    return m.hasMatch() ? m.captured(1).toUpper() : path;
}

qsizetype SystemPortCount() {
    return PortScan::ports().size();
}

} // namespace kt5830
