// The header test: the input, up to its first line end, is the whole file. The codec's test
// alone and the whole reader are both held against the model.
#include "queryline/QueryLine.h"
#include "tests/fuzz/QueryFileHarness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    querylist::Harness::get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QByteArray line(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype end =
        line.indexOf('\n') >= 0 && (line.indexOf('\r') < 0 || line.indexOf('\n') < line.indexOf('\r'))
            ? line.indexOf('\n')
            : line.indexOf('\r');
    if (end >= 0) line.truncate(end);

    const QString text = querylist::text(line);
    const std::optional<querylist::Message> want = querylist::headerMessage(QString(), text, false);
    const QueryLine::HeaderCheck wantCheck = !want ? QueryLine::HeaderCheck::Accepted
                                             : want->first == "Version Missing Error"
                                                 ? QueryLine::HeaderCheck::Missing
                                                 : QueryLine::HeaderCheck::WrongVersion;
    FUZZ_CHECK(QueryLine::checkHeader(text) == wantCheck, "the header test differs for: " + text);

    querylist::Harness::get().run(line);
    return 0;
}
