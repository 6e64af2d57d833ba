#pragma once

#include <sys/resource.h>

// The peak resident set size of this process so far.
inline long peakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}
