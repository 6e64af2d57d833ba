// The query-line codec. The first byte picks the mode: odd, the rest is a line as read; even,
// the rest is three values separated by NUL bytes, built into a line that must split back.
#include "queryline/QueryLine.h"
#include "tests/fuzz/QueryListModel.h"

using namespace querylist;

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    QString line;
    std::optional<Row> built;
    if (data[0] & 1) {
        line = QString::fromLocal8Bit(rest);
    } else {
        QList<QByteArray> values = rest.split('\0');
        while (values.size() < 3) values.append(QByteArray());
        built = Row{QString::fromLocal8Bit(values[0]), QString::fromLocal8Bit(values[1]),
                    QString::fromLocal8Bit(values.mid(2).join('\0'))};
        line = QueryLine::build((*built)[0], (*built)[1], (*built)[2]);
        FUZZ_CHECK(line == piece0 + (*built)[0] + piece1 + (*built)[1] + piece2 + (*built)[2],
                   "the built line is not the values between the pieces: " + line);
    }

    const std::optional<QueryLine::Fields> got = QueryLine::split(line);
    const std::optional<Row> want = split(line);
    FUZZ_CHECK(got.has_value() == want.has_value(), "match differs for: " + line);
    const std::optional<Row> gotRow =
        got ? std::optional<Row>(Row{got->server, got->name, got->type}) : std::nullopt;
    if (got) {
        FUZZ_CHECK(*gotRow == *want, "fields differ for: " + line);
        FUZZ_CHECK(!got->server.isNull() && !got->name.isNull() && !got->type.isNull(),
                   "an empty field is no value: " + line);
        FUZZ_CHECK(piece0 + got->server + piece1 + got->name + piece2 + got->type == line,
                   "the fields do not make the line");
    }
    // Values in which no separator begins come back exactly as they were written.
    if (built && ((*built)[0] + piece1).indexOf(piece1) == (*built)[0].size() &&
        ((*built)[1] + piece2).indexOf(piece2) == (*built)[1].size()) {
        FUZZ_CHECK(gotRow == built, "a written line does not split back: " + line);
    }
    return 0;
}
