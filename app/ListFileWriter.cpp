#include "app/ListFileWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A name of its own length, whatever the list's: a list named as long as the file system allows
// still saves. Hidden, as the new file is not yet the list.
QByteArray temporaryName() {
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QByteArray name = ".vantrove-";
    quint64 random = QRandomGenerator::global()->generate64();
    for (int i = 0; i < 8; ++i, random /= 36) name += digits[random % 36];
    return name;
}

// Gives `make` fresh names beside target until it takes one; `make` answers 0 or an errno, and
// EEXIST asks for another name. The name taken, or empty with errno telling why.
template <typename Make>
QByteArray freshNameBeside(const QByteArray& target, Make make) {
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = target.left(slash + 1);
    const QByteArray base = target.mid(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray chosen = temporaryName();
        if (chosen == base) continue;
        QByteArray name = folder + chosen;
        const int why = make(name);
        if (why == 0) return name;
        if (why != EEXIST) {
            errno = why;
            return {};
        }
    }
    errno = EEXIST;
    return {};
}

// What open() answers with O_TMPFILE where the kernel or the file system has no unnamed files.
bool noUnnamedFiles(int why) { return why == EOPNOTSUPP || why == EISDIR || why == EINVAL; }

QByteArray procPath(int fd) { return "/proc/self/fd/" + QByteArray::number(fd); }

// Whether an unnamed file can be given a name: through /proc, which needs no privilege.
bool nameable(int fd) {
    struct stat own {};
    struct stat seen {};
    return ::fstat(fd, &own) == 0 && ::stat(procPath(fd).constData(), &seen) == 0 &&
           own.st_dev == seen.st_dev && own.st_ino == seen.st_ino;
}

// Blocks for length bytes from the start of the file, the file's size kept; 0, or an errno.
int setRoomAside(int fd, qint64 length) {
    if (length <= 0) return 0;
    // Past the file-size limit a write fails, and setting room aside does not look at the limit.
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<rlim_t>(length) > limit.rlim_cur)
        return EFBIG;
    while (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length) != 0)
        if (errno != EINTR) return errno;
    return 0;
}

QString notRegular(mode_t mode) {
    if (S_ISFIFO(mode)) return QStringLiteral("Not a regular file: a named pipe");
    if (S_ISSOCK(mode)) return QStringLiteral("Not a regular file: a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("Not a regular file: a device");
    return QStringLiteral("Not a regular file");
}
}  // namespace

ListFileWriter::ListFileWriter(const QString& file) : path(file) {}

ListFileWriter::~ListFileWriter() { abandon(); }

std::optional<QString> ListFileWriter::fail(int errorNumber) {
    return fail(QString::fromStdString(std::generic_category().message(errorNumber)));
}

std::optional<QString> ListFileWriter::fail(const QString& why) {
    if (!failure) failure = why;
    return failure;
}

std::optional<QString> ListFileWriter::open(const std::function<qint64()>& length) {
    if (!hold.held()) return fail(QStringLiteral("The program is ending"));
    QFileInfo info(path);
    // A link stays a link: the file it leads to gets the new bytes.
    for (int depth = 0; depth < 40 && info.isSymLink(); ++depth) info.setFile(info.symLinkTarget());
    target = QFile::encodeName(info.absoluteFilePath());
    struct stat st {};
    const bool exists = ::stat(target.constData(), &st) == 0;
    if (!exists && errno != ENOENT) return fail(errno);
    if (exists && S_ISDIR(st.st_mode)) return fail(EISDIR);
    // Looked at before anything is opened: opening a FIFO waits for a reader, opening a device
    // may act on it, and renaming over either would destroy it.
    if (exists && !S_ISREG(st.st_mode)) return fail(notRegular(st.st_mode));
    // A file the user may not write is not replaced either, though its folder would allow it.
    if (exists && ::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0) return fail(errno);
    fd = createNew(exists ? 0600 : 0666);
    if (fd < 0) {
        const int why = errno;
        // Only a folder that refuses a new file makes a write in place worth its risk: where the
        // disk is full, that write would fail too, with the old list already gone.
        if (exists && (why == EACCES || why == EPERM)) return openInPlace(length);
        return fail(why);
    }
    if (exists && ::fchmod(fd, st.st_mode & 0777) != 0) {
        const int why = errno;
        abandon();
        return fail(why);
    }
    return std::nullopt;
}

int ListFileWriter::createNew(mode_t mode) {
    // Unnamed until it is whole: a save cut short, even by SIGKILL, leaves nothing behind.
    if (unnamedFiles) {
        const QByteArray folder = target.left(target.lastIndexOf('/') + 1);
        const int made = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (made >= 0 && nameable(made)) {
            unnamed = true;
            return made;
        }
        if (made >= 0)
            ::close(made);
        else if (!noUnnamedFiles(errno))
            return -1;
    }
    int made = -1;
    temporary = freshNameBeside(target, [&](const QByteArray& name) {
        made = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
        return made >= 0 ? 0 : errno;
    });
    return made;
}

std::optional<QString> ListFileWriter::openInPlace(const std::function<qint64()>& length) {
    // Not blocking, and looked at again once open, before anything is written: the name may have
    // been swapped for a FIFO since the stat.
    fd = ::open(target.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        abandon();
        return fail(notRegular(st.st_mode));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Room for the whole new list, made sure of before its first byte overwrites the old one: a
    // full disk or the file-size limit would otherwise cut it short with the old list gone. Where
    // the file system cannot set room aside, the list is not risked.
    if (const int why = setRoomAside(fd, length())) {
        abandon();
        return fail("No room could be set aside for the new list: " +
                    QString::fromStdString(std::generic_category().message(why)));
    }
    inPlace = true;
    return std::nullopt;
}

bool ListFileWriter::write(QByteArrayView bytes) {
    if (failure) return false;
    if (fd < 0) {
        fail(EBADF);
        return false;
    }
    buffer.append(bytes);
    return buffer.size() < bufferSize || flushBuffer();
}

bool ListFileWriter::flushBuffer() {
    if (beforeWrite && !buffer.isEmpty()) beforeWrite();
    const char* data = buffer.constData();
    qsizetype left = buffer.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fail(n < 0 ? errno : ENOSPC);
            return false;
        }
        data += n;
        left -= n;
        written += n;
    }
    buffer.resize(0);
    return true;
}

std::optional<QString> ListFileWriter::finish() {
    if (!failure && fd < 0) fail(EBADF);
    // Checked here, before the new file replaces the old one: the last bytes are often all of
    // them, and a full disk or the file-size limit may refuse just these. Some file systems tell
    // of a full disk only when asked to put the file on it.
    if (!failure && flushBuffer() && inPlace && ::ftruncate(fd, written) != 0) fail(errno);
    if (!failure && ::fsync(fd) != 0 && errno != EINVAL) fail(errno);
    // The name is given only now, and taken away again by the rename: it names a file in the
    // folder for as short a time as can be.
    if (!failure && unnamed) {
        temporary = freshNameBeside(target, [&](const QByteArray& name) {
            return ::linkat(AT_FDCWD, procPath(fd).constData(), AT_FDCWD, name.constData(),
                            AT_SYMLINK_FOLLOW) == 0
                       ? 0
                       : errno;
        });
        if (temporary.isEmpty()) fail(errno);
        unnamed = false;
    }
    if (!failure && !temporary.isEmpty()) {
        ::close(fd);
        fd = -1;
        if (::rename(temporary.constData(), target.constData()) == 0)
            temporary.clear();
        else
            fail(errno);
    }
    abandon();
    return failure;
}

void ListFileWriter::abandon() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    unnamed = false;
    inPlace = false;
    if (!temporary.isEmpty()) ::unlink(temporary.constData());
    temporary.clear();
}
