#pragma once

#include "engine/DownloadHost.h"
#include "engine/RunlogTime.h"

#include <QDateTime>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

class DownloadDirectory;
class HttpConnection;
class MyTableModel;
class ProductFile;

// The fetch worker: one HTTP GET for one query row, its body streamed into a new product
// file in the download directory, with the run log, the status labels and the counters kept
// current. run() is the body of a thread of its own; the scheduler watches it from another.
class SendQuery {
public:
    // directory: the run's download directory, opened when the run began; without one the
    // worker opens the directory that "dlDir" showed when it was made. settings: the run's;
    // without them the host's at the moment the worker is made.
    SendQuery(DownloadHost& vantrove, const QString& server, const QString& product, const QString& type,
              const QDateTime& startTime, int qrow,
              std::shared_ptr<const DownloadDirectory> directory = nullptr,
              const DownloadSettings* settings = nullptr);
    virtual ~SendQuery();
    SendQuery(const SendQuery&) = delete;
    SendQuery& operator=(const SendQuery&) = delete;

    // Scheduler's thread: the attempt is abandoned. Cuts a blocked transfer loose.
    virtual void setTerminate();
    virtual void run();
    // Scheduler's thread: the time of the attempt's last progress.
    virtual QDateTime getBlockStartTime();
    // How far the attempt got: what its row's "Status" says, for the scheduler to read without
    // looking at the text.
    enum class Stage { Connecting, Downloading, Complete, Ended };
    Stage getStage() const { return stage.load(); }
    // Waits while the run state is PAUSE, marks the row for SKIP or STOP; the state it ended on.
    virtual int check_for_pause_stop();

    // "product_" + a number + this, by return type.
    static QString suffixFor(const QString& type);
    // The request URL for a query row: the query server's base + "/prod?" + the query line.
    static QString queryUrl(const QString& base, const QString& server, const QString& product,
                            const QString& type);

    static constexpr const QString& runlogFormat = RunlogTime::pattern;

private:
    void attempt();
    // The body into the product file; false when the attempt ended at a checkpoint or was
    // abandoned on the way.
    bool copyBody(const std::optional<std::int64_t>& stated);
    // The latest "Size", "dlBytes" and "dlBytesRate" to the run log and the window.
    void publishProgress();
    // Hands the buffered bytes of the product to its file. Throws IOException.
    void flushProduct();
    void finish();
    // An I/O failure: its message in the row's "Status", "Error" in "dlStatus".
    void fail(const QString& message);
    void internalError(const char* what) noexcept;
    void mark(int state);
    void setCell(int column, const QVariant& value);
    void progress();

    std::int64_t bytesRead = 0;
    std::int64_t totalBytes = 0;
    // What the run log and the labels were last told; the rate of the last block that had an
    // elapsed time, and whether it is still to be shown.
    std::int64_t publishedBytes = 0;
    std::int64_t rate = 0;
    bool rateToShow = false;
    // When the product's buffered bytes last went to its file (ms since the epoch).
    std::int64_t lastFlushed = 0;
    bool placedFreely = false;
    std::unique_ptr<ProductFile> out;
    std::optional<QString> outFile;
    QString filename;
    QString url;
    std::unique_ptr<HttpConnection> connection;
    DownloadHost& vantrove;
    const DownloadSettings settings;
    const QString server;
    const QString product;
    const QString type;
    MyTableModel* rModel;
    MyTableModel* qModel;
    const std::int64_t startTime;  // ms since the epoch
    // Crossing: the scheduler reads it while the worker moves it forward (ms since the epoch).
    std::atomic<std::int64_t> blockStartTime;
    QString downloadDir;
    const std::shared_ptr<const DownloadDirectory> directory;
    const int runlogRow;
    const int qrow;
    // Crossing: set by the scheduler, read by the worker; never cleared.
    std::atomic<bool> terminate{false};

    // Generations of the two models when the attempt began: a write after rows were removed
    // would land in a row that is no longer this attempt's, and is dropped.
    const std::uint64_t rGeneration;
    const std::uint64_t qGeneration;
    // Guards connection, outFile and completed against setTerminate on the scheduler's thread.
    std::mutex terminateLock;
    bool completed = false;
    std::atomic<Stage> stage{Stage::Connecting};
};
