// The stored-list reader's line split, against what it must give for any bytes: one entry per
// line ended by LF, CR or CRLF, each taken whole, a last line without an end marker counted.
#include "app/Vantrove.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QByteArray>

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QStringList entries = Vantrove::splitStoredLines(bytes);

    // The text with every line end made one LF.
    QString text = QString::fromLocal8Bit(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    const qsizetype ends = text.count(u'\n');
    const bool openLast = !text.isEmpty() && !text.endsWith(u'\n');
    FUZZ_CHECK(entries.size() == ends + (openLast ? 1 : 0),
               QStringLiteral("%1 entries for %2 line ends").arg(entries.size()).arg(ends));
    for (const QString& e : entries)
        FUZZ_CHECK(!e.contains(u'\n') && !e.contains(u'\r'), "an entry holds a line end");
    QString joined = entries.join(u'\n');
    if (!entries.isEmpty() && !openLast) joined += u'\n';
    FUZZ_CHECK(joined == text, "the entries are not the lines of the text");
    return 0;
}
