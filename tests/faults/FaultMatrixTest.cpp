// Every misbehaviour of the test archive server, a full disk and unwritable download
// directories, each through a whole run of one query row: the run log's statuses, the
// labels, the files left in the download directory, and the bytes of every completed product.
#include "app/Vantrove.h"
#include "engine/FileDownloader.h"
#include "engine/SendQuery.h"
#include "model/Columns.h"
#include "model/MyTableModel.h"
#include "tests/support/ArchiveServer.h"
#include "tests/support/Mounted.h"
#include "tests/support/RunSettings.h"
#include "tests/support/TestMain.h"
#include "toolkit/Task.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {
constexpr std::uint64_t seed = 42;

// What the download directory holds afterwards.
enum class Files { None, Whole, Prefixes };

struct Fault {
    const char* name;
    std::function<ArchiveReply()> reply;
    std::int64_t size;  // the product's size, for Whole
    int attempts;
    const char* status;  // a pattern for the "Status" of every attempt
    const char* dlStatus;
    Files files;
    std::int64_t prefix = 0;  // Prefixes: the bytes each partial file holds (-1: any)
    // Where the query goes instead of the test server; "%1" is a closed port.
    const char* queryServer = nullptr;
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

ArchiveReply sized(std::int64_t size) { return ArchiveReply::ofSize(size, seed); }
ArchiveReply badLength(const std::string& headers) {
    return ArchiveReply::raw("HTTP/1.1 200 OK\r\n" + headers + "\r\n", 100, seed);
}

const Fault faults[] = {
    {"StallBeforeStatusLine",
     [] {
         auto r = sized(5000);
         r.stallBeforeStatus = true;
         return r;
     },
     0, 6, "^Connect timeout after 10 sec$", "Error", Files::None},
    {"StallMidBody",
     [] {
         auto r = sized(10'000);
         r.stallAfter = 4096;
         return r;
     },
     0, 6, "^Download timeout after 10 sec$", "Error", Files::Prefixes, 4096},
    {"BodyEndsEarly",
     [] {
         auto r = sized(3000);
         r.statedLength = 5000;
         return r;
     },
     0, 1, "^Transfer ended after 3000 of 5000 bytes$", "Error", Files::Prefixes, 3000},
    {"NoStatedLength",
     [] {
         auto r = sized(300'001);
         r.framing = ArchiveReply::Framing::Close;
         return r;
     },
     300'001, 1, "^Complete$", "Complete", Files::Whole},
    {"Chunked",
     [] {
         auto r = sized(300'001);
         r.framing = ArchiveReply::Framing::Chunked;
         return r;
     },
     300'001, 1, "^Complete$", "Complete", Files::Whole},
    {"NotFoundWithReason", [] { return ArchiveReply::refused(404, std::string("Not Found")); }, 0, 1,
     "^Not Found$", "Not Found", Files::None},
    {"NotFoundWithoutReason", [] { return ArchiveReply::refused(404, std::nullopt); }, 0, 1, "^$", "",
     Files::None},
    {"ServerError", [] { return ArchiveReply::refused(500, std::string("Internal Server Error")); }, 0, 1,
     "^Internal Server Error$", "Internal Server Error", Files::None},
    {"RedirectToGoodProduct",
     [] {
         auto r = ArchiveReply::refused(302, std::string("Found"));
         r.location = "/prod?object=S&keywordQuery=OFSN+%3D+good+AND+RT+%3D+RAW";
         return r;
     },
     7000, 1, "^Complete$", "Complete", Files::Whole},
    {"RedirectLoop",
     [] {
         auto r = ArchiveReply::refused(302, std::string("Found"));
         r.location = "/prod?object=S&keywordQuery=OFSN+%3D+p+AND+RT+%3D+QEB_ZIP";
         return r;
     },
     0, 1, "[Rr]edirect", "Error", Files::None},
    {"ConnectionRefused", [] { return sized(10); }, 0, 1, "Failed to connect|Couldn't connect", "Error",
     Files::None, 0, "http://127.0.0.1:%1"},
    // A label longer than 63 bytes fails in the resolver itself: nothing leaves the machine.
    {"UnresolvableHost", [] { return sized(10); }, 0, 1, "resolve host", "Error", Files::None, 0,
     "http://xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx.invalid"},
    // One byte per 200 ms against a 2000 ms watchdog: as a byte every 2 s against 10 s.
    {"TrickleIsNotAbandoned",
     [] {
         auto r = sized(12);
         r.bytesPerSecond = 5;
         return r;
     },
     12, 1, "^Complete$", "Complete", Files::Whole},
    {"OversizedHeaders",
     [] {
         auto r = sized(5000);
         r.headerPadding = std::size_t{400} * 1024;
         return r;
     },
     0, 1, ".", "Error", Files::None},
    // Cut off inside the head, before the blank line: whatever the framing, no product.
    {"HeadCutWithLength", [] { return ArchiveReply::raw("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n"); }, 0,
     1, "^The response ended inside its header$", "Error", Files::None},
    {"HeadCutChunked", [] { return ArchiveReply::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"); },
     0, 1, "^The response ended inside its header$", "Error", Files::None},
    {"HeadCutCloseDelimited", [] { return ArchiveReply::raw("HTTP/1.1 200 OK\r\n"); }, 0, 1,
     "^The response ended inside its header$", "Error", Files::None},
    // A stated length that is not one number that fits in 63 bits, or two that disagree: the
    // body's end is unknown. Each sends 100 bytes and closes.
    {"LengthNotANumber", [] { return badLength("Content-Length: 10abc\r\n"); }, 0, 1,
     "^The response states no valid Content-Length$", "Error", Files::None},
    {"LengthList", [] { return badLength("Content-Length: 10, 20\r\n"); }, 0, 1,
     "^The response states no valid Content-Length$", "Error", Files::None},
    {"LengthTwoToThe63", [] { return badLength("Content-Length: 9223372036854775808\r\n"); }, 0, 1,
     "^The response states no valid Content-Length$", "Error", Files::None},
    {"LengthTwoToThe64Plus1", [] { return badLength("Content-Length: 18446744073709551617\r\n"); }, 0, 1,
     "^The response states no valid Content-Length$", "Error", Files::None},
    {"TwoLengthsDisagree", [] { return badLength("Content-Length: 100\r\nContent-Length: 50\r\n"); }, 0, 1,
     "^The response states no valid Content-Length$", "Error", Files::None},
    // The status code is libcurl's reading of the line, which allows a second space.
    {"StatusLineWithTwoSpaces",
     [] { return ArchiveReply::raw("HTTP/1.1  200 OK\r\nContent-Length: 100\r\n\r\n", 100, seed); }, 100, 1,
     "^Complete$", "Complete", Files::Whole},
};

class FaultRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        dir = tmp.path();
        content.reset(v.getContent());
        setQueryServer(v, server.baseUrl());
        setMaxWait(v, 2000);
        Vantrove::totalProducts.store(0);
        Vantrove::totalBytes.store(0);
        q()->resetRowNumber();
    }
    void TearDown() override { server.release(); }

    MyTableModel* q() { return v.getQModel(); }
    MyTableModel* r() { return v.getRModel(); }
    QString status(int row) { return r()->getValueAt(row, RunlogColumn::Status).toString(); }
    QString label(const QString& name) { return v.getLabelText(name); }
    QStringList files() const { return QDir(dir).entryList(QDir::Files); }

    // One row through a whole run of the scheduler, on a thread of its own.
    void runOne(const QString& product = QStringLiteral("p"),
                const QString& type = QStringLiteral("QEB_ZIP")) {
        v.setLabelText(Vantrove::DLDIR, dir);
        q()->addQueryRow(QStringLiteral("QEB.Ostrel.Product"), product, type);
        Task run([this] { FileDownloader(&v).run(); });
        ASSERT_TRUE(waitUntil([&] { return !run.isAlive(); }, 120s)) << "the run never ended";
        QCoreApplication::processEvents();
    }

    void expectEveryRowEnded() {
        for (int row = 0; row < r()->getRowCount(); ++row) {
            EXPECT_TRUE(r()->getValueAt(row, RunlogColumn::EndTime).isValid()) << "row " << row;
            EXPECT_EQ(r()->getValueAt(row, RunlogColumn::DlTime).typeId(), QMetaType::Double)
                << "row " << row;
        }
    }

    Vantrove v;
    std::unique_ptr<QWidget> content;
    QTemporaryDir tmp;
    QString dir;
    ArchiveServer server;
};

class ServerFault : public FaultRun, public ::testing::WithParamInterface<Fault> {};

TEST_P(ServerFault, EndsAsExpected) {
    const Fault& f = GetParam();
    server.on("p", f.reply());
    server.on("good", sized(f.size));
    if (f.queryServer) {
        QString base = QString::fromLatin1(f.queryServer);
        setQueryServer(v, base.replace("%1", QString::number(ArchiveServer::closedPort())));
    }
    runOne();
    setQueryServer(v, server.baseUrl());

    ASSERT_EQ(r()->getRowCount(), f.attempts);
    RecordProperty("runlog_status", status(0).toStdString());
    const QRegularExpression pattern(QString::fromLatin1(f.status));
    for (int row = 0; row < f.attempts; ++row)
        EXPECT_TRUE(pattern.match(status(row)).hasMatch())
            << "attempt " << row << ": " << status(row).toStdString();
    expectEveryRowEnded();
    EXPECT_EQ(label(Vantrove::DLSTATUS), QString::fromLatin1(f.dlStatus));
    EXPECT_EQ(label(Vantrove::DLSERVER), "QEB.Ostrel.Product");
    EXPECT_EQ(label(Vantrove::DLPRODUCT), "p");
    EXPECT_EQ(label(Vantrove::DLRUNSTATUS), "STOP");

    const bool complete = f.files == Files::Whole;
    EXPECT_EQ(q()->getValueAt(0, QueryColumn::Downloaded), QVariant(complete));
    EXPECT_EQ(label(Vantrove::TOTALPRODUCTS), complete ? "1" : "0");
    EXPECT_EQ(label(Vantrove::TOTALBYTES), QString::number(complete ? f.size : 0));

    const QStringList left = files();
    switch (f.files) {
        case Files::None:
            EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
            EXPECT_EQ(label(Vantrove::DLBYTES), "0");
            break;
        case Files::Whole: {
            ASSERT_EQ(left.size(), 1);
            const QString path = QDir(dir).absoluteFilePath(left[0]);
            EXPECT_EQ(r()->getValueAt(0, RunlogColumn::File).toString(), path);
            EXPECT_EQ(label(Vantrove::DLFILE), path);
            EXPECT_EQ(ArchiveServer::fileDigest(path), ArchiveServer::digest(seed, f.size));
            EXPECT_EQ(label(Vantrove::DLBYTES), QString::number(f.size));
            break;
        }
        case Files::Prefixes:
            // One partial file per attempt, each what the server sent before it failed or stalled.
            ASSERT_EQ(left.size(), f.attempts);
            for (const QString& name : left)
                EXPECT_EQ(ArchiveServer::fileBytes(QDir(dir).absoluteFilePath(name)),
                          ArchiveServer::bodyPrefix(seed, f.prefix))
                    << name.toStdString();
            EXPECT_EQ(label(Vantrove::DLBYTES), QString::number(f.prefix));
            break;
    }
    if (f.attempts > 1) {
        // An abandoned download's file is no longer shown anywhere.
        if (f.files == Files::Prefixes) {
            EXPECT_EQ(label(Vantrove::DLFILE), "");
            for (int row = 0; row < f.attempts; ++row)
                EXPECT_EQ(r()->getValueAt(row, RunlogColumn::File).toString(), "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Matrix, ServerFault, ::testing::ValuesIn(faults),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// ---- what one exchange leaves on its connection --------------------------------------------------

// A faulty answer to the first row on a keep-alive connection, then three good rows: whatever
// the fault left on the connection must not become another row's product. (libcurl takes the
// last of two lengths, and reads no further than a length it took.)
enum class Hop { None, Elsewhere, SameServerByName };

struct ConnectionFault {
    const char* name;
    std::function<ArchiveReply()> reply;
    const char* status;  // the first row's "Status"
    std::int64_t kept;   // the bytes its file holds, -1 for no file
    // Rows after the first whose request was already on the wire when the fault came: the one
    // row an answer nobody asked for can cost.
    int lost;
    int connections;  // on the query server
    // The second row's request failed on the connection it was handed and went out once more.
    bool retried = false;
    // The first row's reply redirects (its location a path) to another server, or to this
    // one under another name; either serves the first row's product as "good".
    Hop hop = Hop::None;
};

void PrintTo(const ConnectionFault& f, std::ostream* os) { *os << f.name; }

const std::string answerNobodyAskedFor = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nEVIL";

ArchiveReply keptAlive(ArchiveReply r) {
    r.keepAlive = true;
    return r;
}
// Bytes nobody asked for that come just as the client's next request on the connection does:
// after its last look at the connection, before the answer it waits for.
ArchiveReply thenStray(std::string bytes) {
    ArchiveReply r = keptAlive(ArchiveReply::ofSize(5000, seed));
    r.unsolicited = std::move(bytes);
    r.unsolicitedWhen = ArchiveReply::Unsolicited::BeforeNextAnswer;
    return r;
}
ArchiveReply thenDropped(ArchiveReply::Drop how) {
    ArchiveReply r = keptAlive(ArchiveReply::ofSize(5000, seed));
    r.drop = how;
    return r;
}
// A kept-alive redirect whose connection gets an answer nobody asked for 50 ms later.
ArchiveReply redirectThenUnasked() {
    ArchiveReply r = keptAlive(ArchiveReply::refused(302, std::string("Found")));
    r.location = "/prod?object=S&keywordQuery=OFSN+%3D+good+AND+RT+%3D+RAW";
    r.unsolicited = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nEVIL";
    r.unsolicitedWhen = ArchiveReply::Unsolicited::AfterDelay;
    r.unsolicitedDelay = 50ms;
    return r;
}
// The answer nobody asked for comes with the answer to the client's next request on this
// connection, if it sends one.
ArchiveReply thenUnasked(ArchiveReply r) {
    r.unsolicited = answerNobodyAskedFor;
    r.unsolicitedWhen = ArchiveReply::Unsolicited::BeforeNextAnswer;
    return keptAlive(r);
}

const ConnectionFault connectionFaults[] = {
    {"RejectedLengthThenAnAnswerNobodyAskedFor",
     [] {
         return thenUnasked(ArchiveReply::raw("HTTP/1.1 200 OK\r\nContent-Length: 10abc\r\n\r\n", 10, seed));
     },
     "^The response states no valid Content-Length$", -1, 0, 2},
    {"TwoLengthsThatDisagreeThenAnAnswerNobodyAskedFor",
     [] {
         return thenUnasked(ArchiveReply::raw(
             "HTTP/1.1 200 OK\r\nContent-Length: 20\r\nContent-Length: 10\r\n\r\n", 10, seed));
     },
     "^The response states no valid Content-Length$", -1, 0, 2},
    {"BodySentPastItsLength",
     [] {
         return keptAlive(
             ArchiveReply::raw("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", 300'000, seed));
     },
     "^Complete$", 100'000, 0, 2},
    {"AnAnswerNobodyAskedForRightBehindAGoodOne",
     [] {
         ArchiveReply r = keptAlive(sized(5000));
         r.unsolicited = answerNobodyAskedFor;
         return r;
     },
     "^Complete$", 5000, 0, 2},
    {"AnAnswerNobodyAskedForBeforeTheNextRowsAnswer", [] { return thenUnasked(sized(5000)); }, "^Complete$",
     5000, 1, 2},
    // A clean exchange keeps sharing its connection, a refused one included.
    {"RefusedCleanly", [] { return keptAlive(ArchiveReply::refused(404, std::string("Not Found"))); },
     "^Not Found$", -1, 0, 1},
    // The redirect's first connection stays in the handles' cache beside the last one.
    {"RedirectElsewhereThenAnAnswerNobodyAskedFor", redirectThenUnasked, "^Complete$", 7000, 0, 2, false,
     Hop::Elsewhere},
    {"RedirectToThisServerByAnotherNameThenAnAnswerNobodyAskedFor", redirectThenUnasked, "^Complete$", 7000,
     0, 3, false, Hop::SameServerByName},
    // What comes on a handed-on connection before the next answer is no status line: a known
    // server fault (a CRLF after a body), or junk.
    {"AStrayLineEndAfterABody", [] { return thenStray("\r\n"); }, "^Complete$", 5000, 0, 2, true},
    {"StrayBytesAfterABody", [] { return thenStray(std::string(64, 'x')); }, "^Complete$", 5000, 0, 2, true},
    // The server drops the idle connection just as the next request comes, and nothing comes
    // back: libcurl itself sends the request once more, on a new connection.
    {"ClosedAsTheNextRequestComes", [] { return thenDropped(ArchiveReply::Drop::CloseAtNextRequest); },
     "^Complete$", 5000, 0, 2, true},
    {"ResetAsTheNextRequestComes", [] { return thenDropped(ArchiveReply::Drop::ResetAtNextRequest); },
     "^Complete$", 5000, 0, 2, true},
    // Dropped right after the answer: the hand-over sees it, or the request finds the connection
    // gone before the server reads it; either way the server sees the next request once.
    {"ClosedRightAfterTheAnswer", [] { return thenDropped(ArchiveReply::Drop::CloseAfterReply); },
     "^Complete$", 5000, 0, 2},
    {"ResetRightAfterTheAnswer", [] { return thenDropped(ArchiveReply::Drop::ResetAfterReply); },
     "^Complete$", 5000, 0, 2},
};

class ConnectionFaultRun : public FaultRun, public ::testing::WithParamInterface<ConnectionFault> {};

TEST_P(ConnectionFaultRun, LaterRowsGetTheirOwnBytes) {
    const ConnectionFault& f = GetParam();
    ArchiveServer elsewhere;
    ArchiveReply faulty = f.reply();
    if (f.hop == Hop::Elsewhere)
        faulty.location = elsewhere.baseUrl().toStdString() + faulty.location;
    else if (f.hop == Hop::SameServerByName)
        faulty.location = "http://localhost:" + std::to_string(server.port()) + faulty.location;
    server.on("p", faulty);
    server.on("good", keptAlive(ArchiveReply::ofSize(7000, seed)));
    elsewhere.on("good", keptAlive(ArchiveReply::ofSize(7000, seed)));
    const std::vector<std::pair<QString, std::int64_t>> good{{"a", 3000}, {"b", 70'000}, {"c", 1}};
    for (std::size_t i = 0; i < good.size(); ++i)
        server.on(good[i].first.toStdString(), keptAlive(ArchiveReply::ofSize(good[i].second, 100 + i)));
    v.setLabelText(Vantrove::DLDIR, dir);
    q()->addQueryRow(QStringLiteral("QEB.Ostrel.Product"), "p", "RAW");
    for (const auto& [product, size] : good)
        q()->addQueryRow(QStringLiteral("QEB.Ostrel.Product"), product, "RAW");
    Task run([this] { FileDownloader(&v).run(); });
    ASSERT_TRUE(waitUntil([&] { return !run.isAlive(); }, 120s)) << "the run never ended";

    ASSERT_EQ(r()->getRowCount(), 4);
    EXPECT_TRUE(QRegularExpression(QString::fromLatin1(f.status)).match(status(0)).hasMatch())
        << status(0).toStdString();
    const QString first = r()->getValueAt(0, RunlogColumn::File).toString();
    if (f.kept < 0)
        EXPECT_TRUE(first.isEmpty()) << first.toStdString();
    else
        EXPECT_EQ(ArchiveServer::fileBytes(first), ArchiveServer::bodyPrefix(seed, f.kept));
    for (std::size_t i = static_cast<std::size_t>(f.lost); i < good.size(); ++i) {
        const int row = static_cast<int>(i) + 1;
        SCOPED_TRACE(good[i].first.toStdString());
        EXPECT_EQ(status(row), "Complete");
        EXPECT_EQ(q()->getValueAt(row, QueryColumn::Downloaded), QVariant(true));
        EXPECT_EQ(ArchiveServer::fileBytes(r()->getValueAt(row, RunlogColumn::File).toString()),
                  ArchiveServer::bodyPrefix(100 + i, good[i].second));
    }
    // Sent once more at most, and only the request that found its connection gone.
    EXPECT_EQ(server.requestsFor("p"), 1);
    for (std::size_t i = 0; i < good.size(); ++i)
        EXPECT_EQ(server.requestsFor(good[i].first.toStdString()), i == 0 && f.retried ? 2 : 1)
            << good[i].first.toStdString();
    EXPECT_EQ(server.connections(), f.connections);
}

INSTANTIATE_TEST_SUITE_P(Connections, ConnectionFaultRun, ::testing::ValuesIn(connectionFaults),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// ---- the download directory ------------------------------------------------------------------

TEST_F(FaultRun, FullDiskFailsTheAttemptAndKeepsWhatWasWritten) {
    Mounted disk(tmp.filePath("small"), "size=64k");
    if (!disk.ok()) GTEST_SKIP() << "cannot mount a small filesystem (needs root)";
    dir = tmp.filePath("small");
    server.on("p", sized(1'000'000));
    runOne();
    ASSERT_EQ(r()->getRowCount(), 1);
    EXPECT_TRUE(status(0).contains("No space left on device")) << status(0).toStdString();
    EXPECT_EQ(label(Vantrove::DLSTATUS), "Error");
    expectEveryRowEnded();
    EXPECT_EQ(q()->getValueAt(0, QueryColumn::Downloaded), QVariant(false));
    EXPECT_EQ(label(Vantrove::TOTALPRODUCTS), "0");
    EXPECT_EQ(label(Vantrove::TOTALBYTES), "0");
    const QStringList left = files();
    ASSERT_EQ(left.size(), 1);
    const QByteArray partial = ArchiveServer::fileBytes(QDir(dir).absoluteFilePath(left[0]));
    EXPECT_LT(partial.size(), 1'000'000);
    EXPECT_EQ(partial, ArchiveServer::bodyPrefix(seed, partial.size()));
}

TEST_F(FaultRun, UnwritableDownloadDirectoryFailsBeforeAnyFile) {
    // A directory under a plain file; and, as root can write anywhere, a read-only mount.
    QFile plain(tmp.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    Mounted readOnly(tmp.filePath("ro"), "size=64k");
    if (readOnly.ok()) {
        ASSERT_EQ(::mount(nullptr, QFile::encodeName(tmp.filePath("ro")).constData(), nullptr,
                          MS_REMOUNT | MS_RDONLY, nullptr),
                  0);
    }
    std::vector<std::pair<QString, QString>> cases{{tmp.filePath("plain/sub"), "Not a directory"}};
    if (readOnly.ok()) cases.emplace_back(tmp.filePath("ro"), "Read-only file system");

    server.on("p", sized(5000));
    for (const auto& [where, why] : cases) {
        SCOPED_TRACE(where.toStdString());
        dir = where;
        v.clearTabs();
        runOne();
        ASSERT_EQ(r()->getRowCount(), 1);
        EXPECT_TRUE(status(0).contains(why)) << status(0).toStdString();
        EXPECT_EQ(label(Vantrove::DLSTATUS), "Error");
        EXPECT_FALSE(q()->getValueAt(0, QueryColumn::Downloaded).toBool());
        EXPECT_TRUE(files().isEmpty());
        expectEveryRowEnded();
    }
    if (!readOnly.ok()) GTEST_SKIP() << "read-only mount not tried (needs root)";
}
}  // namespace

namespace {
// A run of the rows "r1", "r2", ... whose products follow from their sizes; `act(k)` is called
// while the server holds the k-th row (0-based) back, once its request has come and, for a stall
// inside the body, its product file is made. The watchdog is out of the way: each act is done
// before anything goes on.
class FolderRun : public FaultRun {
protected:
    struct Row {
        std::int64_t size;
        enum { Straight, BeforeStatus, InBody } stall = Straight;
    };
    static constexpr std::int64_t heldAfter = 4096;

    void SetUp() override {
        FaultRun::SetUp();
        setMaxWait(v, 600'000);
        // The cells name a moved file by the name the system keeps, which resolves links.
        const QDir base(QFileInfo(tmp.path()).canonicalFilePath());
        dl = base.filePath("dl");
        old = base.filePath("dl.old");
        other = base.filePath("other");
        ASSERT_TRUE(QDir().mkpath(other));
    }

    void run(const std::vector<Row>& rows, const std::function<void(int)>& act) {
        v.setLabelText(Vantrove::DLDIR, dl);
        for (std::size_t k = 0; k < rows.size(); ++k) {
            const std::string name = "r" + std::to_string(k + 1);
            ArchiveReply reply = ArchiveReply::ofSize(rows[k].size, seed + k);
            if (rows[k].stall == Row::BeforeStatus) reply.stallBeforeStatus = true;
            if (rows[k].stall == Row::InBody) reply.stallAfter = heldAfter;
            server.on(name, reply);
            q()->addQueryRow(QStringLiteral("QEB.Ostrel.Product"), QString::fromStdString(name), "QEB_ZIP");
        }
        const std::size_t asked = server.requestLines().size();
        Task task([this] { FileDownloader(&v).run(); });
        for (std::size_t k = 0; k < rows.size(); ++k) {
            if (rows[k].stall == Row::Straight) continue;
            const int row = static_cast<int>(k);
            ASSERT_TRUE(waitUntil(
                [&] {
                    return server.requestLines().size() == asked + k + 1 && server.stalled() == 1 &&
                           (rows[k].stall != Row::InBody || !file(row).isEmpty());
                },
                60s));
            act(row);
            server.release();
        }
        ASSERT_TRUE(waitUntil([&] { return !task.isAlive(); }, 120s)) << "the run never ended";
        QCoreApplication::processEvents();
        ASSERT_EQ(r()->getRowCount(), static_cast<int>(rows.size()));
        expectEveryRowEnded();
    }

    QString file(int row) { return r()->getValueAt(row, RunlogColumn::File).toString(); }
    // The row is complete, and its "File" cell names a file that holds its product, byte for byte.
    void expectProductAt(int row, std::int64_t size, const QString& folder) {
        SCOPED_TRACE(row);
        EXPECT_EQ(status(row), "Complete");
        EXPECT_EQ(QFileInfo(file(row)).absolutePath(), folder);
        EXPECT_EQ(ArchiveServer::fileBytes(file(row)), ArchiveServer::bodyPrefix(seed + row, size));
        EXPECT_TRUE(q()->getValueAt(row, QueryColumn::Downloaded).toBool());
    }
    void expectNoProduct(int row, const QString& why) {
        SCOPED_TRACE(row);
        EXPECT_EQ(status(row).toStdString(), why.toStdString());
        EXPECT_FALSE(q()->getValueAt(row, QueryColumn::Downloaded).toBool());
    }
    QStringList filesIn(const QString& folder) const { return QDir(folder).entryList(QDir::Files); }
    QString cannot(const QString& why) const { return "Cannot create a product file in " + dl + ": " + why; }

    QString dl, old, other;
};

void rename(const QString& from, const QString& to) { ASSERT_TRUE(QDir().rename(from, to)); }
void removeAll(const QString& path) { ASSERT_TRUE(QDir(path).removeRecursively()); }
void mkdir(const QString& path) { ASSERT_TRUE(QDir().mkdir(path)); }
void symlink(const QString& target, const QString& at) { ASSERT_TRUE(QFile::link(target, at)); }

// The folder changed while the run waits on its second row (and, in one case, changed back on
// its third): a row makes its product only in a real folder at the path, never through a symlink
// that was not there when the run began.
struct FolderSwap {
    const char* name;
    std::function<void(const QString& dl, const QString& old, const QString& other)> act;
    // Why rows 2 and 3 get no product file; nothing: both make theirs in the folder at the path.
    const char* refused;
    bool oldHoldsTheFirst;
    // Done on the third row's stall: the folder made again, that row makes its product.
    bool madeAgainAtTheThird = false;
};

void PrintTo(const FolderSwap& f, std::ostream* os) { *os << f.name; }

const FolderSwap folderSwaps[] = {
    {"RemovedAndASymlinkPut",
     [](const QString& dl, const QString&, const QString& other) {
         removeAll(dl);
         symlink(other, dl);
     },
     "the folder has been replaced by a symbolic link", false},
    {"MovedAndASymlinkPut",
     [](const QString& dl, const QString& old, const QString& other) {
         rename(dl, old);
         symlink(other, dl);
     },
     "the folder has been replaced by a symbolic link", true},
    {"ASymlinkPutThenTheFolderMadeAgain",
     [](const QString& dl, const QString&, const QString& other) {
         removeAll(dl);
         symlink(other, dl);
     },
     "the folder has been replaced by a symbolic link", false, true},
    {"MovedAndMadeAgain",
     [](const QString& dl, const QString& old, const QString&) {
         rename(dl, old);
         mkdir(dl);
     },
     nullptr, true},
    {"MovedAway", [](const QString& dl, const QString& old, const QString&) { rename(dl, old); },
     "the folder no longer exists", true},
    {"AFilePut",
     [](const QString& dl, const QString&, const QString&) {
         removeAll(dl);
         QFile plain(dl);
         ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
     },
     "Not a directory", false},
};

class FolderSwapRun : public FolderRun, public ::testing::WithParamInterface<FolderSwap> {};

TEST_P(FolderSwapRun, ProductsGoOnlyToARealFolderAtThePath) {
    const FolderSwap& f = GetParam();
    ASSERT_TRUE(QDir().mkpath(dl));
    run({{1000}, {2000, Row::BeforeStatus}, {3000, Row::BeforeStatus}}, [&](int row) {
        if (row == 1) f.act(dl, old, other);
        if (row == 2 && f.madeAgainAtTheThird) {
            ASSERT_TRUE(QFile::remove(dl));
            mkdir(dl);
        }
    });

    EXPECT_EQ(status(0), "Complete");
    if (f.oldHoldsTheFirst) {
        ASSERT_EQ(filesIn(old).size(), 1);
        EXPECT_EQ(ArchiveServer::fileBytes(QDir(old).filePath(filesIn(old)[0])),
                  ArchiveServer::bodyPrefix(seed, 1000));
    }
    for (const int row : {1, 2}) {
        const std::int64_t size = row == 1 ? 2000 : 3000;
        if (!f.refused || (row == 2 && f.madeAgainAtTheThird)) {
            expectProductAt(row, size, dl);
        } else {
            expectNoProduct(row, cannot(QString::fromLatin1(f.refused)));
            EXPECT_TRUE(file(row).isEmpty()) << row;
        }
    }
    EXPECT_EQ(label(Vantrove::TOTALPRODUCTS),
              QString::number(1 + (f.refused ? 0 : 2) + (f.madeAgainAtTheThird ? 1 : 0)));
    // Nothing ever goes through the symlink.
    EXPECT_TRUE(QDir(other).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Swaps, FolderSwapRun, ::testing::ValuesIn(folderSwaps),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// A run begun with the path a symlink to the user's folder follows it, also when it is pointed
// elsewhere during the run; the cells name the path through the link, which holds the products.
TEST_F(FolderRun, ARunBegunThroughASymlinkFollowsIt) {
    const QString real = tmp.filePath("real");
    const QString real2 = tmp.filePath("real2");
    ASSERT_TRUE(QDir().mkpath(real));
    ASSERT_TRUE(QDir().mkpath(real2));
    symlink(real, dl);
    run({{1000}, {2000, Row::BeforeStatus}, {3000}}, [&](int) {
        expectProductAt(0, 1000, dl);
        ASSERT_TRUE(QFile::remove(dl));
        symlink(real2, dl);
    });
    for (const int row : {1, 2}) expectProductAt(row, std::int64_t{1000} * (row + 1), dl);
    EXPECT_EQ(filesIn(real), QStringList{QFileInfo(file(0)).fileName()});
    EXPECT_EQ(filesIn(real2).size(), 2);
}

// The product's file, or its folder, changed while the product comes: it counts as downloaded
// only where its "File" cell and "dlFile" say it is. The next row's file goes to a real folder at
// the path, or is refused.
struct FileChange {
    const char* name;
    std::function<void(const QString& dl, const QString& file, const QString& old, const QString& other)> act;
    const char* nextRefused;  // why the next row gets no file; nothing: it makes its own in the folder
    // Where the whole product is afterwards, from the folders and the name it was made with;
    // nothing: the row fails with `failure`.
    std::function<QString(const QString& dl, const QString& name, const QString& old)> at;
    const char* failure = nullptr;
    bool keptElsewhere = false;  // "kept" in the other folder holds the whole product
};

void PrintTo(const FileChange& f, std::ostream* os) { *os << f.name; }

QString inOld(const QString&, const QString& name, const QString& old) { return QDir(old).filePath(name); }

const FileChange fileChanges[] = {
    {"FolderMovedAway",
     [](const QString& dl, const QString&, const QString& old, const QString&) { rename(dl, old); },
     "the folder no longer exists", inOld},
    {"FolderMovedAndMadeAgain",
     [](const QString& dl, const QString&, const QString& old, const QString&) {
         rename(dl, old);
         mkdir(dl);
     },
     nullptr, inOld},
    {"FolderMovedAndASymlinkPut",
     [](const QString& dl, const QString&, const QString& old, const QString& other) {
         rename(dl, old);
         symlink(other, dl);
     },
     "the folder has been replaced by a symbolic link", inOld},
    {"FileRenamed",
     [](const QString& dl, const QString& file, const QString&, const QString&) {
         rename(file, QDir(dl).filePath("renamed.zip"));
     },
     nullptr,
     [](const QString& dl, const QString&, const QString&) { return QDir(dl).filePath("renamed.zip"); }},
    {"FileRemoved",
     [](const QString&, const QString& file, const QString&, const QString&) {
         ASSERT_TRUE(QFile::remove(file));
     },
     nullptr, nullptr, "The product file was removed"},
    {"FolderRemoved",
     [](const QString& dl, const QString&, const QString&, const QString&) { removeAll(dl); },
     "the folder no longer exists", nullptr, "The product file was removed"},
    {"FolderRemovedAndASymlinkPut",
     [](const QString& dl, const QString&, const QString&, const QString& other) {
         removeAll(dl);
         symlink(other, dl);
     },
     "the folder has been replaced by a symbolic link", nullptr, "The product file was removed"},
    // Its one name is one the process was never told of.
    {"FileLinkedElsewhereAndItsNameRemoved",
     [](const QString&, const QString& file, const QString&, const QString& other) {
         ASSERT_EQ(::link(QFile::encodeName(file).constData(),
                          QFile::encodeName(QDir(other).filePath("kept")).constData()),
                   0);
         ASSERT_TRUE(QFile::remove(file));
     },
     nullptr, nullptr, "The product file was moved and cannot be found", true},
};

class FileChangeRun : public FolderRun, public ::testing::WithParamInterface<FileChange> {};

TEST_P(FileChangeRun, TheProductCountsOnlyWhereTheRunLogSaysItIs) {
    const FileChange& f = GetParam();
    constexpr std::int64_t size = 10'000;
    ASSERT_TRUE(QDir().mkpath(dl));
    QString made;
    run({{size, Row::InBody}, {3000}}, [&](int) {
        made = file(0);
        f.act(dl, made, old, other);
    });
    const QString name = QFileInfo(made).fileName();
    int products = 0;
    if (f.at) {
        const QString at = f.at(dl, name, old);
        expectProductAt(0, size, QFileInfo(at).absolutePath());
        EXPECT_EQ(file(0), at);
        ++products;
    } else {
        expectNoProduct(0, QString::fromLatin1(f.failure));
        EXPECT_FALSE(QFileInfo::exists(made));
    }
    if (f.nextRefused) {
        expectNoProduct(1, cannot(QString::fromLatin1(f.nextRefused)));
        EXPECT_TRUE(file(1).isEmpty());
    } else {
        expectProductAt(1, 3000, dl);
        ++products;
    }
    EXPECT_EQ(label(Vantrove::TOTALPRODUCTS), QString::number(products));
    EXPECT_EQ(label(Vantrove::TOTALBYTES), QString::number((f.at ? size : 0) + (f.nextRefused ? 0 : 3000)));
    const QStringList elsewhere = filesIn(other);
    if (f.keptElsewhere) {
        // Nothing lost: the bytes are where the user put them.
        ASSERT_EQ(elsewhere, QStringList{"kept"});
        EXPECT_EQ(ArchiveServer::fileBytes(QDir(other).filePath("kept")),
                  ArchiveServer::bodyPrefix(seed, size));
    } else {
        EXPECT_TRUE(elsewhere.isEmpty()) << elsewhere.join(' ').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, FileChangeRun, ::testing::ValuesIn(fileChanges),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// With one row, "dlFile" and "dlStatus" are that row's last word: where the product moved with its
// folder is, or "Error" for one whose file was removed.
TEST_F(FolderRun, TheLabelsSayWhereTheProductIsOrThatItFailed) {
    for (const bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "removed" : "moved");
        v.clearTabs();
        QDir(old).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dl));
        QString made;
        run({{10'000, Row::InBody}}, [&](int) {
            made = file(0);
            if (removed) {
                ASSERT_TRUE(QFile::remove(made));
            } else {
                rename(dl, old);
            }
        });
        if (removed) {
            expectNoProduct(0, "The product file was removed");
            EXPECT_EQ(label(Vantrove::DLSTATUS), "Error");
            EXPECT_TRUE(filesIn(dl).isEmpty());
        } else {
            const QString at = QDir(old).filePath(QFileInfo(made).fileName());
            expectProductAt(0, 10'000, old);
            EXPECT_EQ(file(0), at);
            EXPECT_EQ(label(Vantrove::DLFILE), at);
            EXPECT_EQ(label(Vantrove::DLSTATUS), "Complete");
        }
    }
}
}  // namespace

namespace {
// The download directory removed while the run waits on its second row, and made again at its
// path or not: later products go to the folder that is there, or fail saying it is gone.
TEST_F(FaultRun, ADirectoryRemovedDuringTheRunIsOpenedAgainAtItsPath) {
    for (const bool madeAgain : {true, false}) {
        SCOPED_TRACE(madeAgain ? "made again" : "gone");
        v.clearTabs();
        const QString dl = tmp.filePath(madeAgain ? "again" : "gone");
        ASSERT_TRUE(QDir().mkpath(dl));
        server.on("first", sized(1000));
        ArchiveReply second = sized(2000);
        second.stallBeforeStatus = true;
        server.on("second", second);
        server.on("third", sized(3000));
        v.setLabelText(Vantrove::DLDIR, dl);
        for (const char* product : {"first", "second", "third"})
            q()->addQueryRow(QStringLiteral("QEB.Ostrel.Product"), product, "RAW");
        Task run([this] { FileDownloader(&v).run(); });
        ASSERT_TRUE(waitUntil([&] { return server.stalled() == 1; }, 60s));
        ASSERT_TRUE(QDir(dl).removeRecursively());
        if (madeAgain) {
            ASSERT_TRUE(QDir().mkpath(dl));
        }
        server.release();
        ASSERT_TRUE(waitUntil([&] { return !run.isAlive(); }, 60s));

        ASSERT_EQ(r()->getRowCount(), 3);
        EXPECT_EQ(status(0), "Complete");
        for (const int row : {1, 2}) {
            if (madeAgain) {
                EXPECT_EQ(status(row).toStdString(), "Complete") << row;
                const QString file = r()->getValueAt(row, RunlogColumn::File).toString();
                EXPECT_EQ(QFileInfo(file).absolutePath().toStdString(), dl.toStdString());
                EXPECT_EQ(ArchiveServer::fileBytes(file),
                          ArchiveServer::bodyPrefix(seed, row == 1 ? 2000 : 3000));
            } else {
                EXPECT_EQ(
                    status(row).toStdString(),
                    ("Cannot create a product file in " + dl + ": the folder no longer exists").toStdString())
                    << row;
            }
        }
        EXPECT_EQ(QDir(dl).entryList(QDir::Files).size(), madeAgain ? 2 : 0);
    }
}
}  // namespace
