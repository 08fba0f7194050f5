// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "commands/Command.h"
#include "commands/RegisterQuery.h"

#include <QString>

#include <optional>

namespace kt5830 {

// What the device can hold, for the tools beside the form (the settings
// window and the command line). The form's own steps send whatever fits 16
// bits, so -40000 goes out as 25536 and -65536 as 0; these steps refuse a
// value its register cannot hold, and an address the device cannot take,
// before anything is sent.

struct ValueRange {
    int low = 0;
    int high = 0;
    bool holds(double v) const { return v >= low && v <= high; } // false for NaN
};

// The values register 0A00 + 2 index holds, in the units the write sends
// (hundredths for rows 0 and 1): signed 16 bits for the delay and the
// calibrations, unsigned for the baud rate and the DA output minimum.
ValueRange SettingRange(int index);

// The bus addresses register 0B00 takes: MODBUS's unicast range.
constexpr ValueRange BusAddresses{1, 247};

// The parameter write of the settings window and the command line: the
// form's tests and request, and the value within its register's range.
CommandStep SettingWriteStep(int index, const QString& valueText);

// The address change of the settings window and the command line: the
// form's tests, a new address the device takes, and a current address a
// device answers at (a bus address or the service station 250).
CommandStep AddressWriteStep(const QString& currentText, const QString& targetText);

// A station a request of the command line may go to: a bus address, or the
// service station 250 that every device answers; nullopt when it may.
std::optional<Refusal> StationRefusal(int station);

// The register query of the command line: the form's tests, then the station.
CommandStep StationQueryStep(const QueryTexts& texts);

} // namespace kt5830
