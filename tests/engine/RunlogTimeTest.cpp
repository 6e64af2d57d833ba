#include "engine/RunlogTime.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <ctime>

// The run log's own formatting gives what QDateTime gives, in zones with daylight saving,
// half-hour changes and quarter-hour offsets, through a whole year in steps that land on every
// minute and second over time, and at the changes themselves.
TEST(RunlogTime, FormatsAsQDateTimeDoesInEveryZone) {
    const QByteArray saved = qgetenv("TZ");
    for (const char* zone :
         {"UTC", "Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Asia/Kathmandu"}) {
        qputenv("TZ", zone);
        tzset();
        const std::int64_t from = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
        const std::int64_t to = QDateTime(QDate(2027, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
        int mismatches = 0;
        int previousOffset = QDateTime::fromMSecsSinceEpoch(from).offsetFromUtc();
        for (std::int64_t ms = from; ms < to && mismatches < 5; ms += 607'013) {
            const int offset = QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc();
            std::vector<std::int64_t> instants{ms};
            // Around a change of offset, every second of the half hour before and after it.
            if (offset != previousOffset)
                for (std::int64_t t = ms - 607'013 - 1'800'000; t < ms + 1'800'000; t += 997)
                    instants.push_back(t);
            previousOffset = offset;
            for (std::int64_t t : instants) {
                const QString expected = QDateTime::fromMSecsSinceEpoch(t).toString(RunlogTime::pattern);
                const QString got = RunlogTime::format(t);
                if (got != expected) {
                    ++mismatches;
                    ADD_FAILURE() << zone << " at " << t << ": " << got.toStdString() << " instead of "
                                  << expected.toStdString();
                }
            }
        }
    }
    if (saved.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved);
    tzset();
}
