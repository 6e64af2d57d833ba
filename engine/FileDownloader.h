#pragma once

#include "Commands.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "Task.h"

class DownloadDirectory;
class MyTableModel;
class SendQuery;
class Vantrove;

// The scheduler of one download run: walks the query list in model order, makes one
// watched attempt per row not yet downloaded and retries attempts that time out.
// Runs on a thread of its own; reports only through the main object and the models.
class FileDownloader {
public:
    static const std::int32_t maxRetries;
    // The length of each wait on a worker and the idle limit of the watchdog.
    static std::int64_t getMaxWait() { return maxWait.load(); }
    // Tests shorten the watchdog period through this; the program never calls it.
    static void setMaxWait(std::int64_t ms) { maxWait.store(ms); }
    static const QString runlogFormat;
    static constexpr const QStringList& disableItemsForStop = Commands::disableItemsForStop;
    static constexpr const QStringList& enableItemsForStop = Commands::enableItemsForStop;
    static constexpr const QStringList& enableItemsForDownload = Commands::enableItemsForDownload;
    static constexpr const QStringList& disableItemsForDownload = Commands::disableItemsForDownload;

    explicit FileDownloader(Vantrove* vantrove);
    virtual ~FileDownloader() = default;
    FileDownloader(const FileDownloader&) = delete;
    FileDownloader& operator=(const FileDownloader&) = delete;

    // Whatever ends the run, even a failure of its own, it ends with the state STOP, the idle
    // commands on and the query list editable.
    virtual void run();
    // One attempt at a query row; true when it was abandoned as a time-out.
    virtual bool downloadFile(int row);

private:
    static std::atomic<std::int64_t> maxWait;

    void walk();
    void failRun(const char* what) noexcept;
    void endRun() noexcept;
    void writeEndTime();

    Vantrove* vantrove;
    const std::int64_t bytesRead = 0;
    MyTableModel* qModel;
    MyTableModel* rModel;
    std::int32_t runlogRow = 0;
    // The attempt under way: its start, its worker, and whether its row is still open.
    QDateTime startTime;
    std::shared_ptr<SendQuery> worker;
    bool attempting = false;
    std::shared_ptr<const DownloadDirectory> directory;
    // The thread of the next attempt, started ahead.
    std::optional<Task::Spare> spare;
};
