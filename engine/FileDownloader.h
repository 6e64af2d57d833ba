#pragma once

#include "engine/Commands.h"
#include "engine/DownloadHost.h"
#include "engine/RunlogTime.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "toolkit/Task.h"

class DownloadDirectory;
class MyTableModel;
class SendQuery;

// The scheduler of one download run: walks the query list in model order, makes one
// watched attempt per row not yet downloaded and retries attempts that time out.
// Runs on a thread of its own; reports only through the main object and the models.
class FileDownloader {
public:
    static const std::int32_t maxRetries;
    // The length of each wait on a worker and the idle limit of the watchdog, in ms, unless
    // the run is given another (tests shorten it).
    static constexpr std::int64_t maxWait = DownloadSettings::defaultMaxWait;
    static constexpr const QString& runlogFormat = RunlogTime::pattern;
    static constexpr const QStringList& disableItemsForStop = Commands::disableItemsForStop;
    static constexpr const QStringList& enableItemsForStop = Commands::enableItemsForStop;
    static constexpr const QStringList& enableItemsForDownload = Commands::enableItemsForDownload;
    static constexpr const QStringList& disableItemsForDownload = Commands::disableItemsForDownload;

    explicit FileDownloader(DownloadHost* vantrove);
    virtual ~FileDownloader() = default;
    FileDownloader(const FileDownloader&) = delete;
    FileDownloader& operator=(const FileDownloader&) = delete;

    // Whatever ends the run, even a failure of its own, it ends with the state STOP, the idle
    // commands on and the query list editable.
    virtual void run();
    // One attempt at a query row; true when it was abandoned as a time-out.
    virtual bool downloadFile(int row);

private:
    void walk();
    void failRun(const char* what) noexcept;
    void endRun() noexcept;
    void writeEndTime();

    DownloadHost* vantrove;
    const std::int64_t bytesRead = 0;
    MyTableModel* qModel;
    MyTableModel* rModel;
    std::int32_t runlogRow = 0;
    // The attempt under way: its start, its worker, and whether its row is still open.
    QDateTime startTime;
    std::shared_ptr<SendQuery> worker;
    bool attempting = false;
    std::shared_ptr<const DownloadDirectory> directory;
    // What the run was given when it was made.
    const DownloadSettings settings;
    // The thread of the next attempt, started ahead.
    std::optional<Task::Spare> spare;
};
