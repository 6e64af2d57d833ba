#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

// The download directory of a run, opened when the run starts. Before each product file is
// made, the path must still name that folder; when it names another real folder now (moved
// away and made again, removed and made again), the run goes on in the new one. A symlink at the
// path's last part is never followed, unless the path was one when the run began: a folder
// swapped for a symlink during the run must not send the products elsewhere.
class DownloadDirectory {
public:
    // An open folder and its identity.
    struct Handle {
        explicit Handle(int descriptor);
        ~Handle();
        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;
        const int fd;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
    };

    // Never fails: a directory that cannot be opened fails each product made in it instead,
    // with the reason.
    static std::shared_ptr<const DownloadDirectory> open(const QString& path);
    DownloadDirectory(const DownloadDirectory&) = delete;
    DownloadDirectory& operator=(const DownloadDirectory&) = delete;

    // The path as given, without a trailing separator.
    const QString& path() const { return path_; }
    // The folder that the path names now, for a new product. Throws IOException ("Cannot
    // create a product file in " + path + ": " + why) when it names none, or a symlink that was
    // not there when the run began.
    std::shared_ptr<const Handle> folderNow() const;

private:
    DownloadDirectory(QString path, bool throughLink, std::shared_ptr<const Handle> handle)
        : path_(std::move(path)), followsLink(throughLink), current(std::move(handle)) {}
    const QString path_;
    // The path's last part was a symlink when the run began: it is followed, as then.
    const bool followsLink;
    // Crossing: an abandoned worker and the current one may make files at once. The lock
    // guards only the handle in use, read or replaced; no file-system call is made under it,
    // and each creation keeps the handle it took.
    mutable std::mutex lock;
    // Null while no folder has been opened at the path.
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

    // The file's path, as made: the download directory's path and the name.
    const QString& path() const { return path_; }

    // Where the file is now: still at its path, moved (by its own or its folder's rename) to
    // `path`, removed (no name left), or not to be found (a name the process cannot see).
    struct Whereabouts {
        enum class Kind { AtItsPath, Moved, Removed, Lost };
        Kind kind;
        QString path;  // AtItsPath and Moved
    };
    Whereabouts whereabouts() const;
    // The file's identity, for deleting it later only where it is still the same file.
    std::uint64_t device() const { return device_; }
    std::uint64_t inode() const { return inode_; }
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

    mutable std::mutex lock;
    int fd;
    QString path_;
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
    // Allocated at the first reserve and never filled in advance: a product of a few KiB must
    // not pay for clearing a megabyte.
    std::unique_ptr<char[]> buffer;
    std::size_t capacity;
    // buffer[written, used) is still to be handed to the file. Only the writing thread changes
    // `used`; the exit path reads it under the lock.
    std::size_t written = 0;
    std::atomic<std::size_t> used{0};
};
