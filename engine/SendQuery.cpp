#include "engine/SendQuery.h"

#include "engine/AttemptStatus.h"
#include "engine/DownloadHost.h"
#include "engine/HttpConnection.h"
#include "engine/ProductFile.h"
#include "engine/RunlogTime.h"
#include "model/Columns.h"
#include "model/MyTableModel.h"
#include "queryline/QueryLine.h"
#include "toolkit/DeleteOnExit.h"
#include "toolkit/ThreadPlacement.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <limits>
#include <thread>

namespace {
constexpr std::int64_t blockSize = 2048;
// A piece read from the connection at once is at least this big (a few curl chunks); the file's
// buffer is written out first when it has less room.
constexpr std::int64_t minPiece = std::int64_t{64} * 1024;
constexpr std::int64_t publishPeriodMs = 20;
// A steady trickle never leaves the connection quiet: the file still catches up this often, so
// that a partial product holds nearly what "Size" says.
constexpr std::int64_t flushPeriodMs = 1000;

std::int64_t nowMs() { return RunlogTime::nowMs(); }

// The bytes that may not stand in a URL as they are, percent-encoded; the rest as it stands.
QByteArray urlSafe(const QString& value) {
    static const char unsafe[] = "\"#<>\\^`{|}";
    QByteArray out;
    for (const char ch : value.toUtf8()) {
        const auto b = static_cast<unsigned char>(ch);
        if (b <= 0x20 || b >= 0x7F || std::strchr(unsafe, ch)) {
            static const char hex[] = "0123456789ABCDEF";
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}
}  // namespace

SendQuery::SendQuery(DownloadHost& mainObject, const QString& productServer, const QString& productName,
                     const QString& returnType, const QDateTime& started, int queryRow,
                     std::shared_ptr<const DownloadDirectory> into, const DownloadSettings* given)
    : vantrove(mainObject),
      settings(given ? *given : mainObject.getDownloadSettings()),
      server(productServer),
      product(productName),
      type(returnType),
      rModel(mainObject.getRModel()),
      qModel(mainObject.getQModel()),
      startTime(started.toMSecsSinceEpoch()),
      blockStartTime(started.toMSecsSinceEpoch()),
      downloadDir(mainObject.getLabelText(DownloadHost::DLDIR) + QDir::separator()),
      directory(std::move(into)),
      // Taken here, on the scheduler's thread right after it added the attempt's row: the
      // worker's thread may start only after the scheduler has given up on it and added more.
      runlogRow(rModel->getRowCount() - 1),
      qrow(queryRow),
      rGeneration(rModel->getGeneration()),
      qGeneration(qModel->getGeneration()) {}

SendQuery::~SendQuery() = default;

QString SendQuery::suffixFor(const QString& type) {
    if (type.startsWith(QLatin1String("QEB_ZIP"))) return QStringLiteral(".zip");
    if (type == QLatin1String("QEB_JPEG")) return QStringLiteral(".jpeg");
    return QStringLiteral(".txt");
}

QString SendQuery::queryUrl(const QString& base, const QString& server, const QString& product,
                            const QString& type) {
    // The query is the text of the row's line in a query-list file; only the bytes that may
    // not stand in a URL are encoded.
    return base + "/prod?" +
           QueryLine::build(QString::fromLatin1(urlSafe(server)), QString::fromLatin1(urlSafe(product)),
                            QString::fromLatin1(urlSafe(type)));
}

QDateTime SendQuery::getBlockStartTime() {
    return QDateTime::fromMSecsSinceEpoch(blockStartTime.load(), Qt::UTC);
}

void SendQuery::setCell(int column, const QVariant& value) {
    rModel->setValueAtIfGeneration(rGeneration, value, runlogRow, column);
}

void SendQuery::mark(int state) {
    if (terminate.load()) return;
    const QString text = state == DownloadHost::SKIP ? AttemptStatus::SKIPPED : AttemptStatus::STOPPED;
    stage.store(Stage::Ended);
    setCell(RunlogColumn::Status, text);
    vantrove.setLabelText(DownloadHost::DLSTATUS, text);
}

int SendQuery::check_for_pause_stop() {
    int state = vantrove.getRunState();
    if (state == DownloadHost::PAUSE) {
        // Held here, the file and the window show where the attempt got to.
        flushProduct();
        publishProgress();
        // Time spent paused is not idle time: the watchdog must not give up on a paused attempt.
        for (state = vantrove.getRunState(); state == DownloadHost::PAUSE && !terminate.load();
             state = vantrove.getRunState()) {
            blockStartTime.store(nowMs());
            std::this_thread::sleep_for(settings.pausePoll);
        }
        blockStartTime.store(nowMs());
    }
    if (state == DownloadHost::SKIP || state == DownloadHost::STOP) mark(state);
    return state;
}

void SendQuery::setTerminate() {
    std::lock_guard lock(terminateLock);
    terminate.store(true);
    // Given up on in the moment it completed: the product is whole and stays.
    if (completed) return;
    if (outFile) {
        std::cerr << "Delete failed file: " << QFileInfo(*outFile).fileName().toLocal8Bit().constData()
                  << std::endl;
        // Where the file is now, and only while that name still holds it: a file that has come
        // to have its old name since is not this one.
        const ProductFile::Whereabouts where = out->whereabouts();
        if (where.kind == ProductFile::Whereabouts::Kind::AtItsPath ||
            where.kind == ProductFile::Whereabouts::Kind::Moved)
            DeleteOnExit::add(QFileInfo(where.path).absoluteFilePath(), out->device(), out->inode());
    }
    if (connection) connection->abort();
}

void SendQuery::run() {
    try {
        if (check_for_pause_stop() <= DownloadHost::SKIP) return;
        attempt();
    } catch (const InterruptedIOException&) {
        // Cut loose by setTerminate (then mark writes nothing), or by a Skip or Stop seen
        // while blocked.
        const int state = vantrove.getRunState();
        if (state == DownloadHost::SKIP || state == DownloadHost::STOP) mark(state);
    } catch (const IOException& e) {
        fail(QString::fromLocal8Bit(e.what()));
    } catch (const std::exception& e) {
        internalError(e.what());
    } catch (...) {
        internalError("unknown exception");
    }
    finish();
}

void SendQuery::fail(const QString& message) {
    if (terminate.load()) return;
    stage.store(Stage::Ended);
    setCell(RunlogColumn::Status, message.isEmpty() ? QVariant() : QVariant(message));
    vantrove.setLabelText(DownloadHost::DLSTATUS, AttemptStatus::ERROR);
}

void SendQuery::internalError(const char* what) noexcept {
    // Not the network nor a file: still the attempt's own row says that it failed, rather than
    // reading "Connecting" or "Downloading" for good.
    try {
        std::cerr << "Download failed: " << what << std::endl;
        fail("Internal error: " + QString::fromLocal8Bit(what));
    } catch (...) {}
}

void SendQuery::attempt() {
    url = queryUrl(settings.queryServer, server, product, type);
    {
        std::lock_guard lock(terminateLock);
        connection = std::make_unique<HttpConnection>(url.toStdString());
    }
    // Whenever the transfer waits for the network, the file and the window catch up: the file
    // then holds what "Size" says, and a full disk is told at once.
    connection->setIdleHook(
        [this] {
            flushProduct();
            publishProgress();
        },
        settings.idleAfter);
    connection->setInterruptCheck(
        [this] {
            const int state = vantrove.getRunState();
            if (state == DownloadHost::PAUSE) blockStartTime.store(nowMs());
            return state == DownloadHost::SKIP || state == DownloadHost::STOP;
        },
        std::min(settings.pausePoll, std::chrono::milliseconds(1000)));

    if (check_for_pause_stop() <= DownloadHost::SKIP) return;
    if (terminate.load()) return;

    const int code = connection->getResponseCode();
    if (terminate.load()) return;
    if (code != 200) {
        const QString reason = QString::fromLatin1(connection->getResponseMessage());
        stage.store(Stage::Ended);
        setCell(RunlogColumn::Status, reason);
        vantrove.setLabelText(DownloadHost::DLSTATUS, reason);
        return;
    }

    if (terminate.load()) return;
    // The stage goes first, so that it is never behind what the row says.
    stage.store(Stage::Downloading);
    setCell(RunlogColumn::Status, AttemptStatus::DOWNLOADING);
    blockStartTime.store(nowMs());
    vantrove.setLabelText(DownloadHost::DLSTATUS, AttemptStatus::DOWNLOADING);
    const std::optional<std::int64_t> stated = connection->getContentLength();
    if (terminate.load()) return;
    blockStartTime.store(nowMs());

    {
        // Under the lock, so that setTerminate either sees the file or keeps it from being made.
        std::lock_guard lock(terminateLock);
        if (terminate.load()) return;
        const std::shared_ptr<const DownloadDirectory> dir =
            directory ? directory : DownloadDirectory::open(downloadDir);
        out = ProductFile::create(*dir, QStringLiteral("product_"), suffixFor(type), stated.value_or(-1));
        outFile = out->path();
    }
    lastFlushed = nowMs();
    filename = QFileInfo(*outFile).absoluteFilePath();
    setCell(RunlogColumn::File, filename);
    vantrove.setLabelText(DownloadHost::DLFILE, filename);

    if (!copyBody(stated)) return;
    // A write that fails must not follow "Complete".
    out->flush();

    // Under the lock, so that the scheduler either gives up on the attempt before it counts as
    // complete, or finds it complete: never a product counted on a row it wrote off.
    std::lock_guard lock(terminateLock);
    if (terminate.load()) return;
    // Counted only where the run log says it is.
    const ProductFile::Whereabouts where = out->whereabouts();
    switch (where.kind) {
        case ProductFile::Whereabouts::Kind::AtItsPath:
            break;
        case ProductFile::Whereabouts::Kind::Moved:
            outFile = where.path;
            filename = where.path;
            setCell(RunlogColumn::File, filename);
            vantrove.setLabelText(DownloadHost::DLFILE, filename);
            break;
        case ProductFile::Whereabouts::Kind::Removed:
            throw IOException(AttemptStatus::FILE_REMOVED.toStdString());
        case ProductFile::Whereabouts::Kind::Lost:
            throw IOException(AttemptStatus::FILE_LOST.toStdString());
    }
    completed = true;
    stage.store(Stage::Complete);
    setCell(RunlogColumn::Status, AttemptStatus::COMPLETE);
    vantrove.setLabelText(DownloadHost::DLSTATUS, AttemptStatus::COMPLETE);
    const std::int32_t products = ++DownloadHost::totalProducts;
    vantrove.setLabelText(DownloadHost::TOTALPRODUCTS, QString::number(products));
    const std::int64_t bytes = DownloadHost::totalBytes += totalBytes;
    vantrove.setLabelText(DownloadHost::TOTALBYTES, QString::number(bytes));
    qModel->setValueAtIfGeneration(qGeneration, QVariant(true), qrow, QueryColumn::Downloaded);
}

bool SendQuery::copyBody(const std::optional<std::int64_t>& stated) {
    // However the copy ends, "Size" and the labels show how far it got.
    struct PublishAtEnd {
        SendQuery* q;
        ~PublishAtEnd() {
            try {
                q->publishProgress();
            } catch (...) {}
        }
    } publishAtEnd{this};

    // Without a stated length the body runs to the end of the transfer.
    std::int64_t remaining = stated.value_or(std::numeric_limits<std::int64_t>::max());
    std::int64_t timeBase = startTime;
    std::int64_t lastPublished = nowMs();
    while (remaining > 0) {
        // What the connection has comes in one piece, straight into the file's buffer...
        const auto [room, roomSize] = out->reserve(std::min(minPiece, remaining));
        const std::int64_t n = connection->read(room, std::min(remaining, roomSize));
        if (n <= 0) {
            if (terminate.load() || check_for_pause_stop() <= DownloadHost::SKIP) return false;
            if (stated)
                throw IOException("Transfer ended after " + std::to_string(bytesRead) + " of " +
                                  std::to_string(*stated) + " bytes");
            return true;
        }
        // ...and is taken block by block, each past the checkpoint, with its rate and counts.
        std::int64_t now = lastPublished;
        for (std::int64_t taken = 0; taken < n;) {
            if (terminate.load() || check_for_pause_stop() <= DownloadHost::SKIP) return false;
            const std::int64_t block = std::min(blockSize, n - taken);
            now = nowMs();
            const std::int64_t elapsed = now - timeBase;
            if (elapsed > 0) {
                rate = block * 1000 / elapsed;
                rateToShow = true;
            }
            out->commit(block);
            taken += block;
            remaining -= block;
            bytesRead += block;
            totalBytes += block;
            timeBase = now;
            blockStartTime.store(now, std::memory_order_relaxed);
        }
        // The window is told of the latest values a few dozen times a second, not per block;
        // the file has them first when it is due.
        if (now - lastPublished >= publishPeriodMs) {
            if (now - lastFlushed >= flushPeriodMs) flushProduct();
            publishProgress();
            lastPublished = now;
            // A transfer that goes on runs wherever the system has room, not on the CPU it
            // was started on beside the scheduler.
            if (!placedFreely) {
                ThreadPlacement::letGo();
                placedFreely = true;
            }
        }
    }
    return true;
}

void SendQuery::flushProduct() {
    if (!out) return;
    out->flush();
    lastFlushed = nowMs();
}

void SendQuery::publishProgress() {
    // An abandoned worker's row holds the scheduler's verdict, and the labels are the next
    // attempt's.
    if (terminate.load()) return;
    if (bytesRead != publishedBytes) {
        publishedBytes = bytesRead;
        setCell(RunlogColumn::Size, QVariant(static_cast<qlonglong>(bytesRead)));
        vantrove.setLabelText(DownloadHost::DLBYTES, QString::number(bytesRead));
    }
    if (rateToShow) {
        rateToShow = false;
        vantrove.setLabelText(DownloadHost::DLBYTERATE, QString::number(rate));
    }
}

void SendQuery::finish() {
    try {
        if (out) {
            try {
                out->close();
            } catch (const IOException&) {}
        }
        if (connection) connection->disconnect();
        if (terminate.load()) return;
        const std::int64_t now = nowMs();
        setCell(RunlogColumn::EndTime, RunlogTime::format(now));
        setCell(RunlogColumn::DlTime, static_cast<double>(now - startTime) / 1000.0);
    } catch (const std::exception& e) {
        std::cerr << "Download failed: " << e.what() << std::endl;
    }
}
