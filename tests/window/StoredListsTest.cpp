/*
 * Tests how the two stored lists of product servers and return types are read from
 * `Vantrove::storedListRoot`, and the built-in defaults used when a list cannot be read. ListRoot
 * redirects that root to the test's temporary folder for its lifetime, and `count` tallies lines
 * of captured stderr.
 */
#include "tests/window/WindowFixture.h"

#include <QComboBox>

namespace {
// Points the stored lists at a folder of the test's own while it lives.
struct ListRoot {
    // Names are joined straight onto the root, hence the trailing slash.
    explicit ListRoot(const QString& dir) { Vantrove::storedListRoot = dir + '/'; }
    // Restores the resource root that holds the shipped lists.
    ~ListRoot() { Vantrove::storedListRoot = QStringLiteral(":/"); }
};

int count(const std::string& text, const std::string& line) {
    int n = 0;
    // Searching again from one past each hit counts overlapping matches: "aa" in "aaa" counts 2.
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}
}  // namespace

TEST_F(WindowTest, ShippedListsValidateAsStored) {
    start();
    // Matching gives the entry's index and is exact: a different case, a trailing space or an
    // empty string gives -1.
    EXPECT_EQ(vantrove->validateReturnType("RAW"), 5);
    EXPECT_EQ(vantrove->validateReturnType("QEB_ZIP"), 0);
    EXPECT_EQ(vantrove->validateReturnType("raw"), -1);
    EXPECT_EQ(vantrove->validateReturnType("RAW "), -1);
    EXPECT_EQ(vantrove->validateReturnType(QString()), -1);
    EXPECT_EQ(vantrove->validateProductServer("QEB.Pellam.Product"), 6);
    // The shipped server list holds bare names; the prefixed form found in the defaults is not in
    // it.
    EXPECT_EQ(vantrove->validateProductServer("urn:tov:rmi:QEB.Ostrel.Product"), -1);
    EXPECT_EQ(vantrove->validateProductServer(QString()), -1);
    EXPECT_EQ(vantrove->validateProductServer(""), -1);
    // The shipped resources end every line with CR LF and are read whole.
    EXPECT_EQ(Vantrove::getProperties("ReturnType.properties"), Vantrove::defaultReturnTypes);
}

TEST(StoredLists, LineEndsAndEmptyLines) {
    QTemporaryDir dir;
    ListRoot root(dir.path());
    struct Case {
        QByteArray bytes;
        QStringList lines;
    } cases[] = {
        {"A\r\nB\r\n", {"A", "B"}},
        {"A\nB\n", {"A", "B"}},
        {"A\rB\r", {"A", "B"}},
        {"A\r\nB", {"A", "B"}},
        {"A\n\n B \n", {"A", "", " B "}},
        {"A\nA\n", {"A", "A"}},
        {"", {}},
        {"\r\n", {""}},
    };
    // Each case rewrites the file from empty. CR LF, LF and a lone CR each end a line, and a last
    // line without an ending still counts. Empty lines, spaces and duplicates are kept, an empty
    // file gives no lines, and a lone CR LF gives one empty line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        QFile f(dir.filePath("L.properties"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        f.close();
        const auto got = Vantrove::getProperties("L.properties");
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.lines);
    }
}

TEST_F(WindowTest, UnreadableListsFallBackToTheBuiltInOnesWithOneLineEach) {
    // The root is an empty folder, so neither list file exists.
    ListRoot root(dir.path());
    testing::internal::CaptureStderr();
    start();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(err, "Error reading properties ProductServer.properties, using defaults.\n"), 1) << err;
    EXPECT_EQ(count(err, "Error reading properties ReturnType.properties, using defaults.\n"), 1) << err;
    // No other read error is reported besides the two lines above.
    EXPECT_EQ(count(err, "Error reading properties"), 2) << err;
    EXPECT_EQ(vantrove->getValidProductServers(), Vantrove::defaultProductServers);
    EXPECT_EQ(vantrove->getValidReturnTypes(), Vantrove::defaultReturnTypes);
    EXPECT_EQ(qobject_cast<QComboBox*>(vantrove->getComponent("ServerComboBox"))->itemText(0),
              "urn:tov:rmi:QEB.Ostrel.Product");
    EXPECT_EQ(vantrove->validateProductServer("urn:tov:rmi:QEB.Ostrel.Product"), 0);
    EXPECT_EQ(vantrove->validateProductServer("QEB.Ostrel.Product"), -1);
}

TEST_F(WindowTest, AListWithNoLinesGivesAnEmptyDropDownAndOneWithAnEmptyLineAcceptsEmptyText) {
    ListRoot root(dir.path());
    writeFile("ProductServer.properties", "");
    // The file holds two lines, "RAW" and an empty one, so empty text is valid at index 1 and the
    // drop-down gets two items.
    writeFile("ReturnType.properties", "RAW\r\n\r\n");
    testing::internal::CaptureStderr();
    start();
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("Error reading properties"), std::string::npos);
    EXPECT_EQ(qobject_cast<QComboBox*>(vantrove->getComponent("ServerComboBox"))->count(), 0);
    EXPECT_EQ(vantrove->validateProductServer("QEB.Ostrel.Product"), -1);
    EXPECT_EQ(vantrove->validateReturnType(""), 1);
    EXPECT_EQ(qobject_cast<QComboBox*>(vantrove->getComponent("rtComboBox"))->count(), 2);
}
