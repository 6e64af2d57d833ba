#include "app/LineReader.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString notRegular = QStringLiteral("Not a regular file");
}  // namespace

LineReader::~LineReader() {
    if (fd >= 0) ::close(fd);
}

void LineReader::fail(int errorNumber) {
    error = QString::fromStdString(std::generic_category().message(errorNumber));
}

bool LineReader::open(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    // Looked at before it is opened: opening a device or a FIFO may block or act on it.
    if (::stat(name.constData(), &st) != 0) {
        fail(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        fail(EISDIR);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = notRegular;
        return false;
    }
    // Not blocking, and looked at again once open: the name may have been swapped for a FIFO
    // since the stat.
    fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        fail(errno);
        return false;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode))
            fail(EISDIR);
        else
            error = notRegular;
        ::close(fd);
        fd = -1;
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return true;
}

qsizetype LineReader::lineEnd(const char* data, qsizetype from, qsizetype to) {
    // The library's own searches, fast on long runs of bytes; in windows, so that a file whose
    // lines end in CR alone is not searched to the end for an LF at every line.
    constexpr qsizetype window = 4096;
    while (from < to) {
        const qsizetype end = std::min(to, from + window);
        const void* lf = std::memchr(data + from, '\n', static_cast<size_t>(end - from));
        const qsizetype stop = lf ? static_cast<const char*>(lf) - data : end;
        const void* cr = std::memchr(data + from, '\r', static_cast<size_t>(stop - from));
        if (cr) return static_cast<const char*>(cr) - data;
        if (lf) return stop;
        from = end;
    }
    return to;
}

void LineReader::take(QByteArray& line, const char* from, qsizetype length) {
    // The caller's array is reused: a line costs no allocation of its own once one as long
    // has been read.
    line.resize(length);
    std::memcpy(line.data(), from, static_cast<size_t>(length));
}

LineReader::Result LineReader::next(QByteArray& line) {
    if (fd < 0) {
        if (error.isEmpty()) fail(EBADF);
        return Error;
    }
    for (;;) {
        const char* data = buffer.data();
        const qsizetype i = lineEnd(data, std::max(pos, scanned), filled);
        if (i < filled) {
            const bool tooLong = longLine || i - pos > maxLine;
            take(line, data + pos, tooLong ? maxLine : i - pos);
            longLine = false;
            pos = i + 1;
            if (data[i] == '\r') {
                if (pos < filled) {
                    if (data[pos] == '\n') ++pos;
                } else {
                    skipLineFeed = true;
                }
            }
            scanned = pos;
            return tooLong ? LongLine : Line;
        }
        if (!longLine && filled - pos > maxLine) longLine = true;
        // Of a long line only its first maxLine bytes stay; what was looked through after
        // them goes.
        if (longLine) filled = pos + maxLine;
        scanned = filled;
        if (atEnd) {
            if (longLine) {
                take(line, data + pos, maxLine);
                longLine = false;
                pos = filled;
                return LongLine;
            }
            if (pos >= filled) return End;
            take(line, data + pos, filled - pos);
            pos = filled;
            return Line;
        }
        if (!fill()) return Error;
    }
}

bool LineReader::fill() {
    if (pos > 0) {
        std::copy(buffer.begin() + pos, buffer.begin() + filled, buffer.begin());
        filled -= pos;
        scanned -= pos;
        pos = 0;
    }
    // At most maxLine bytes are kept here, so the buffer never grows beyond maxLine + chunk;
    // it grows by doubling up to that, so a long line is not copied at every chunk.
    const qsizetype need = filled + chunk;
    if (static_cast<qsizetype>(buffer.size()) < need)
        buffer.resize(static_cast<size_t>(
            std::min(std::max(need, 2 * static_cast<qsizetype>(buffer.size())), maxLine + chunk)));
    ssize_t n;
    do {
        n = ::read(fd, buffer.data() + filled, static_cast<size_t>(chunk));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        fail(errno);
        return false;
    }
    if (n == 0) {
        atEnd = true;
        return true;
    }
    if (skipLineFeed) {
        // The CR ended the data before, so the line before it is gone and this is byte 0.
        if (buffer[static_cast<size_t>(filled)] == '\n') {
            ++pos;
            ++scanned;
        }
        skipLineFeed = false;
    }
    filled += n;
    return true;
}
