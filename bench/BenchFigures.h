#pragma once

// Figures the benchmarks report: medians of rounds and the process's peak memory.

#include <algorithm>
#include <vector>

#include <sys/resource.h>

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The peak resident set size of this process so far.
inline long peakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}
