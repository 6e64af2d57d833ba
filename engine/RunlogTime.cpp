#include "engine/RunlogTime.h"

#include <QDateTime>

#include <cstdio>

namespace {
// Local time keeps one offset from UTC through a quarter of an hour: changes of offset fall on
// quarter hours. The offset is looked up once per quarter, and a quarter whose two ends differ
// (a change inside it, as in zones of long ago) is left to QDateTime.
constexpr std::int64_t quarterMs = std::int64_t{15} * 60 * 1000;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

int offsetAt(std::int64_t ms) { return QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc(); }

// Days since 1970-01-01 to a civil date (proleptic Gregorian), after Howard Hinnant.
void civil(std::int64_t days, int& y, int& m, int& d) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}
}  // namespace

std::int64_t RunlogTime::nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

QString RunlogTime::format(std::int64_t ms) {
    struct Quarter {
        std::int64_t index = INT64_MIN;
        std::int64_t offsetMs = 0;
        bool steady = false;
    };
    thread_local Quarter quarter;
    const std::int64_t q = floorDiv(ms, quarterMs);
    if (q != quarter.index) {
        const int first = offsetAt(q * quarterMs);
        const int last = offsetAt((q + 1) * quarterMs - 1);
        quarter = {q, static_cast<std::int64_t>(first) * 1000, first == last};
    }
    if (!quarter.steady) return QDateTime::fromMSecsSinceEpoch(ms).toString(pattern);
    const std::int64_t local = floorDiv(ms + quarter.offsetMs, 1000);
    const std::int64_t days = floorDiv(local, 86400);
    const auto secs = static_cast<int>(local - days * 86400);
    int y, m, d;
    civil(days, y, m, d);
    if (y < 1 || y > 9999) return QDateTime::fromMSecsSinceEpoch(ms).toString(pattern);
    char text[64];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", m, d, y, secs / 3600, secs / 60 % 60,
                  secs % 60);
    return QString::fromLatin1(text);
}
