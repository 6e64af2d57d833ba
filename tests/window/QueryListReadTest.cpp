#include "OpenFileAction.h"
#include "TestMain.h"
#include "WindowFixture.h"

#include <QTableView>

namespace {
const QByteArray header = "Vantrove Query List v1.2";
const QByteArray good1 = "object=QEB.Kedrin.Product&keywordQuery=OFSN+%3D+/a/one.img+AND+RT+%3D+QEB_ZIP";
const QByteArray good2 = "object=QEB.Ostrel.Product&keywordQuery=OFSN+%3D+/b/two.lbl+AND+RT+%3D+RAW";
const QByteArray badServer = "object=QEB.Nowhere.Product&keywordQuery=OFSN+%3D+/c+AND+RT+%3D+RAW";
const QByteArray badBoth = "object=urn:tov:rmi:QEB.Ostrel.Product&keywordQuery=OFSN+%3D+/d+AND+RT+%3D+raw";
const QString formatTail =
    "\nFormat is: object=<prodServer>&keywordQuery=OFSN+%3D+<prodFile>+AND+RT+%3D+<returnType>";
const QString shouldBe = "\nShould be: Vantrove Query List v1.2";

QStringList r1(int n = 1) { return row(n, "QEB.Kedrin.Product", "/a/one.img", "QEB_ZIP"); }
QStringList r2(int n = 2) { return row(n, "QEB.Ostrel.Product", "/b/two.lbl", "RAW"); }

using Messages = QList<std::pair<QString, QString>>;

struct Case {
    const char* name;
    QByteArray bytes;
    QList<QStringList> rows;
    // %1 stands for the file's path.
    Messages messages;
};

std::vector<Case> cases() {
    return {
        {"empty file", "", {}, {}},
        {"header only", header + "\n", {}, {}},
        {"header only, no line end", header, {}, {}},
        {"CRLF", header + "\r\n" + good1 + "\r\n" + good2 + "\r\n", {r1(), r2()}, {}},
        {"LF", header + "\n" + good1 + "\n" + good2 + "\n", {r1(), r2()}, {}},
        {"CR", header + "\r" + good1 + "\r" + good2 + "\r", {r1(), r2()}, {}},
        {"mixed ends, last line unterminated", header + "\r\n" + good1 + "\r" + good2, {r1(), r2()}, {}},
        {"header with blanks and tabs", " \t" + header + " \t\r\n" + good1 + "\n", {r1()}, {}},
        {"header with text between prefix and version", "Vantrove Query List beta v1.2\n" + good1, {r1()}, {}},
        {"wrong version", header + ".1  \n" + good1 + "\n",
         {},
         {{"Version Error", "File: %1\nVersion line: Vantrove Query List v1.2.1  " + shouldBe}}},
        {"byte-order mark", "\xEF\xBB\xBF" + header + "\n" + good1 + "\n",
         {},
         {{"Version Missing Error", "File: %1\nVersion missing in first line." + shouldBe}}},
        {"first line is a query", good1 + "\n" + good2 + "\n",
         {},
         {{"Version Missing Error", "File: %1\nVersion missing in first line." + shouldBe}}},
        {"empty first line", "\n" + header + "\n" + good1,
         {},
         {{"Version Missing Error", "File: %1\nVersion missing in first line." + shouldBe}}},
        {"prefix in the wrong case", "vantrove query list v1.2\n" + good1,
         {},
         {{"Version Missing Error", "File: %1\nVersion missing in first line." + shouldBe}}},
        {"empty lines after the header", header + "\n" + good1 + "\n\n" + good2 + "\n\n",
         {r1(), r2()},
         {{"Format Error", "Format error in line: 3\n" + formatTail},
          {"Format Error", "Format error in line: 5\n" + formatTail}}},
        {"space before object=", header + "\n " + good1 + "\n" + good2,
         {r2(1)},
         {{"Format Error", "Format error in line: 2\n " + QString(good1) + formatTail}}},
        {"missing the return type piece", header + "\nobject=QEB.Kedrin.Product&keywordQuery=OFSN+%3D+/a\n" + good2,
         {r2(1)},
         {{"Format Error",
           "Format error in line: 2\nobject=QEB.Kedrin.Product&keywordQuery=OFSN+%3D+/a" + formatTail}}},
        {"bad server between good lines", header + "\n" + good1 + "\n" + badServer + "\n" + good2 + "\n",
         {r1(1), r2(2)},
         {{"Server Error", "Error in line: 3\n" + QString(badServer) + "\nInvalid Product Server"}}},
        {"bad server and bad return type", header + "\n" + badBoth + "\n",
         {},
         {{"Server Error", "Error in line: 2\n" + QString(badBoth) + "\nInvalid Product Server"},
          {"Return Type Error", "Error in line: 2\n" + QString(badBoth) + "\nInvalid Return Type"}}},
        {"space after the return type", header + "\n" + good1 + " \n",
         {},
         {{"Return Type Error", "Error in line: 2\n" + QString(good1) + " \nInvalid Return Type"}}},
        {"text after the return type", header + "\n" + good2 + "&x=1\n",
         {},
         {{"Return Type Error", "Error in line: 2\n" + QString(good2) + "&x=1\nInvalid Return Type"}}},
        {"return-type piece inside the name: cut at its first occurrence",
         header + "\nobject=QEB.Kedrin.Product&keywordQuery=OFSN+%3D+/a+AND+RT+%3D+RAW+AND+RT+%3D+RAW\n",
         {},
         {{"Return Type Error",
           "Error in line: 2\nobject=QEB.Kedrin.Product&keywordQuery=OFSN+%3D+/a+AND+RT+%3D+RAW+AND+RT+%3D+RAW"
           "\nInvalid Return Type"}}},
        {"empty file name loads", header + "\nobject=QEB.Tavik.Product&keywordQuery=OFSN+%3D++AND+RT+%3D+QEB_JPEG\n",
         {row(1, "QEB.Tavik.Product", "", "QEB_JPEG")},
         {}},
        {"empty server refused", header + "\nobject=&keywordQuery=OFSN+%3D+/x+AND+RT+%3D+RAW\n",
         {},
         {{"Server Error", "Error in line: 2\nobject=&keywordQuery=OFSN+%3D+/x+AND+RT+%3D+RAW\nInvalid Product Server"}}},
    };
}
}  // namespace

TEST_F(WindowTest, ReaderCases) {
    start();
    OpenFileAction reader(vantrove);
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // A list from an earlier load must go, whatever this file holds.
        vantrove->getQModel()->addQueryRow("x", "y", "z");
        const QString path = writeFile("case.ql", c.bytes);
        dialogs.clear();
        reader.readFile(path);
        EXPECT_EQ(rows(), c.rows);
        Messages expected;
        for (const auto& [title, message] : c.messages) expected.append({title, QString(message).replace("%1", path)});
        EXPECT_EQ(dialogs.messages(), expected);
        for (const ScriptedDialogs::Call& call : dialogs.calls()) {
            EXPECT_EQ(call.parent, Vantrove::frame);
            EXPECT_EQ(call.icon, Dialogs::Icon::Error);
        }
    }
}

TEST_F(WindowTest, EachMessageIsShownBeforeTheNextLineIsRead) {
    start();
    QList<int> rowsWhenShown;
    dialogs.onShow([&](const ScriptedDialogs::Call&) { rowsWhenShown << vantrove->getQModel()->getRowCount(); });
    const QString path = writeFile("l.ql", header + "\n" + good1 + "\n" + badServer + "\n" + good2 + "\n" + badBoth);
    OpenFileAction(vantrove).readFile(path);
    EXPECT_EQ(rowsWhenShown, QList<int>({1, 2, 2}));
    EXPECT_EQ(rows(), QList<QStringList>({r1(1), r2(2)}));
}

TEST_F(WindowTest, AfterALoadWithRowsTheCommandsThatNeedRowsAreOn) {
    start();
    const QStringList needRows{Vantrove::NEW, Vantrove::SAVE, Vantrove::START_DOWNLOAD, Vantrove::DELETE_ROW};
    OpenFileAction reader(vantrove);
    vantrove->enableActions(needRows, false);
    reader.readFile(writeFile("h.ql", header + "\n"));
    for (const QString& name : needRows) EXPECT_FALSE(vantrove->getAction(name)->isEnabled()) << name.toStdString();
    reader.readFile(writeFile("g.ql", header + "\n" + good1));
    for (const QString& name : needRows) EXPECT_TRUE(vantrove->getAction(name)->isEnabled()) << name.toStdString();
}

TEST_F(WindowTest, UnreadableFileClearsTablesThenSaysReadError) {
    start();
    OpenFileAction reader(vantrove);
    const QString missing = dir.filePath("nope.ql");
    for (const QString& path : {missing, dir.path()}) {
        SCOPED_TRACE(path.toStdString());
        vantrove->getQModel()->addQueryRow("x", "y", "z");
        vantrove->getRModel()->addRunlogRow(1, "s", "p", {}, "Connecting", "t", {}, {}, {});
        Vantrove::totalProducts = 3;
        vantrove->setLabelText(Vantrove::DLSTATUS, "Complete");
        int rowsWhenShown = -1;
        dialogs.onShow([&](const ScriptedDialogs::Call&) {
            rowsWhenShown = vantrove->getQModel()->getRowCount() + vantrove->getRModel()->getRowCount();
        });
        dialogs.clear();
        reader.readFile(path);
        ASSERT_EQ(dialogs.messages().size(), 1);
        EXPECT_EQ(dialogs.messages()[0].first, "Read Error");
        const QString text = dialogs.messages()[0].second;
        EXPECT_TRUE(text.startsWith("Error reading file: " + path + "\nError: ")) << text.toStdString();
        EXPECT_GT(text.size(), ("Error reading file: " + path + "\nError: ").size());
        EXPECT_EQ(rowsWhenShown, 0);
        EXPECT_EQ(Vantrove::totalProducts.load(), 0);
        EXPECT_EQ(vantrove->getLabelText(Vantrove::DLSTATUS), "");
    }
}

TEST_F(WindowTest, OpenFileCommandShowsTheChooserOverTheTabsAndKeepsItsFolder) {
    start();
    auto* tabs = vantrove->getTabbedPane();
    OpenFileAction open(vantrove);
    const QString path = writeFile("c.ql", header + "\n" + good1 + "\n");
    tabs->setCurrentIndex(2);
    dialogs.answerCancel(dir.path());
    open.trigger();
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(rows().size(), 0);
    dialogs.answerFile(path);
    open.trigger();
    EXPECT_EQ(rows(), QList<QStringList>({r1()}));
    const auto& calls = dialogs.calls();
    ASSERT_EQ(calls.size(), 2);
    for (const auto& call : calls) {
        EXPECT_EQ(call.kind, ScriptedDialogs::Kind::Open);
        EXPECT_EQ(call.parent, tabs);
        EXPECT_EQ(call.chooserTitle, "");
        EXPECT_EQ(call.chooserMode, FileChooser::Mode::FilesOnly);
    }
    EXPECT_EQ(calls[1].chooserDirectory, QDir::cleanPath(dir.path()));
}

// Lines that are not text at all are refused one by one; the good lines around them load.
TEST_F(WindowTest, BinaryAndVeryLongLinesAreRefusedLineByLine) {
    start();
    QByteArray nul = "object=QEB.Kedrin.Product&keywordQuery=OFSN+%3D+/a";
    nul.append('\0');
    nul.append("b+AND+RT+%3D+RAW");
    const QByteArray invalidUtf8 = "object=QEB.Kedrin\xC3\x28\xFF.Product&keywordQuery=OFSN+%3D+/a+AND+RT+%3D+RAW";
    const QByteArray longName(5 * 1024 * 1024, 'n');
    const QByteArray longLine = "object=QEB.Kedrin.Product&keywordQuery=OFSN+%3D+/" + longName + "+AND+RT+%3D+RAW";
    const QByteArray junk(3 * 1024 * 1024, '\x01');
    const QString path =
        writeFile("bin.ql", header + "\n" + nul + "\n" + invalidUtf8 + "\n" + longLine + "\r\n" + junk + "\n" + good2);
    OpenFileAction(vantrove).readFile(path);
    const QList<QStringList> got = rows();
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[0][2], QString::fromUtf8("/a\0b", 4));
    EXPECT_EQ(got[1][2].size(), longName.size() + 1);
    EXPECT_EQ(got[2], r2(3));
    const Messages m = dialogs.messages();
    ASSERT_EQ(m.size(), 2);
    EXPECT_EQ(m[0].first, "Server Error");
    EXPECT_TRUE(m[0].second.startsWith("Error in line: 3\n"));
    EXPECT_EQ(m[1].first, "Format Error");
    EXPECT_TRUE(m[1].second.startsWith("Format error in line: 5\n"));
}

// A CR that ends one read buffer and the LF that opens the next are one line end.
TEST_F(WindowTest, LineEndsSplitAcrossReadBuffersCountOnce) {
    start();
    for (int pad : {64 * 1024 - 1, 64 * 1024, 64 * 1024 + 1, 128 * 1024 - 2}) {
        SCOPED_TRACE(pad);
        QByteArray bytes = header + "\r\n";
        const QByteArray prefix = "object=QEB.Kedrin.Product&keywordQuery=OFSN+%3D+";
        const QByteArray tail = "+AND+RT+%3D+RAW";
        const qsizetype nameLength = pad - bytes.size() - prefix.size() - tail.size();
        ASSERT_GT(nameLength, 0);
        bytes += prefix + QByteArray(nameLength, 'f') + tail + "\r\n" + good2 + "\r\n";
        dialogs.clear();
        OpenFileAction(vantrove).readFile(writeFile("split.ql", bytes));
        EXPECT_EQ(rows().size(), 2);
        EXPECT_EQ(dialogs.messages(), Messages());
    }
}
