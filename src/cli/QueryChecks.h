// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

namespace kt5830 {

// What the command line refuses of a register read beyond the form's own
// tests, which send a count of 0 or less as it is.
// The message for a register count below one; nullopt for one the form's test judges.
std::optional<QString> RegisterCountRefusal(const QString& countText);
// The message for an interval that is not a number or outside 50..60000 ms.
QString IntervalMessage();

} // namespace kt5830
