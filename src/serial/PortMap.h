// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "serial/PortNumbers.h"
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace kt5830 {

// Which device a port number (COM1..COM25) stands for.
//
// On Windows COMn is the system's COMn. Elsewhere the environment variable
// KT5830_COMn, when set, names the device path (a USB adapter, a
// pseudo-terminal). Otherwise COMn is a serial port the system reports: at
// the first look the ports are numbered in order, ttyS, ttyUSB, ttyACM, then
// the rest, by number within each; a port that appears later (an adapter
// plugged in) takes the next free number. A port keeps its number while the
// tool runs, also while it is unplugged, so no number shifts under an open
// port and a replugged adapter comes back under its old number.
struct PortDevice {
    QString path;        // what is opened
    QString description; // for the tooltip
};

// A serial port as the system reports it.
struct SystemPort {
    QString name = {};    // "ttyUSB0"
    QString path = {};    // "/dev/ttyUSB0"
    QString product = {}; // the model as the adapter or its driver names it
    QString manufacturer = {};
    QString serialNumber = {};
    QString byId = {}; // its /dev/serial/by-id/ link; empty when none
    bool usb = false;  // a USB adapter (vendor and product ids known)
};

// Looks at the system's ports only when COMn is not named by its variable.
std::optional<PortDevice> ResolvePort(int number);

// COMn opens exactly `path` in this process from now on, on every platform,
// ahead of its variable and of the system's ports (the command line's device
// path); an empty path takes that back.
void NamePortPath(int number, const QString& path);

// A device path that stands for a port the system numbers ("\\.\COM9",
// any case) by that name ("COM9"); any other path as it is.
QString PortPathName(const QString& path);

// One look at the system's serial ports, which everything on this thread that
// asks for them uses while it lives: a port selection enumerates at most once
// for its tooltips and for the open it makes, and not at all when nothing in
// it asks (a port named by its variable). Enumerating takes milliseconds.
class PortScan {
public:
    PortScan();
    ~PortScan();
    PortScan(const PortScan&) = delete;
    PortScan& operator=(const PortScan&) = delete;

    // The ports of the scan in force on this thread, else a look of its own.
    static QList<SystemPort> ports();

private:
    mutable std::optional<QList<SystemPort>> ports_; // looked at when first asked
    const PortScan* outer_;
};

// The order first numbers follow: names such as "ttyUSB1" sorted by family,
// then by their trailing number.
QStringList OrderPortNames(QStringList names);

// How many serial ports the system reports now.
qsizetype SystemPortCount();

// Tooltip texts for COM1..COM<count>, from one look at the system's ports.
QStringList PortTooltips(int count);

// Where the ports come from: the system's (the default, or an empty source),
// or a list a test gives. Setting it forgets the numbers given so far.
using PortSource = std::function<QList<SystemPort>()>;
void SetPortSource(PortSource source);

} // namespace kt5830
