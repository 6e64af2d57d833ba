#pragma once

#include "toolkit/DeleteOnExit.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>

#include <sys/types.h>

// Writes a file so that a failed write leaves what was there. A regular file is replaced by a
// new file made beside it, once all of the new one is written and on the disk. That new file has
// no name until then where the file system allows, so that a save cut short leaves nothing
// behind; elsewhere it has a hidden name of fixed length. Only where the folder refuses a new
// file is an existing file written in place, once room for all of the new one is set aside.
// Symbolic links are followed; a target that exists and is no regular file (a FIFO, a socket, a
// device) is refused unopened. While the writer lives, a signal that ends the program waits for
// it, unless a second signal comes.
class ListFileWriter {
public:
    explicit ListFileWriter(const QString& path);
    // Abandons an unfinished file: the target keeps what it had.
    ~ListFileWriter();
    ListFileWriter(const ListFileWriter&) = delete;
    ListFileWriter& operator=(const ListFileWriter&) = delete;

    // The description of the failure, or nothing. length gives the number of bytes that will be
    // written; it is asked for only when the file is written in place, where room for all of them
    // is set aside before the first old byte is overwritten.
    std::optional<QString> open(const std::function<qint64()>& length);
    // False once a write has failed; finish() then tells why.
    bool write(QByteArrayView bytes);
    // Writes out what is still buffered and puts the file in place; the failure, or nothing.
    std::optional<QString> finish();

    // Tests switch it off to try the named new file on a file system that has unnamed ones.
    static inline bool unnamedFiles = true;
    // Called before each write to the disk, where tests stand in a write that hangs (a hung
    // network file system).
    static inline void (*beforeWrite)() = nullptr;

private:
    static constexpr qsizetype bufferSize = qsizetype{64} * 1024;

    std::optional<QString> fail(int errorNumber);
    std::optional<QString> fail(const QString& why);
    // The new file, or -1 with errno telling why.
    int createNew(mode_t mode);
    std::optional<QString> openInPlace(const std::function<qint64()>& length);
    bool flushBuffer();
    void abandon();

    // Taken first and dropped last, so that the new file is renamed or removed under it.
    DeleteOnExit::EndingHold hold;
    QString path;
    // The file that gets the bytes in the end, its links followed.
    QByteArray target;
    // The new file beside it, once it has a name; empty while it has none and while writing in
    // place.
    QByteArray temporary;
    // Whether fd is a new file that has no name yet.
    bool unnamed = false;
    int fd = -1;
    // Whether fd is the target itself, and how much of it has been written.
    bool inPlace = false;
    qint64 written = 0;
    QByteArray buffer;
    std::optional<QString> failure;
};
