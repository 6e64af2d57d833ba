#pragma once

#include "engine/Commands.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>

#ifndef VANTROVE_QUERY_SERVER
#define VANTROVE_QUERY_SERVER "http://localhost:8080"
#endif

class MyTableModel;

// What a run is given when it starts: the query server's base address (no trailing "/"), the
// watchdog's period, how often a paused attempt looks at the run state again, and how long a
// transfer must have had nothing to read before it counts as waiting for the network (when the
// product file and the window catch up).
struct DownloadSettings {
    static constexpr std::int64_t defaultMaxWait = 10000;  // ms
    QString queryServer = QStringLiteral(VANTROVE_QUERY_SERVER);
    std::int64_t maxWait = defaultMaxWait;  // ms
    std::chrono::milliseconds pausePoll{1000};
    // Off the fast path, where the socket is drained and refilled many times a millisecond.
    std::chrono::milliseconds idleAfter{2};
};

// What the download engine needs of the program, and the only way it reports back: the run
// state, the commands, the labels, the two tables and the run counters. The main object
// implements it; the engine knows nothing of the window.
//
// Threads: every operation may be called from the scheduler's and the workers' threads while
// the GUI thread uses the same state.
class DownloadHost {
public:
    // Run states.
    static constexpr int STOP = 0;
    static constexpr int SKIP = 1;
    static constexpr int PAUSE = 2;
    static constexpr int RUN = 3;

    // The labels of the Download Status tab.
    static inline const QString DLRUNSTATUS = QStringLiteral("dlRunStatus");
    static inline const QString DLDIR = QStringLiteral("dlDir");
    static inline const QString DLSTATUS = QStringLiteral("dlStatus");
    static inline const QString DLSERVER = QStringLiteral("dlServer");
    static inline const QString DLPRODUCT = QStringLiteral("dlProduct");
    static inline const QString DLFILE = QStringLiteral("dlFile");
    static inline const QString DLBYTES = QStringLiteral("dlBytes");
    static inline const QString DLBYTERATE = QStringLiteral("dlBytesRate");
    static inline const QString TOTALPRODUCTS = QStringLiteral("totalProducts");
    static inline const QString TOTALBYTES = QStringLiteral("totalBytes");

    // Products and bytes completed since the tables were last cleared.
    static std::atomic<std::int32_t> totalProducts;
    static std::atomic<std::int64_t> totalBytes;

    virtual ~DownloadHost() = default;

    virtual void setRunState(int state) = 0;
    virtual int getRunState() const = 0;
    virtual void enableActions(const QStringList& names, bool enable) = 0;
    virtual void setLabelText(const QString& name, const QString& text) = 0;
    // The text last given to a label: the download directory of "dlDir", the status of
    // "dlStatus".
    virtual QString getLabelText(const QString& name) const = 0;
    virtual MyTableModel* getQModel() const = 0;
    virtual MyTableModel* getRModel() const = 0;
    // Taken once when a run starts.
    virtual DownloadSettings getDownloadSettings() const = 0;
};
