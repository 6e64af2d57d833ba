/*
 * Checks how a query list file is read into the query table, through OpenFileAction::readFile and
 * the LineReader beneath it. Each test starts the window fixture, writes bytes to a file, reads
 * it, then compares the rows in the query model and the title and message pairs recorded by the
 * scripted dialogs, often with the number of rows present when each message was shown. A table of
 * cases covers the header line, line ends, and Format, Server and Return Type errors. Other tests
 * drive LineReader directly to check the line bound and the largest buffer it holds. Files that
 * are not regular files, and failures thrown while reading, must end as one Read Error.
 */
#include "app/LineReader.h"
#include "app/OpenFileAction.h"
#include "tests/support/TestMain.h"
#include "tests/window/WindowFixture.h"

#include <QTableView>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The first line a list must carry; the cases accept blanks and tabs around it and text between
// prefix and version, but give Version Missing Error for a byte-order mark or the prefix in
// another case.
const QByteArray header = "Vantrove Query List v1.2";
// Well-formed lines; the reader takes the server after "object=", the file name after "OFSN+%3D+"
// and the return type after "+AND+RT+%3D+", giving the rows r1 and r2.
const QByteArray good1 = "object=QEB.Kedrin.Product&keywordQuery=OFSN+%3D+/a/one.img+AND+RT+%3D+QEB_ZIP";
const QByteArray good2 = "object=QEB.Ostrel.Product&keywordQuery=OFSN+%3D+/b/two.lbl+AND+RT+%3D+RAW";
// Well formed, yet the server is refused: one Server Error and the line is dropped. badBoth fails
// on server and return type alike, giving both messages for the one line, server first.
const QByteArray badServer = "object=QEB.Nowhere.Product&keywordQuery=OFSN+%3D+/c+AND+RT+%3D+RAW";
const QByteArray badBoth = "object=urn:tov:rmi:QEB.Ostrel.Product&keywordQuery=OFSN+%3D+/d+AND+RT+%3D+raw";
// Follows the offending line in every Format Error, so an empty line gives "Format error in line:
// 3\n" and then this tail.
const QString formatTail =
    "\nFormat is: object=<prodServer>&keywordQuery=OFSN+%3D+<prodFile>+AND+RT+%3D+<returnType>";
// Ends both the Version Error and the Version Missing Error messages.
const QString shouldBe = "\nShould be: Vantrove Query List v1.2";

QStringList r1(int n = 1) { return row(n, "QEB.Kedrin.Product", "/a/one.img", "QEB_ZIP"); }
QStringList r2(int n = 2) { return row(n, "QEB.Ostrel.Product", "/b/two.lbl", "RAW"); }

using Messages = QList<std::pair<QString, QString>>;

// One file and what loading it must give: rows in order, and dialog title and message pairs in
// order.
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
        {"header with text between prefix and version",
         "Vantrove Query List beta v1.2\n" + good1,
         {r1()},
         {}},
        {"wrong version",
         header + ".1  \n" + good1 + "\n",
         {},
         {{"Version Error", "File: %1\nVersion line: Vantrove Query List v1.2.1  " + shouldBe}}},
        {"byte-order mark",
         "\xEF\xBB\xBF" + header + "\n" + good1 + "\n",
         {},
         {{"Version Missing Error", "File: %1\nVersion missing in first line." + shouldBe}}},
        {"first line is a query",
         good1 + "\n" + good2 + "\n",
         {},
         {{"Version Missing Error", "File: %1\nVersion missing in first line." + shouldBe}}},
        {"empty first line",
         "\n" + header + "\n" + good1,
         {},
         {{"Version Missing Error", "File: %1\nVersion missing in first line." + shouldBe}}},
        {"prefix in the wrong case",
         "vantrove query list v1.2\n" + good1,
         {},
         {{"Version Missing Error", "File: %1\nVersion missing in first line." + shouldBe}}},
        {"empty lines after the header",
         header + "\n" + good1 + "\n\n" + good2 + "\n\n",
         {r1(), r2()},
         {{"Format Error", "Format error in line: 3\n" + formatTail},
          {"Format Error", "Format error in line: 5\n" + formatTail}}},
        {"space before object=",
         header + "\n " + good1 + "\n" + good2,
         {r2(1)},
         {{"Format Error", "Format error in line: 2\n " + QString(good1) + formatTail}}},
        {"missing the return type piece",
         header + "\nobject=QEB.Kedrin.Product&keywordQuery=OFSN+%3D+/a\n" + good2,
         {r2(1)},
         {{"Format Error",
           "Format error in line: 2\nobject=QEB.Kedrin.Product&keywordQuery=OFSN+%3D+/a" + formatTail}}},
        {"bad server between good lines",
         header + "\n" + good1 + "\n" + badServer + "\n" + good2 + "\n",
         {r1(1), r2(2)},
         {{"Server Error", "Error in line: 3\n" + QString(badServer) + "\nInvalid Product Server"}}},
        {"bad server and bad return type",
         header + "\n" + badBoth + "\n",
         {},
         {{"Server Error", "Error in line: 2\n" + QString(badBoth) + "\nInvalid Product Server"},
          {"Return Type Error", "Error in line: 2\n" + QString(badBoth) + "\nInvalid Return Type"}}},
        {"space after the return type",
         header + "\n" + good1 + " \n",
         {},
         {{"Return Type Error", "Error in line: 2\n" + QString(good1) + " \nInvalid Return Type"}}},
        {"text after the return type",
         header + "\n" + good2 + "&x=1\n",
         {},
         {{"Return Type Error", "Error in line: 2\n" + QString(good2) + "&x=1\nInvalid Return Type"}}},
        {"return-type piece inside the name: cut at its first occurrence",
         header + "\nobject=QEB.Kedrin.Product&keywordQuery=OFSN+%3D+/a+AND+RT+%3D+RAW+AND+RT+%3D+RAW\n",
         {},
         {{"Return Type Error",
           "Error in line: "
           "2\nobject=QEB.Kedrin.Product&keywordQuery=OFSN+%3D+/a+AND+RT+%3D+RAW+AND+RT+%3D+RAW"
           "\nInvalid Return Type"}}},
        {"empty file name loads",
         header + "\nobject=QEB.Tavik.Product&keywordQuery=OFSN+%3D++AND+RT+%3D+QEB_JPEG\n",
         {row(1, "QEB.Tavik.Product", "", "QEB_JPEG")},
         {}},
        {"empty server refused",
         header + "\nobject=&keywordQuery=OFSN+%3D+/x+AND+RT+%3D+RAW\n",
         {},
         {{"Server Error",
           "Error in line: 2\nobject=&keywordQuery=OFSN+%3D+/x+AND+RT+%3D+RAW\nInvalid Product Server"}}},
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
        // Cleared so only this load's messages are compared.
        dialogs.clear();
        reader.readFile(path);
        EXPECT_EQ(rows(), c.rows);
        Messages expected;
        // The path is known only once the file is written, so %1 is replaced here.
        for (const auto& [title, message] : c.messages)
            expected.append({title, QString(message).replace("%1", path)});
        EXPECT_EQ(dialogs.messages(), expected);
        // Every message from reading goes over the main frame with the error icon.
        for (const ScriptedDialogs::Call& call : dialogs.calls()) {
            EXPECT_EQ(call.parent, Vantrove::frame);
            EXPECT_EQ(call.icon, Dialogs::Icon::Error);
        }
    }
}

TEST_F(WindowTest, EachMessageIsShownBeforeTheNextLineIsRead) {
    start();
    QList<int> rowsWhenShown;
    dialogs.onShow(
        [&](const ScriptedDialogs::Call&) { rowsWhenShown << vantrove->getQModel()->getRowCount(); });
    const QString path =
        writeFile("l.ql", header + "\n" + good1 + "\n" + badServer + "\n" + good2 + "\n" + badBoth);
    OpenFileAction(vantrove).readFile(path);
    EXPECT_EQ(rowsWhenShown, QList<int>({1, 2, 2}));
    EXPECT_EQ(rows(), QList<QStringList>({r1(1), r2(2)}));
}

// The commands start off; a header-only file leaves them off, and one good line with no line end
// turns them all on.
TEST_F(WindowTest, AfterALoadWithRowsTheCommandsThatNeedRowsAreOn) {
    start();
    const QStringList needRows{Vantrove::NEW, Vantrove::SAVE, Vantrove::START_DOWNLOAD, Vantrove::DELETE_ROW};
    OpenFileAction reader(vantrove);
    vantrove->enableActions(needRows, false);
    reader.readFile(writeFile("h.ql", header + "\n"));
    for (const QString& name : needRows)
        EXPECT_FALSE(vantrove->getAction(name)->isEnabled()) << name.toStdString();
    reader.readFile(writeFile("g.ql", header + "\n" + good1));
    for (const QString& name : needRows)
        EXPECT_TRUE(vantrove->getAction(name)->isEnabled()) << name.toStdString();
}

// Run once for a missing file and once for a directory.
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
        // Taken while the message is up, so a sum of 0 shows both tables were emptied before the
        // Read Error was shown, not after.
        dialogs.onShow([&](const ScriptedDialogs::Call&) {
            rowsWhenShown = vantrove->getQModel()->getRowCount() + vantrove->getRModel()->getRowCount();
        });
        dialogs.clear();
        reader.readFile(path);
        ASSERT_EQ(dialogs.messages().size(), 1);
        EXPECT_EQ(dialogs.messages()[0].first, "Read Error");
        const QString text = dialogs.messages()[0].second;
        EXPECT_TRUE(text.startsWith("Error reading file: " + path + "\nError: ")) << text.toStdString();
        // What follows "Error: " comes from the failed open, so only its presence is checked.
        EXPECT_GT(text.size(), ("Error reading file: " + path + "\nError: ").size());
        EXPECT_EQ(rowsWhenShown, 0);
        EXPECT_EQ(Vantrove::totalProducts.load(), 0);
        EXPECT_EQ(vantrove->getLabelText(Vantrove::DLSTATUS), "");
    }
}

// The tabs start on index 2 and must be on 0 after a cancelled chooser; a cancel loads nothing.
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
    // The second chooser opens in the folder given with the cancelled answer, cleaned as
    // QDir::cleanPath gives it.
    EXPECT_EQ(calls[1].chooserDirectory, QDir::cleanPath(dir.path()));
}

// Lines that are not text at all are refused one by one; the good lines around them load.
TEST_F(WindowTest, BinaryAndLongLinesAreRefusedLineByLine) {
    start();
    // A NUL inside the file name is kept: the first row's file is the four characters "/a", NUL,
    // "b".
    QByteArray nul = "object=QEB.Kedrin.Product&keywordQuery=OFSN+%3D+/a";
    nul.append('\0');
    nul.append("b+AND+RT+%3D+RAW");
    const QByteArray invalidUtf8 =
        "object=QEB.Kedrin\xC3\x28\xFF.Product&keywordQuery=OFSN+%3D+/a+AND+RT+%3D+RAW";
    // As long as a line may be: it loads whole.
    const QByteArray longHead = "object=QEB.Kedrin.Product&keywordQuery=OFSN+%3D+/";
    const QByteArray longTail = "+AND+RT+%3D+RAW";
    // Sized so longLine is exactly maxLine bytes; the row's file is longName plus its leading
    // slash, hence size + 1.
    const QByteArray longName(LineReader::maxLine - longHead.size() - longTail.size(), 'n');
    const QByteArray longLine = longHead + longName + longTail;
    const QByteArray junk(qsizetype{3} * 1024 * 1024, '\x01');
    const QString path = writeFile(
        "bin.ql", header + "\n" + nul + "\n" + invalidUtf8 + "\n" + longLine + "\r\n" + junk + "\n" + good2);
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
    // The long line's CR lands at byte offset pad, so 64 * 1024 - 1 puts it last in the first 64
    // KiB and its LF first after; the other pads move that split one byte either way or to 128
    // KiB. Counting CRLF twice would make an empty line and a Format Error.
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

namespace {
// A file with a line of `length` bytes between two good lines, written a piece at a time.
QString writeLongLineFile(const QString& path, qsizetype length, const QByteArray& end) {
    // Written in 1 MiB pieces so the test never builds the whole line in memory; the last piece is
    // cut to what is left, and good2 ends the file with no line end.
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(header + "\n" + good1 + "\n");
    const QByteArray start = "object=QEB.Kedrin.Product&keywordQuery=OFSN+%3D+/";
    f.write(start);
    const QByteArray piece(qsizetype{1024} * 1024, 'L');
    for (qsizetype left = length - start.size(); left > 0; left -= piece.size())
        f.write(piece.constData(), std::min(left, piece.size()));
    f.write(end + good2);
    return path;
}
}  // namespace

// A line far longer than a line may be is one Format Error; the reader skips it without
// holding it and goes on with the next line.
TEST_F(WindowTest, AnOverlongLineIsOneFormatErrorAndIsNeverHeld) {
    start();
    const qsizetype length = qsizetype{64} * 1024 * 1024;
    const QString path = writeLongLineFile(dir.filePath("long.ql"), length, "\r\n");
    OpenFileAction(vantrove).readFile(path);
    EXPECT_EQ(rows(), QList<QStringList>({r1(1), r2(2)}));
    const Messages m = dialogs.messages();
    ASSERT_EQ(m.size(), 1);
    EXPECT_EQ(m[0].first, "Format Error");
    EXPECT_TRUE(m[0].second.startsWith(
        "Format error in line: 3\nobject=QEB.Kedrin.Product&keywordQuery=OFSN+%3D+/LLL"));
    EXPECT_TRUE(m[0].second.endsWith("L" + formatTail));
    EXPECT_LE(m[0].second.size(), LineReader::maxLine + 200);

    // The reader itself, on the same file: the kept part of the long line, and never more
    // than one bounded line and a chunk held.
    LineReader reader;
    ASSERT_TRUE(reader.open(path));
    QByteArray line;
    EXPECT_EQ(reader.next(line), LineReader::Line);
    EXPECT_EQ(line, header);
    EXPECT_EQ(reader.next(line), LineReader::Line);
    // The long line comes back cut to its first maxLine bytes, and the next call still yields
    // good2.
    EXPECT_EQ(reader.next(line), LineReader::LongLine);
    EXPECT_EQ(line.size(), LineReader::maxLine);
    EXPECT_EQ(reader.next(line), LineReader::Line);
    EXPECT_EQ(line, good2);
    EXPECT_EQ(reader.next(line), LineReader::End);
    EXPECT_LE(reader.largestBuffer(), LineReader::maxLine + LineReader::chunk);
}

// Where a line reaches the bound, and how it ends, decide nothing but whether it is whole.
TEST_F(WindowTest, TheLineBoundHoldsAtEveryEdge) {
    // Each case writes a line of length bytes, starting with "a" and then x, followed by its end
    // and, unless at the end of the file, good2.
    const qsizetype max = LineReader::maxLine;
    const struct {
        const char* name;
        qsizetype length;
        QByteArray end;
        LineReader::Result result;
    } cases[] = {
        {"exactly the bound, LF", max, "\n", LineReader::Line},
        {"one past the bound, LF", max + 1, "\n", LineReader::LongLine},
        {"one past the bound, CRLF", max + 1, "\r\n", LineReader::LongLine},
        {"long, CR", 3 * max + 7, "\r", LineReader::LongLine},
        {"long, CR and LF split by a read", 2 * max + LineReader::chunk - 1, "\r\n", LineReader::LongLine},
        {"exactly the bound at the end of the file", max, "", LineReader::Line},
        {"long at the end of the file", 2 * max, "", LineReader::LongLine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile f(dir.filePath("edge"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QByteArray bytes(c.length, 'x');
        bytes[0] = 'a';
        f.write(header + "\n" + bytes + c.end + (c.end.isEmpty() ? QByteArray() : good2 + "\n"));
        f.close();
        LineReader reader;
        ASSERT_TRUE(reader.open(f.fileName()));
        QByteArray line;
        EXPECT_EQ(reader.next(line), LineReader::Line);
        // After a LongLine ending in CR, CRLF or a CR and LF split by a read, good2 must come
        // next, so the line end after a cut line counts once.
        EXPECT_EQ(reader.next(line), c.result);
        // Whole or cut, the line holds its first maxLine bytes; for a line of exactly maxLine that
        // is the whole line.
        EXPECT_EQ(line, bytes.left(max));
        if (!c.end.isEmpty()) {
            EXPECT_EQ(reader.next(line), LineReader::Line);
            EXPECT_EQ(line, good2);
        }
        EXPECT_EQ(reader.next(line), LineReader::End);
        EXPECT_LE(reader.largestBuffer(), max + LineReader::chunk);
    }
}

// A first line too long to hold is no header, whatever follows.
TEST_F(WindowTest, AnOverlongHeaderIsRefused) {
    start();
    const QByteArray blanks(LineReader::maxLine, ' ');
    // maxLine blanks push the version past the bound; the cut first line gives Version Error, and
    // good1 after it loads nothing.
    OpenFileAction(vantrove).readFile(writeFile("h.ql", header + blanks + "v1.2\n" + good1 + "\n"));
    const Messages m = dialogs.messages();
    ASSERT_EQ(m.size(), 1);
    EXPECT_EQ(m[0].first, "Version Error");
    EXPECT_EQ(rows().size(), 0);
}

namespace {
// Opens a FIFO for writing once a deadline has passed, so that a reader stuck opening it for
// reading is let go and the test fails instead of hanging.
class FifoRescue {
public:
    // Waits up to deadline for the destructor; if none came, marks itself fired and tries to open
    // the FIFO for writing. Opened without blocking, that open fails while no one has the FIFO
    // open for reading, so success means a reader is waiting, and opening lets it go.
    FifoRescue(const QString& path, std::chrono::seconds deadline)
        : worker([this, name = QFile::encodeName(path), deadline] {
              std::unique_lock lock(mutex);
              if (done.wait_for(lock, deadline, [this] { return finished; })) return;
              fired = true;
              while (!finished) {
                  const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
                  if (fd >= 0) {
                      ::close(fd);
                      break;
                  }
                  // Waiting releases the mutex, so the destructor can set finished and end the
                  // loop within a step.
                  done.wait_for(lock, std::chrono::milliseconds(10));
              }
          }) {}
    // Sets finished under the lock before notifying, so a worker still in its first wait sees it
    // and returns without firing.
    ~FifoRescue() {
        {
            std::lock_guard lock(mutex);
            finished = true;
        }
        done.notify_all();
        worker.join();
    }
    // Atomic because the test thread reads it while the worker may set it.
    bool hasFired() const { return fired; }

private:
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::atomic<bool> fired{false};
    // Declared last so the thread starts only after the mutex, condition and flags it uses are
    // built.
    std::thread worker;
};
}  // namespace

// What is not a regular file is refused before anything is read from it, and at once: a FIFO
// with no writer, a device without end, a directory, a link to such a thing.
TEST_F(WindowTest, WhatIsNotARegularFileIsAReadError) {
    start();
    const QString fifo = dir.filePath("pipe.ql");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = dir.filePath("zero.ql");
    // The link names /dev/zero, so the check must look at what a link points to, not at the link.
    ASSERT_TRUE(QFile::link("/dev/zero", link));
    const struct {
        QString path;
        QString why;
    } cases[] = {
        {fifo, "Not a regular file"},
        {"/dev/zero", "Not a regular file"},
        {link, "Not a regular file"},
        {dir.path(), "Is a directory"},
    };
    OpenFileAction reader(vantrove);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        vantrove->getQModel()->addQueryRow("x", "y", "z");
        dialogs.clear();
        const auto started = std::chrono::steady_clock::now();
        {
            // One rescue per case: had readFile opened the FIFO, it would block until the rescue
            // fires at 20 seconds, failing both hasFired and the time check.
            FifoRescue rescue(fifo, std::chrono::seconds(20));
            reader.readFile(c.path);
            EXPECT_FALSE(rescue.hasFired()) << "the reader waited on the FIFO";
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
        EXPECT_EQ(dialogs.messages(),
                  Messages({{"Read Error", "Error reading file: " + c.path + "\nError: " + c.why}}));
        // The row added before the read is gone: tables are cleared even when the read is refused.
        EXPECT_EQ(rows().size(), 0);
    }
}

// A failure the reader cannot handle ends the load as a Read Error; it never leaves readFile.
TEST_F(WindowTest, AFailureInsideTheReaderBecomesAReadError) {
    start();
    const QString path = writeFile("f.ql", header + "\n" + good1 + "\n" + badServer + "\n" + good2 + "\n");
    bool thrown = false;
    dialogs.onShow([&](const ScriptedDialogs::Call& call) {
        // Throws only once, on the first Server Error; the Read Error that follows is still
        // recorded.
        if (call.title == "Server Error" && !thrown) {
            thrown = true;
            throw std::bad_alloc();
        }
    });
    // Turned off first, so the check below shows readFile turned them on after the failure.
    vantrove->enableActions(OpenFileAction::enableItems, false);
    EXPECT_NO_THROW(OpenFileAction(vantrove).readFile(path));
    const Messages m = dialogs.messages();
    ASSERT_EQ(m.size(), 2);
    EXPECT_EQ(m[0].first, "Server Error");
    EXPECT_EQ(m[1], std::make_pair(QString("Read Error"),
                                   "Error reading file: " + path + "\nError: Out of memory"));
    // Rows read before the failure stay, and the commands that need rows come on.
    EXPECT_EQ(rows(), QList<QStringList>({r1(1)}));
    // good1 stays; good2, after the failing line, is never read.
    EXPECT_TRUE(vantrove->getAction(Vantrove::START_DOWNLOAD)->isEnabled());
}
