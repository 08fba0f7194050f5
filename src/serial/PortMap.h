#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Which device a port number (COM1..COM25) stands for.
//
// On Windows COMn is the system's COMn. Elsewhere the environment variable
// KT5830_COMn, when set, names the device path (a USB adapter, a
// pseudo-terminal); otherwise COMn is the n-th serial port the system reports,
// ordered ttyS, ttyUSB, ttyACM, then the rest, by number within each.
struct PortDevice {
    QString path;        // what is opened
    QString description; // for the tooltip
};

// Looks at the system's ports only when COMn is not named by its variable.
std::optional<PortDevice> ResolvePort(int number);

// One look at the system's serial ports, which everything on this thread that
// asks for them uses while it lives: a port selection enumerates once for its
// tooltips and for the open it makes. Enumerating takes milliseconds.
class PortScan {
public:
    PortScan();
    ~PortScan();
    PortScan(const PortScan&) = delete;
    PortScan& operator=(const PortScan&) = delete;

    // The ports of the scan in force on this thread, else a look of its own.
    static QList<PortDevice> ports();

private:
    QList<PortDevice> ports_;
    const PortScan* outer_;
};

// The order COMn numbers follow: names such as "ttyUSB1" sorted by family,
// then by their trailing number.
QStringList OrderPortNames(QStringList names);

// How many serial ports the system reports.
qsizetype SystemPortCount();

// Tooltip texts for COM1..COM<count>, from one look at the system's ports.
QStringList PortTooltips(int count);
