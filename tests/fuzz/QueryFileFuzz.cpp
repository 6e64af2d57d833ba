// The whole query-list reader on any file content.
#include "tests/fuzz/QueryFileHarness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    querylist::Harness::get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    querylist::Harness::get().run(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    return 0;
}
