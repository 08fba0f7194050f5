// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "serial/DeviceLock.h"

#include <QList>
#include <QSerialPort>
#include <QString>

namespace kt5830 {

// Why a serial port would not open, and who else has it, in the technician's
// words. GatherOpenFacts looks at the system once after a failed open; the
// texts are pure functions of what it found, so each reason can be checked
// from a table of facts.

// A process that has the device open.
struct PortHolder {
    qint64 pid = 0;
    QString name; // its program; empty when the system does not tell
    QString user; // empty when unknown
};

// How the user of this process stands to the device's group.
enum class Membership {
    None,      // not a member
    NotActive, // listed in the group, but this login does not have it yet
    Active,    // the process has the group
};

struct OpenFacts {
    QString path;
    QSerialPort::SerialPortError error = QSerialPort::NoError;
    int systemError = 0; // errno of the failed open; 0 when unknown
    bool exists = false;
    bool accessible = false; // this process may read and write it
    QString owner;
    QString group;
    uint mode = 0; // permission bits
    Membership membership = Membership::None;
    LockFacts lock;
    QList<PortHolder> holders; // other processes with the device open
};

QString OpenFailureText(const OpenFacts& facts);

// Why `device` is not opened while its lock file stands as `lock` says (any
// state but Free): who holds it, or how to remove a lock that holds nothing.
QString LockRefusalText(const QString& device, const LockFacts& lock);

// Looks at the device, its lock file and the processes holding it.
OpenFacts GatherOpenFacts(const QString& path, QSerialPort::SerialPortError error, int systemError);

// Processes other than this one that have the device open, as far as the
// system lets this user see (/proc). For a pseudo-terminal the program at its
// other end is not counted: it holds both ends by design.
QList<PortHolder> OtherHolders(const QString& path);

// The warning when another program has the port open beside the tool.
QString SharedPortText(const QString& path, const QList<PortHolder>& holders);

// Chinese for Qt's error codes and for the system's errno values.
QString SerialErrorText(QSerialPort::SerialPortError error);
QString SystemErrorText(int systemError);

} // namespace kt5830
