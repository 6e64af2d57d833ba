#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// The lines of a regular file, ended by LF, CR or CRLF; the end of the file ends a last line
// without a terminator. Whatever the file holds, the reader never blocks on it and never holds
// more than one bounded line and one read chunk.
class LineReader {
public:
    // The longest line handed out whole; of a longer one only this many bytes are kept.
    static constexpr qsizetype maxLine = qsizetype{1024} * 1024;
    static constexpr qsizetype chunk = qsizetype{64} * 1024;

    enum Result {
        Line,
        // A line longer than maxLine: its first maxLine bytes; the rest up to its end is skipped.
        LongLine,
        End,
        Error
    };

    LineReader() = default;
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Refuses what is not a regular file (a FIFO, a device, a directory) without waiting on it
    // and without reading from it. False with errorString() set when the file cannot be read.
    bool open(const QString& path);
    Result next(QByteArray& line);
    // Why open() or next() failed.
    QString errorString() const { return error; }
    // The largest buffer the reader has held: never above maxLine + chunk.
    qsizetype largestBuffer() const { return static_cast<qsizetype>(buffer.size()); }

private:
    bool fill();
    void fail(int errorNumber);
    static void take(QByteArray& line, const char* from, qsizetype length);
    // The first LF or CR in data[from, to); `to` when there is none.
    static qsizetype lineEnd(const char* data, qsizetype from, qsizetype to);

    int fd = -1;
    std::vector<char> buffer;
    // Bytes of buffer that hold data.
    qsizetype filled = 0;
    // Start of the line being read.
    qsizetype pos = 0;
    // Bytes before this index hold no line end.
    qsizetype scanned = 0;
    // The line being read is longer than maxLine: buffer keeps its first maxLine bytes only.
    bool longLine = false;
    bool atEnd = false;
    // A CR ended the data read so far: an LF opening the next read belongs to it.
    bool skipLineFeed = false;
    QString error;
};
