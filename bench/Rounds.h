#pragma once

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// Fair rounds: every contender once per round, the order rotated from round to round so that
// none always runs first (cold) or last (warm); each run's preparation stays outside its time.
struct Contender {
    std::string name;
    // Untimed: empties and syncs the output before each run.
    std::function<void()> prepare;
    // Timed: one run; seconds, or a negative number when it failed.
    std::function<double()> run;
};

inline double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// times[c][r]: contender c's seconds in round r.
inline std::vector<std::vector<double>> runRounds(const std::vector<Contender>& contenders, int rounds) {
    std::vector<std::vector<double>> times(contenders.size());
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t k = 0; k < contenders.size(); ++k) {
            const std::size_t c = (k + static_cast<std::size_t>(r)) % contenders.size();
            if (contenders[c].prepare) contenders[c].prepare();
            times[c].push_back(contenders[c].run());
        }
    }
    return times;
}

// One line per round with every time and the first contender's ratio to each other one, then
// the medians.
inline void printRounds(const std::vector<Contender>& contenders,
                        const std::vector<std::vector<double>>& times, const char* unit = "s") {
    const std::size_t rounds = times.empty() ? 0 : times[0].size();
    std::printf("  %-7s", "round");
    for (const auto& c : contenders) std::printf(" %12s", c.name.c_str());
    for (std::size_t c = 1; c < contenders.size(); ++c)
        std::printf(" %14s", (contenders[0].name + "/" + contenders[c].name).c_str());
    std::printf("\n");
    for (std::size_t r = 0; r < rounds; ++r) {
        std::printf("  %-7zu", r + 1);
        for (std::size_t c = 0; c < contenders.size(); ++c) std::printf(" %11.3f%s", times[c][r], unit);
        for (std::size_t c = 1; c < contenders.size(); ++c) std::printf(" %14.2f", times[0][r] / times[c][r]);
        std::printf("\n");
    }
    std::printf("  %-7s", "median");
    for (std::size_t c = 0; c < contenders.size(); ++c) std::printf(" %11.3f%s", median(times[c]), unit);
    for (std::size_t c = 1; c < contenders.size(); ++c) {
        std::vector<double> ratios;
        for (std::size_t r = 0; r < rounds; ++r) ratios.push_back(times[0][r] / times[c][r]);
        std::printf(" %14.2f", median(ratios));
    }
    std::printf("\n");
}
