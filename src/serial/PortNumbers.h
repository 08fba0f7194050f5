// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace kt5830 {

// The ports the tool numbers: COM1 to COM25.
constexpr int FirstPort = 1;
constexpr int LastPort = 25;
constexpr bool IsPortNumber(int n) {
    return n >= FirstPort && n <= LastPort;
}

} // namespace kt5830
