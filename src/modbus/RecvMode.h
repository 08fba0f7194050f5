// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace kt5830 {

// What the next reply answers. The window state keeps it as the integer in
// RecvMode; a reply under any other value decodes nothing.
enum class ReplyMode : std::int16_t {
    None = 0,
    Registers = 1,        // register query: values into the value boxes
    NewAddress = 5,       // address change: the echoed new address
    AnsweringStation = 6, // address read, parameter write: the station that answered
};

} // namespace kt5830
