#pragma once

#include "app/Vantrove.h"

#include <chrono>

// What the main object's next runs are given: the tests' own archive server, a shorter
// watchdog, a quicker pause poll.
inline void setQueryServer(Vantrove& v, const QString& base) {
    DownloadSettings s = v.getDownloadSettings();
    s.queryServer = base;
    v.setDownloadSettings(s);
}
inline void setMaxWait(Vantrove& v, std::int64_t ms) {
    DownloadSettings s = v.getDownloadSettings();
    s.maxWait = ms;
    v.setDownloadSettings(s);
}
inline void setPausePoll(Vantrove& v, std::chrono::milliseconds poll) {
    DownloadSettings s = v.getDownloadSettings();
    s.pausePoll = poll;
    v.setDownloadSettings(s);
}
