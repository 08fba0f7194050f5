// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "serial/CommControl.h"

#include <memory>

namespace kt5830 {

// The comm control over this system's serial ports: SerialComm on Unix,
// WinComm on Windows. Each defines it in its own file, which the build picks.
std::unique_ptr<CommControl> MakeSystemComm(QObject* parent = nullptr);

} // namespace kt5830
