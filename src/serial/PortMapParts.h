// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the port map's portable part (PortMap.cpp) and its platform half
// (PortMapUnix.cpp or PortMapWindows.cpp, chosen by the build) give each other.

#include "serial/PortMap.h"

namespace kt5830 {

// The serial ports the system reports now. Platform half.
QList<SystemPort> EnumerateSystemPorts();

// Forgets the numbers given to ports so far: the port source changed.
// Platform half.
void ForgetPortNumbers();

// The device NamePortPath gave COMn; none when it gave none.
std::optional<PortDevice> NamedPort(int number);

// The tooltip's words for a port: maker, model, serial number, by-id name.
QString DescribePort(const SystemPort& port);

} // namespace kt5830
