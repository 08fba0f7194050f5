// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What every role of the bench shares: the clock, the statistics, the paths
// of the programs it starts.

#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace bench {

// Monotonic nanoseconds; the same clock in every process of the machine, so
// a time taken by the window role can be set against one taken by the driver.
inline qint64 nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline double nan() {
    return std::nan("");
}

// Nearest-rank percentile of unsorted values; NaN for none.
inline double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return nan();
    std::sort(v.begin(), v.end());
    const auto rank =
        static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size())));
    return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
}
inline double median(const std::vector<double>& v) {
    return percentile(v, 50);
}
inline double maximum(const std::vector<double>& v) {
    return v.empty() ? nan() : *std::max_element(v.begin(), v.end());
}

// A number of a role's result object; NaN when it is missing.
inline double num(const QJsonObject& o, const char* key) {
    return o.value(QLatin1String(key)).toDouble(nan());
}

// The poll interval every polling figure is taken at.
constexpr int PollIntervalMs = 50;

// Roles of the one executable, dispatched by main().
int windowMain(int argc, char** argv);
int driverMain(int argc, char** argv);

} // namespace bench
