#pragma once

#include "toolkit/DeleteOnExit.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// Writes a file so that a failed write leaves what was there. A regular file is replaced by a
// new file made beside it, once all of the new one is written and on the disk; only where the
// folder refuses a new file is an existing file written in place. Symbolic links are followed; a
// target that exists and is no regular file (a FIFO, a socket, a device) is refused unopened.
// While the writer lives, a signal that ends the program waits for it.
class ListFileWriter {
public:
    explicit ListFileWriter(const QString& path);
    // Abandons an unfinished file: the target keeps what it had.
    ~ListFileWriter();
    ListFileWriter(const ListFileWriter&) = delete;
    ListFileWriter& operator=(const ListFileWriter&) = delete;

    // The description of the failure, or nothing.
    std::optional<QString> open();
    // False once a write has failed; finish() then tells why.
    bool write(QByteArrayView bytes);
    // Writes out what is still buffered and puts the file in place; the failure, or nothing.
    std::optional<QString> finish();

private:
    static constexpr qsizetype bufferSize = qsizetype{64} * 1024;

    std::optional<QString> fail(int errorNumber);
    std::optional<QString> fail(const QString& why);
    std::optional<QString> openInPlace();
    bool flushBuffer();
    void abandon();

    // Taken first and dropped last, so that the new file is renamed or removed under it.
    DeleteOnExit::EndingHold hold;
    QString path;
    // The file that gets the bytes in the end, its links followed.
    QByteArray target;
    // The new file beside it; empty while writing in place.
    QByteArray temporary;
    int fd = -1;
    QByteArray buffer;
    std::optional<QString> failure;
};
