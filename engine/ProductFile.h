#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

// The download directory of a run, opened once when the run starts: every product of the run
// is created in that directory, even if its path is made to name another one meanwhile. Only
// when that directory has been removed is the path opened again, as at the start.
//
// Threads: an abandoned worker and the current one may create files in it at once; the handle
// in use is guarded by the directory's own lock, and each creation keeps the one it took open.
class DownloadDirectory {
public:
    // An open directory, or the reason it could not be opened.
    struct Handle {
        Handle(int descriptor, int openError, bool afterRemoval)
            : fd(descriptor), error(openError), reopened(afterRemoval) {}
        ~Handle();
        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;
        const int fd;         // -1 when it could not be opened
        const int error;      // errno of the failure, else 0
        const bool reopened;  // opened again after the run's directory was removed
    };

    // Never fails: a directory that cannot be opened fails each product made in it instead,
    // with the reason it could not be opened.
    static std::shared_ptr<const DownloadDirectory> open(const QString& path);
    DownloadDirectory(const DownloadDirectory&) = delete;
    DownloadDirectory& operator=(const DownloadDirectory&) = delete;

    // The path as given, without a trailing separator.
    const QString& path() const { return path_; }
    std::shared_ptr<const Handle> handle() const;
    // When `stale`, the handle in use, names a directory that has been removed (or is the failed
    // opening again of one), the path opened again (the same one for every caller); otherwise
    // nothing.
    std::shared_ptr<const Handle> reopenIfRemoved(const std::shared_ptr<const Handle>& stale) const;

private:
    DownloadDirectory(QString path, std::shared_ptr<const Handle> handle)
        : path_(std::move(path)), current(std::move(handle)) {}
    static std::shared_ptr<const Handle> openPath(const QString& path, bool afterRemoval);
    const QString path_;
    mutable std::mutex lock;
    mutable std::shared_ptr<const Handle> current;
};

// A new product file, created exclusively and never through a symlink at its name, written
// through a buffer.
//
// Threads: the worker writes; the process's exit path may flush every open product file from
// another thread at any time (flushAllOpen), so the buffer is guarded by the file's own lock.
class ProductFile {
public:
    // "prefix" + a number + "suffix" in the directory; throws IOException when it cannot.
    // expectedSize, when known, keeps the buffer of a small product small.
    static std::unique_ptr<ProductFile> create(const DownloadDirectory& dir, const QString& prefix,
                                               const QString& suffix, std::int64_t expectedSize = -1);
    ~ProductFile();
    ProductFile(const ProductFile&) = delete;
    ProductFile& operator=(const ProductFile&) = delete;

    // The file's absolute path.
    const QString& path() const { return path_; }
    // Room for at least `min` bytes at the end of the buffer, written into in place and then
    // appended with commit(); writes the buffer out first when it has less room. The room stays
    // valid across flush(), so the network can fill it while the file catches up.
    // Throws IOException.
    std::pair<char*, std::int64_t> reserve(std::int64_t min);
    // Appends the next n bytes of the room that reserve() gave. Takes no lock: only the writing
    // thread calls it, and the exit path sees the bytes it appended once it returns.
    void commit(std::int64_t n);
    // Hands every buffered byte to the file. Throws IOException.
    void flush();
    // Flushes, then closes. Throws IOException for a failed flush; the file is closed anyway.
    void close();

    // The exit path: every open product file holds what was written to it. Never throws.
    static void flushAllOpen() noexcept;

private:
    ProductFile(int fd, QString path, std::size_t capacity);
    void flushLocked();

    std::mutex lock;
    int fd;
    QString path_;
    // Allocated at the first reserve and never filled in advance: a product of a few KiB must
    // not pay for clearing a megabyte.
    std::unique_ptr<char[]> buffer;
    std::size_t capacity;
    // buffer[written, used) is still to be handed to the file. Only the writing thread changes
    // `used`; the exit path reads it under the lock.
    std::size_t written = 0;
    std::atomic<std::size_t> used{0};
};
