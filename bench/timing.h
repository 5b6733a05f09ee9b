// Timing helpers the benchmarks share for ratios measured within one run.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

// Wall time of one call, in seconds.
template <class F>
double Seconds(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The middle value (the upper one of an even count).
inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace bench
