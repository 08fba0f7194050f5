// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "commands/Command.h"

#include <QString>

namespace kt5830 {

// The device address commands.

// "读地址": asks whoever answers at station 250 for holding register 0.
Request AddressReadRequest();

// "执行": writes the address in txtSetID(1) into register 0B00 of the
// device at the address in txtSetID(0).
CommandStep AddressChangeStep(const QString& currentText, const QString& targetText);

} // namespace kt5830
