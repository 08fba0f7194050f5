// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "commands/Command.h"

#include <QString>

namespace kt5830 {

// The parameter write: "设置" beside value box i + 2 (i = 0..5) writes that
// box's setting to holding register 0A00 + 2i of the device at station 250.
CommandStep ParameterWriteStep(int index, const QString& valueText);

// Buttons and boxes the parameter write knows.
constexpr int ParameterRows = 6;

} // namespace kt5830
