// The header test: the input, up to its first line end, is the whole file.
#include "QueryFileHarness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    querylist::Harness::get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QByteArray line(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype end = line.indexOf('\n') >= 0 && (line.indexOf('\r') < 0 || line.indexOf('\n') < line.indexOf('\r'))
                              ? line.indexOf('\n')
                              : line.indexOf('\r');
    if (end >= 0) line.truncate(end);
    querylist::Harness::get().run(line);
    return 0;
}
