#include "engine/ProductFile.h"

#include "engine/IOException.h"
#include "toolkit/DeleteOnExit.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <random>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Workers fail at once on threads of their own: strerror's buffer is not theirs to share.
QString errnoText(int err) {
    char buffer[256];
    return QString::fromLocal8Bit(strerror_r(err, buffer, sizeof buffer));
}

// Large writes: a real disk is slow at 2 KiB per call, and the network fills the buffer in
// place in pieces of up to a receive buffer's worth.
constexpr std::size_t maxBuffer = std::size_t{1024} * 1024;

// A number for a product's name: distinct within the process (a counter through a bijective
// mix), different between processes (the seed); a name taken all the same is tried again.
std::uint64_t nextNumber() {
    static const std::uint64_t seed =
        (static_cast<std::uint64_t>(std::random_device{}()) << 32) ^ static_cast<std::uint64_t>(::getpid());
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t x = seed + 0x9E3779B97F4A7C15ull * ++counter;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return (x ^ (x >> 31)) >> 1;
}

// Product files open right now, for the exit path. Never destroyed: the process may end
// through it while threads still write.
std::mutex& openLock() {
    static auto* m = new std::mutex;
    return *m;
}
std::set<ProductFile*>& openFiles() {
    static auto* files = new std::set<ProductFile*>;
    return *files;
}
}  // namespace

namespace {
IOException cannotCreate(const QString& dir, const QString& why) {
    return IOException(("Cannot create a product file in " + dir + ": " + why).toStdString());
}

// O_PATH: creating files needs write and search rights on the directory, not read rights.
int openFolder(const QByteArray& path, bool follow) {
    return ::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
}

bool sameFile(const struct stat& st, std::uint64_t device, std::uint64_t inode) {
    return static_cast<std::uint64_t>(st.st_dev) == device && static_cast<std::uint64_t>(st.st_ino) == inode;
}
}  // namespace

DownloadDirectory::Handle::Handle(int descriptor) : fd(descriptor) {
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        device = st.st_dev;
        inode = st.st_ino;
    }
}

DownloadDirectory::Handle::~Handle() { ::close(fd); }

std::shared_ptr<const DownloadDirectory> DownloadDirectory::open(const QString& path) {
    QString shown = path;
    while (shown.size() > 1 && shown.endsWith(u'/')) shown.chop(1);
    const QByteArray name = QFile::encodeName(shown);
    // A user's own link to their download folder is theirs: it is followed for the whole run.
    struct stat st {};
    const bool throughLink = ::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode);
    const int fd = openFolder(name, throughLink);
    return std::shared_ptr<const DownloadDirectory>(
        new DownloadDirectory(shown, throughLink, fd < 0 ? nullptr : std::make_shared<const Handle>(fd)));
}

std::shared_ptr<const DownloadDirectory::Handle> DownloadDirectory::folderNow() const {
    std::shared_ptr<const Handle> inUse;
    {
        std::lock_guard guard(lock);
        inUse = current;
    }
    const QByteArray name = QFile::encodeName(path_);
    const auto look = [&](struct stat& st) {
        return (followsLink ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st)) == 0 ? 0
                                                                                                   : errno;
    };
    // Why the path names no folder to make the product in, as it is now; `err` is the errno
    // of the call that failed.
    const auto whyNot = [&](int err) {
        struct stat st {};
        const int lookErr = look(st);
        if (lookErr == ENOENT && inUse)
            return cannotCreate(path_, QStringLiteral("the folder no longer exists"));
        if (lookErr == 0 && S_ISLNK(st.st_mode))
            return cannotCreate(path_, QStringLiteral("the folder has been replaced by a symbolic link"));
        if (lookErr == 0 && !S_ISDIR(st.st_mode)) err = ENOTDIR;
        return cannotCreate(path_, errnoText(lookErr != 0 ? lookErr : err));
    };

    struct stat st {};
    const int lookErr = look(st);
    if (lookErr != 0 || !S_ISDIR(st.st_mode)) throw whyNot(lookErr != 0 ? lookErr : ENOTDIR);
    if (inUse && sameFile(st, inUse->device, inUse->inode)) return inUse;

    // Another folder has the path now: the run goes on in it. Opened without following a link
    // at the last part, so that one swapped in since the look above is refused too.
    const int fd = openFolder(name, followsLink);
    if (fd < 0) throw whyNot(errno);
    auto opened = std::make_shared<const Handle>(fd);
    // The handle it replaces is closed, if no creation holds it still, outside the lock.
    std::shared_ptr<const Handle> replaced = opened;
    {
        std::lock_guard guard(lock);
        current.swap(replaced);
    }
    return opened;
}

std::unique_ptr<ProductFile> ProductFile::create(const DownloadDirectory& dir, const QString& prefix,
                                                 const QString& suffix, std::int64_t expectedSize) {
    std::shared_ptr<const DownloadDirectory::Handle> folder = dir.folderNow();
    bool lookedAgain = false;
    for (int tries = 0; tries < 100; ++tries) {
        const QString name = prefix + QString::number(nextNumber()) + suffix;
        // Exclusive, and never through a symlink planted at the name.
        const int fd = ::openat(folder->fd, QFile::encodeName(name).constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            const QString separator = dir.path().endsWith(u'/') ? QString() : QStringLiteral("/");
            const std::size_t capacity =
                expectedSize < 0
                    ? maxBuffer
                    : std::clamp<std::size_t>(static_cast<std::size_t>(expectedSize), 1, maxBuffer);
            return std::unique_ptr<ProductFile>(new ProductFile(fd, dir.path() + separator + name, capacity));
        }
        const int err = errno;
        if (err == ENOENT && !lookedAgain) {
            // Removed since it was looked at; the path may name a folder again.
            lookedAgain = true;
            std::shared_ptr<const DownloadDirectory::Handle> again = dir.folderNow();
            if (again != folder) {
                folder = std::move(again);
                continue;
            }
        }
        if (err != EEXIST) throw cannotCreate(dir.path(), errnoText(err));
    }
    throw cannotCreate(dir.path(), QStringLiteral("no free name"));
}

ProductFile::ProductFile(int descriptor, QString path, std::size_t bufferSize)
    : fd(descriptor), path_(std::move(path)), capacity(bufferSize) {
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        device_ = st.st_dev;
        inode_ = st.st_ino;
    }
    // However the process ends, the products being written hold what was received.
    static const bool hooked = (DeleteOnExit::addExitHook(&ProductFile::flushAllOpen), true);
    (void)hooked;
    std::lock_guard guard(openLock());
    openFiles().insert(this);
}

ProductFile::~ProductFile() {
    {
        std::lock_guard guard(openLock());
        openFiles().erase(this);
    }
    if (fd >= 0) ::close(fd);
}

ProductFile::Whereabouts ProductFile::whereabouts() const {
    std::lock_guard guard(lock);
    struct stat st {};
    if (::lstat(QFile::encodeName(path_).constData(), &st) == 0 && sameFile(st, device_, inode_))
        return {Whereabouts::Kind::AtItsPath, path_};
    // Closed, it can only be looked for by its name.
    if (fd < 0) return {Whereabouts::Kind::Lost, {}};
    if (::fstat(fd, &st) == 0 && st.st_nlink == 0) return {Whereabouts::Kind::Removed, {}};
    // The system keeps the name of an open file as renames change it; believed only when that
    // name really holds this file.
    char target[PATH_MAX];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof target) {
        const QByteArray now(target, static_cast<qsizetype>(n));
        if (::lstat(now.constData(), &st) == 0 && sameFile(st, device_, inode_))
            return {Whereabouts::Kind::Moved, QFile::decodeName(now)};
    }
    return {Whereabouts::Kind::Lost, {}};
}

std::pair<char*, std::int64_t> ProductFile::reserve(std::int64_t min) {
    std::lock_guard guard(lock);
    const auto need = static_cast<std::size_t>(min);
    if (!buffer || capacity - used.load() < need) {
        flushLocked();
        written = 0;
        used.store(0);
        if (!buffer || capacity < need) {
            capacity = std::max(capacity, need);
            buffer.reset(new char[capacity]);
        }
    }
    const std::size_t at = used.load();
    return {buffer.get() + at, static_cast<std::int64_t>(capacity - at)};
}

void ProductFile::commit(std::int64_t n) {
    used.store(used.load(std::memory_order_relaxed) + static_cast<std::size_t>(n), std::memory_order_release);
}

void ProductFile::flush() {
    std::lock_guard guard(lock);
    flushLocked();
}

void ProductFile::flushLocked() {
    const std::size_t end = used.load(std::memory_order_acquire);
    while (written < end) {
        const ssize_t n = ::write(fd, buffer.get() + written, end - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            // What was written stays written; the rest is lost with the failure.
            written = end;
            throw IOException(("Cannot write " + path_ + ": " + errnoText(err)).toStdString());
        }
        written += static_cast<std::size_t>(n);
    }
}

void ProductFile::close() {
    std::lock_guard guard(lock);
    if (fd < 0) return;
    struct Closer {
        int& fd;
        ~Closer() {
            ::close(fd);
            fd = -1;
        }
    } closer{fd};
    flushLocked();
}

void ProductFile::flushAllOpen() noexcept {
    std::lock_guard guard(openLock());
    for (ProductFile* file : openFiles()) {
        std::lock_guard fileGuard(file->lock);
        if (file->fd < 0) continue;
        try {
            file->flushLocked();
        } catch (...) {
            // A full disk at exit: what fits stays, nothing more can be done.
        }
    }
}
