// The query-line codec on its own: no QApplication, no window, no file.
#include "queryline/QueryLine.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <tuple>
#include <vector>

using QueryLine::Fields;
using QueryLine::HeaderCheck;

// Lets googletest print QStrings as quoted text in failure messages instead of as raw bytes.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace QueryLine {
// Defined inside QueryLine, next to Fields, so googletest finds it by argument-dependent lookup.
void PrintTo(const Fields& f, std::ostream* os) {
    *os << '{' << f.server.toStdString() << " | " << f.name.toStdString() << " | " << f.type.toStdString()
        << '}';
}
}  // namespace QueryLine

// Pins the format texts; the header is the prefix followed by the version.
TEST(QueryLine, TextsOfTheFormat) {
    EXPECT_EQ(QueryLine::header, "Vantrove Query List v1.2");
    EXPECT_EQ(QueryLine::headerPrefix, "Vantrove Query List ");
    EXPECT_EQ(QueryLine::DATA_VERSION, "v1.2");
    EXPECT_EQ(QueryLine::pattern, "object={0}&keywordQuery=OFSN+%3D+{1}+AND+RT+%3D+{2}");
}

// build escapes nothing: blanks, tabs, %20, +, = and & go in unchanged, and empty values leave the
// pieces back to back.
TEST(QueryLine, BuildPutsTheValuesBetweenThePiecesAsTheyStand) {
    EXPECT_EQ(QueryLine::build(u"QEB.Kedrin.Product", u"/a/one.img", u"QEB_ZIP"),
              "object=QEB.Kedrin.Product&keywordQuery=OFSN+%3D+/a/one.img+AND+RT+%3D+QEB_ZIP");
    EXPECT_EQ(QueryLine::build(u"", u"", u""), "object=&keywordQuery=OFSN+%3D++AND+RT+%3D+");
    EXPECT_EQ(QueryLine::build(u"a b", u"c%20d+e=f&g", u" h\t"),
              "object=a b&keywordQuery=OFSN+%3D+c%20d+e=f&g+AND+RT+%3D+ h\t");
}

// Table-driven: each case gives a line and either the three fields or nullopt when the line must
// not match.
TEST(QueryLine, SplitCases) {
    struct Case {
        const char* name;
        QString line;
        std::optional<Fields> fields;
    };
    const std::vector<Case> cases{
        {"plain", "object=S&keywordQuery=OFSN+%3D+/a/b.img+AND+RT+%3D+QEB_ZIP",
         Fields{"S", "/a/b.img", "QEB_ZIP"}},
        {"every field empty", "object=&keywordQuery=OFSN+%3D++AND+RT+%3D+", Fields{"", "", ""}},
        {"nothing but the start", "object=", std::nullopt},
        {"empty line", "", std::nullopt},
        {"blank before object=", " object=S&keywordQuery=OFSN+%3D+f+AND+RT+%3D+RAW", std::nullopt},
        {"object= in the wrong case", "Object=S&keywordQuery=OFSN+%3D+f+AND+RT+%3D+RAW", std::nullopt},
        {"no name piece", "object=S+AND+RT+%3D+RAW", std::nullopt},
        {"name piece in the wrong case", "object=S&keywordquery=OFSN+%3D+f+AND+RT+%3D+RAW", std::nullopt},
        {"no type piece", "object=S&keywordQuery=OFSN+%3D+f", std::nullopt},
        {"type piece before the name piece", "object=S+AND+RT+%3D+RAW&keywordQuery=OFSN+%3D+f", std::nullopt},
        // The type piece is looked for only after the name piece: they share no character.
        {"pieces do not overlap", "object=S&keywordQuery=OFSN+%3D+AND+RT+%3D+RAW", std::nullopt},
        {"name piece twice: the server ends at the first",
         "object=S&keywordQuery=OFSN+%3D+x&keywordQuery=OFSN+%3D+y+AND+RT+%3D+RAW",
         Fields{"S", "x&keywordQuery=OFSN+%3D+y", "RAW"}},
        {"type piece inside the name: cut at its first occurrence",
         "object=S&keywordQuery=OFSN+%3D+/a+AND+RT+%3D+RAW+AND+RT+%3D+RAW",
         Fields{"S", "/a", "RAW+AND+RT+%3D+RAW"}},
        {"the rest of the line is the type, blanks included",
         "object=S&keywordQuery=OFSN+%3D+f+AND+RT+%3D+RAW &x=1\t", Fields{"S", "f", "RAW &x=1\t"}},
        {"nothing is decoded or trimmed", "object= a%20b &keywordQuery=OFSN+%3D+ c+d +AND+RT+%3D+%41",
         Fields{" a%20b ", " c+d ", "%41"}},
        {"a line end is text like any other", "object=S\r&keywordQuery=OFSN+%3D+\nf+AND+RT+%3D+RAW\r\n",
         Fields{"S\r", "\nf", "RAW\r\n"}},
    };
    for (const Case& c : cases) {
        // Labels every failure inside this iteration with the case name.
        SCOPED_TRACE(c.name);
        const std::optional<Fields> got = QueryLine::split(c.line);
        EXPECT_EQ(got, c.fields);
        // The views and the texts agree.
        const auto views = QueryLine::splitInPlace(c.line);
        // An ASSERT failure ends the whole test, because the views would be dereferenced below
        // without a value.
        ASSERT_EQ(views.has_value(), got.has_value());
        if (!got) continue;
        EXPECT_EQ(views->server.toString(), got->server);
        EXPECT_EQ(views->name.toString(), got->name);
        EXPECT_EQ(views->type.toString(), got->type);
        // An empty field is empty text, never no value.
        EXPECT_FALSE(got->server.isNull() || got->name.isNull() || got->type.isNull());
    }
}

// Round trips: these values keep the name piece out of the server and the type piece out of the
// name. The type may hold anything, even "RAW+AND+RT+%3D+RAW", because split takes the rest of the
// line as the type.
TEST(QueryLine, BuiltLinesSplitBack) {
    const std::vector<Fields> values{
        {"QEB.Ostrel.Product", "/ostrel/orbit_0412/frame_0001.img", "QEB_ZIP"},
        {"", "", ""},
        {"a=b&c", "d e%3Df", "+AND+"},
        {QString::fromUtf8("\xC3\xA9"), QString(QChar(0xFEFF)), "RAW+AND+RT+%3D+RAW"},
    };
    // For the empty triple, build gives "object=&keywordQuery=OFSN+%3D++AND+RT+%3D+", which splits
    // back into three empty fields.
    for (const Fields& f : values) EXPECT_EQ(QueryLine::split(QueryLine::build(f.server, f.name, f.type)), f);
}

// fieldText turns a null view into empty but non-null text, so a caller never gets a null QString
// for an empty field.
TEST(QueryLine, FieldTextIsNeverNoValue) {
    EXPECT_FALSE(QueryLine::fieldText(QStringView()).isNull());
    EXPECT_TRUE(QueryLine::fieldText(QStringView()).isEmpty());
    EXPECT_EQ(QueryLine::fieldText(u"abc"), "abc");
}

// Judging by these cases, checkHeader first strips characters up to U+0020 from both ends. The
// result must then start with the prefix, or the check gives Missing. It must also end with the
// version, or the check gives WrongVersion. "Vantrove Query List v1.2.1" has the prefix but ends
// in ".1", so it gives WrongVersion. A leading byte-order mark U+FEFF is not stripped and hides
// the prefix, so it gives Missing.
TEST(QueryLine, HeaderCases) {
    const std::vector<std::tuple<const char*, QString, HeaderCheck>> cases{
        {"exact", "Vantrove Query List v1.2", HeaderCheck::Accepted},
        {"blanks, tabs and control characters around it", " \t\x01Vantrove Query List v1.2 \t\r\x1F",
         HeaderCheck::Accepted},
        {"any text between prefix and version", "Vantrove Query List beta v1.2", HeaderCheck::Accepted},
        {"version with more after it", "Vantrove Query List v1.2.1", HeaderCheck::WrongVersion},
        {"another version", "Vantrove Query List v1.3", HeaderCheck::WrongVersion},
        {"no version", "Vantrove Query List x", HeaderCheck::WrongVersion},
        // U+00A0 is above U+0020: it stays, and the line no longer ends with the version.
        {"no-break space after it", QStringLiteral("Vantrove Query List v1.2") + QChar(0xA0),
         HeaderCheck::WrongVersion},
        {"byte-order mark before it", QString(QChar(0xFEFF)) + "Vantrove Query List v1.2",
         HeaderCheck::Missing},
        // Trimmed, the prefix loses the blank it ends with.
        {"the prefix alone", "Vantrove Query List ", HeaderCheck::Missing},
        {"no blank before the version", "Vantrove Query Listv1.2", HeaderCheck::Missing},
        {"wrong case", "vantrove query list v1.2", HeaderCheck::Missing},
        {"empty", "", HeaderCheck::Missing},
        {"a query line", "object=S&keywordQuery=OFSN+%3D+f+AND+RT+%3D+RAW", HeaderCheck::Missing},
    };
    // The case name is streamed into the failure message, so a failing row can be found in the
    // table.
    for (const auto& [name, line, check] : cases) EXPECT_EQ(QueryLine::checkHeader(line), check) << name;
}
