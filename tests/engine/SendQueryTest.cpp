#include "engine/HttpConnection.h"
#include "engine/IOException.h"
#include "engine/ProductFile.h"
#include "model/Columns.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/RunSettings.h"
#include "toolkit/DeleteOnExit.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

// ---- complete downloads -------------------------------------------------------------------

class CompleteDownload : public EngineTest, public ::testing::WithParamInterface<std::int64_t> {};

TEST_P(CompleteDownload, FileIsWhatTheServerSentAndEverythingIsCounted) {
    const std::int64_t size = GetParam();
    server.on("p1", ArchiveReply::ofSize(size, 7));
    Vantrove::totalProducts.store(2);
    Vantrove::totalBytes.store(1000);
    SizeRecorder sizes(rModel());
    start("p1");
    ASSERT_TRUE(finished());

    EXPECT_EQ(cell(RunlogColumn::Status).toString(), "Complete");
    EXPECT_EQ(label(Vantrove::DLSTATUS), "Complete");
    const QStringList files = productFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(QRegularExpression("^product_[0-9]+\\.zip$").match(files[0]).hasMatch())
        << files[0].toStdString();
    const QString path = QDir(dir.path()).absoluteFilePath(files[0]);
    EXPECT_EQ(cell(RunlogColumn::File).toString(), path);
    EXPECT_EQ(label(Vantrove::DLFILE), path);
    EXPECT_EQ(QFileInfo(path).size(), size);
    EXPECT_EQ(ArchiveServer::fileDigest(path), ArchiveServer::digest(7, size));
    // The user's normal permissions for a new file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

    // A stated length of 0 reads nothing, so no size is ever written.
    if (size > 0) {
        EXPECT_EQ(cell(RunlogColumn::Size), QVariant(qlonglong(size)));
    } else {
        EXPECT_FALSE(cell(RunlogColumn::Size).isValid());
    }
    EXPECT_EQ(label(Vantrove::DLBYTES), size > 0 ? QString::number(size) : QString("0"));
    EXPECT_EQ(Vantrove::totalProducts.load(), 3);
    EXPECT_EQ(Vantrove::totalBytes.load(), 1000 + size);
    EXPECT_EQ(label(Vantrove::TOTALPRODUCTS), "3");
    EXPECT_EQ(label(Vantrove::TOTALBYTES), QString::number(1000 + size));
    EXPECT_EQ(qModel()->getValueAt(qrow, QueryColumn::Downloaded), QVariant(true));
    EXPECT_TRUE(cell(RunlogColumn::EndTime).isValid());
    EXPECT_EQ(cell(RunlogColumn::DlTime).typeId(), QMetaType::Double);

    // A checkpoint at the start, one before the status, and one after every block: blocks of
    // at most 2048 bytes. A small product comes whole with the head, so its blocks are 2048
    // bytes and a last one of what is left; a large one comes in pieces whose ends cut blocks.
    const std::int64_t fewest = 2 + (size + 2047) / 2048;
    if (size <= 65'536)
        EXPECT_EQ(counting->checkpoints.load(), fewest);
    else
        EXPECT_GE(counting->checkpoints.load(), fewest);
    // "Size" rose with the blocks and ended on the product's size.
    qlonglong before = 0;
    for (qlonglong s : sizes.recorded()) {
        EXPECT_GT(s, before);
        before = s;
    }
    EXPECT_EQ(before, size);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CompleteDownload,
                         ::testing::Values<std::int64_t>(0, 1, 2047, 2048, 2049, 5000, 50'000'000));

TEST_F(EngineTest, BodyWithoutStatedLengthIsReadToItsEnd) {
    for (auto framing : {ArchiveReply::Framing::Chunked, ArchiveReply::Framing::Close}) {
        const std::string product = framing == ArchiveReply::Framing::Chunked ? "chunked" : "closed";
        ArchiveReply reply = ArchiveReply::ofSize(700'001, 3);
        reply.framing = framing;
        server.on(product, reply);
        start(QString::fromStdString(product));
        ASSERT_TRUE(finished());
        EXPECT_EQ(cell(RunlogColumn::Status).toString(), "Complete") << product;
        EXPECT_EQ(cell(RunlogColumn::Size), QVariant(qlonglong(700'001))) << product;
        EXPECT_EQ(ArchiveServer::fileDigest(cell(RunlogColumn::File).toString()),
                  ArchiveServer::digest(3, 700'001))
            << product;
        EXPECT_EQ(qModel()->getValueAt(qrow, QueryColumn::Downloaded), QVariant(true));
    }
}

TEST_F(EngineTest, RedirectIsFollowed) {
    ArchiveReply moved = ArchiveReply::refused(302, std::string("Found"));
    moved.size = 500;  // a redirect's own body is not part of the product
    moved.location = "/prod?object=S&keywordQuery=OFSN+%3D+there+AND+RT+%3D+RAW";
    server.on("here", moved);
    server.on("there", ArchiveReply::ofSize(3000, 5));
    start("here", "RAW");
    ASSERT_TRUE(finished());
    EXPECT_EQ(cell(RunlogColumn::Status).toString(), "Complete");
    EXPECT_TRUE(cell(RunlogColumn::File).toString().endsWith(".txt"));
    EXPECT_EQ(ArchiveServer::fileDigest(cell(RunlogColumn::File).toString()), ArchiveServer::digest(5, 3000));
    EXPECT_EQ(server.requestLines().size(), 2u);
}

// ---- a body that ends early ---------------------------------------------------------------

TEST_F(EngineTest, BodyEndingBeforeItsStatedLengthFailsAndKeepsThePartialFile) {
    struct Case {
        std::string product;
        std::int64_t sent;
        std::int64_t stated;
    };
    // The second case states more than 2 GiB: the length is counted in 64 bits.
    for (const Case& c : {Case{"short", 3000, 5000}, Case{"huge", 10'000, 3'221'225'472}}) {
        ArchiveReply reply = ArchiveReply::ofSize(c.sent, 9);
        reply.statedLength = c.stated;
        server.on(c.product, reply);
        start(QString::fromStdString(c.product));
        ASSERT_TRUE(finished());
        EXPECT_EQ(
            cell(RunlogColumn::Status).toString().toStdString(),
            "Transfer ended after " + std::to_string(c.sent) + " of " + std::to_string(c.stated) + " bytes");
        EXPECT_EQ(label(Vantrove::DLSTATUS), "Error");
        EXPECT_EQ(qModel()->getValueAt(qrow, QueryColumn::Downloaded), QVariant(false));
        EXPECT_EQ(Vantrove::totalProducts.load(), 0);
        EXPECT_EQ(ArchiveServer::fileBytes(cell(RunlogColumn::File).toString()),
                  ArchiveServer::bodyPrefix(9, c.sent));
        EXPECT_TRUE(cell(RunlogColumn::EndTime).isValid());
    }
}

TEST_F(EngineTest, ContentLengthAboveTwoGibibytesIsKept) {
    ArchiveReply reply = ArchiveReply::ofSize(0);
    reply.statedLength = 3'221'225'472;
    server.on("big", reply);
    HttpConnection c((SendQuery::queryUrl(server.baseUrl(), "S", "big", "RAW")).toStdString());
    EXPECT_EQ(c.getResponseCode(), 200);
    EXPECT_EQ(c.getContentLength(), std::optional<std::int64_t>(3'221'225'472));
}

// ---- refused requests and failures ----------------------------------------------------------

TEST_F(EngineTest, RefusedStatusShowsItsReasonPhrase) {
    struct Case {
        std::string product;
        ArchiveReply reply;
        QString shown;
    };
    ArchiveReply noReason = ArchiveReply::refused(404, std::nullopt);
    ArchiveReply afterContinue = ArchiveReply::refused(404, std::string("Gone Fishing"));
    afterContinue.interimContinue = true;
    ArchiveReply redirected = ArchiveReply::refused(301, std::string("Moved Permanently"));
    redirected.location = "/prod?object=S&keywordQuery=OFSN+%3D+nowhere+AND+RT+%3D+RAW";
    const std::vector<Case> cases{
        {"missing", ArchiveReply::refused(404, std::string("Not Found")), "Not Found"},
        {"bare", noReason, ""},
        {"busy", ArchiveReply::refused(503, std::string("Service Unavailable")), "Service Unavailable"},
        {"interim", afterContinue, "Gone Fishing"},
        {"redirected", redirected, "Not Found"},
    };
    for (const Case& c : cases) {
        server.on(c.product, c.reply);
        start(QString::fromStdString(c.product));
        ASSERT_TRUE(finished());
        EXPECT_EQ(cell(RunlogColumn::Status), QVariant(c.shown)) << c.product;
        EXPECT_EQ(label(Vantrove::DLSTATUS), c.shown) << c.product;
        EXPECT_TRUE(cell(RunlogColumn::EndTime).isValid());
        EXPECT_EQ(qModel()->getValueAt(qrow, QueryColumn::Downloaded), QVariant(false));
    }
    EXPECT_TRUE(productFiles().isEmpty());
}

TEST_F(EngineTest, IoFailureShowsItsMessageAndErrorWithoutAFile) {
    const std::uint16_t port = ArchiveServer::closedPort();
    struct Case {
        QString base;
        QString dlDir;
        QString pattern;  // the whole "Status" text
    };
    const QString missingDir = dir.path() + "/not/there";
    const std::vector<Case> cases{
        {QString("http://127.0.0.1:%1").arg(port), dir.path(),
         QString("Failed to connect to 127\\.0\\.0\\.1 port %1 after [0-9]+ ms: .+").arg(port)},
        {"http://no-such-host.invalid", dir.path(), "Could not resolve host: no-such-host\\.invalid"},
        {server.baseUrl(), missingDir,
         QRegularExpression::escape("Cannot create a product file in " + missingDir +
                                    ": No such file or directory")},
    };
    server.on("p", ArchiveReply::ofSize(100));
    for (const Case& c : cases) {
        setQueryServer(v, c.base);
        v.setLabelText(Vantrove::DLDIR, c.dlDir);
        start("p");
        ASSERT_TRUE(finished());
        const QString status = cell(RunlogColumn::Status).toString();
        EXPECT_TRUE(QRegularExpression("^" + c.pattern + "$").match(status).hasMatch())
            << status.toStdString() << " for " << c.base.toStdString();
        EXPECT_EQ(label(Vantrove::DLSTATUS), "Error");
        EXPECT_TRUE(cell(RunlogColumn::EndTime).isValid());
        EXPECT_EQ(qModel()->getValueAt(qrow, QueryColumn::Downloaded), QVariant(false));
    }
    EXPECT_TRUE(productFiles().isEmpty());
}

// ---- checkpoints --------------------------------------------------------------------------

TEST_F(EngineTest, StopAtFirstCheckpointSendsNothingAndWritesNoEndTime) {
    server.on("p", ArchiveReply::ofSize(100));
    v.setRunState(Vantrove::STOP);
    start("p");
    ASSERT_TRUE(finished());
    EXPECT_EQ(cell(RunlogColumn::Status).toString(), "Stopped");
    EXPECT_EQ(label(Vantrove::DLSTATUS), "Stopped");
    EXPECT_FALSE(cell(RunlogColumn::EndTime).isValid());
    EXPECT_FALSE(cell(RunlogColumn::DlTime).isValid());
    EXPECT_TRUE(server.requestLines().empty());
}

TEST_F(EngineTest, SkipAtSecondCheckpointSendsNothingButWritesEndTime) {
    server.on("p", ArchiveReply::ofSize(100));
    v.scriptRunStates({Vantrove::RUN, Vantrove::SKIP});
    start("p");
    ASSERT_TRUE(finished());
    EXPECT_EQ(cell(RunlogColumn::Status).toString(), "Skipped");
    EXPECT_EQ(label(Vantrove::DLSTATUS), "Skipped");
    EXPECT_TRUE(cell(RunlogColumn::EndTime).isValid());
    EXPECT_TRUE(cell(RunlogColumn::DlTime).isValid());
    EXPECT_TRUE(server.requestLines().empty());
    EXPECT_TRUE(productFiles().isEmpty());
}

// Skip chosen just before the checkpoint after a block: that block is not written, the ones
// before it are. The checkpoints count 1 at the start, 2 before the status, then one per block.
TEST_F(EngineTest, SkipDuringCopyDropsTheBlockReadLastAndKeepsThePartialFile) {
    struct Case {
        std::int64_t size;
        int skipAt;
        std::int64_t kept;
    };
    // 5000 bytes come as 2048, 2048 and 904.
    for (const Case& c : {Case{10'000, 4, 2048}, Case{5000, 5, 4096}, Case{5000, 3, 0}}) {
        SCOPED_TRACE(c.skipAt);
        v.setRunState(Vantrove::RUN);
        server.on("p", ArchiveReply::ofSize(c.size, 4));
        prepare("p");
        counting->skipAt = c.skipAt;
        launch();
        ASSERT_TRUE(finished());
        EXPECT_EQ(cell(RunlogColumn::Status).toString(), "Skipped");
        EXPECT_EQ(cell(RunlogColumn::Size).toLongLong(), c.kept);
        EXPECT_EQ(counting->checkpoints.load(), c.skipAt);
        EXPECT_TRUE(cell(RunlogColumn::EndTime).isValid());
        EXPECT_EQ(ArchiveServer::fileBytes(cell(RunlogColumn::File).toString()),
                  ArchiveServer::bodyPrefix(4, c.kept));
        EXPECT_EQ(qModel()->getValueAt(qrow, QueryColumn::Downloaded), QVariant(false));
    }
}

TEST_F(EngineTest, SkipOrStopIsSeenWhileBlocked) {
    struct Case {
        std::string product;
        bool beforeStatus;
        int state;
        QString shown;
    };
    for (const Case& c : {Case{"connecting", true, Vantrove::STOP, "Stopped"},
                          Case{"reading", false, Vantrove::SKIP, "Skipped"}}) {
        ArchiveReply reply = ArchiveReply::ofSize(10'000, 2);
        if (c.beforeStatus) {
            reply.stallBeforeStatus = true;
        } else {
            reply.stallAfter = 4096;
        }
        server.on(c.product, reply);
        v.setRunState(Vantrove::RUN);
        start(QString::fromStdString(c.product));
        ASSERT_TRUE(waitUntil([&] {
            return server.stalled() == 1 && (c.beforeStatus || cell(RunlogColumn::Size).toLongLong() == 4096);
        }));
        v.setRunState(c.state);
        ASSERT_TRUE(finished());
        EXPECT_EQ(cell(RunlogColumn::Status).toString(), c.shown);
        EXPECT_EQ(label(Vantrove::DLSTATUS), c.shown);
        EXPECT_TRUE(cell(RunlogColumn::EndTime).isValid());
        if (!c.beforeStatus) {
            EXPECT_EQ(ArchiveServer::fileBytes(cell(RunlogColumn::File).toString()),
                      ArchiveServer::bodyPrefix(2, 4096));
        }
        server.release();
    }
}

TEST_F(EngineTest, PauseHoldsTheAttemptAsLiveAndResumeContinuesTheSameFile) {
    setPausePoll(v, 1000ms);  // the real poll
    ArchiveReply reply = ArchiveReply::ofSize(20'000, 6);
    reply.stallAfter = 4096;
    server.on("p", reply);
    start("p");
    ASSERT_TRUE(waitUntil([&] { return cell(RunlogColumn::Size).toLongLong() == 4096; }));
    v.setRunState(Vantrove::PAUSE);
    const QDateTime paused = QDateTime::currentDateTime();
    server.release();
    // A paused attempt keeps its progress time current, so the watchdog never finds it idle.
    ASSERT_TRUE(waitUntil([&] { return worker->getBlockStartTime() >= paused.addMSecs(2500); }));
    EXPECT_LE(cell(RunlogColumn::Size).toLongLong(), 6144);
    v.setRunState(Vantrove::RUN);
    ASSERT_TRUE(finished());
    EXPECT_EQ(cell(RunlogColumn::Status).toString(), "Complete");
    ASSERT_EQ(productFiles().size(), 1);
    EXPECT_EQ(ArchiveServer::fileDigest(cell(RunlogColumn::File).toString()),
              ArchiveServer::digest(6, 20'000));
}

// ---- rate ---------------------------------------------------------------------------------

TEST_F(EngineTest, FirstBlockRateIsTakenSinceTheStartOfTheAttempt) {
    ArchiveReply reply = ArchiveReply::ofSize(2048);
    reply.stallBeforeStatus = true;
    server.on("p", reply);
    const QDateTime t0 = QDateTime::currentDateTime();
    start("p", "QEB_ZIP", t0);
    ASSERT_TRUE(waitUntil([&] { return server.stalled() == 1; }));
    std::this_thread::sleep_until(
        std::chrono::system_clock::time_point(std::chrono::milliseconds(t0.toMSecsSinceEpoch() + 512)));
    const qint64 released = QDateTime::currentMSecsSinceEpoch() - t0.toMSecsSinceEpoch();
    server.release();
    ASSERT_TRUE(finished());
    const qint64 ended = QDateTime::currentMSecsSinceEpoch() - t0.toMSecsSinceEpoch();
    // 2048 bytes at 512 ms show "4000"; the block can only have come later than that.
    ASSERT_GE(released, 512);
    const qint64 rate = label(Vantrove::DLBYTERATE).toLongLong();
    EXPECT_LE(rate, qint64{2048} * 1000 / released);
    EXPECT_GE(rate, qint64{2048} * 1000 / ended);
    if (ended == 512) {
        EXPECT_EQ(label(Vantrove::DLBYTERATE), "4000");
    }
}

TEST_F(EngineTest, RateLabelKeepsItsTextUntilABlockHasAnElapsedTime) {
    server.on("p", ArchiveReply::ofSize(2048));
    v.setLabelText(Vantrove::DLBYTERATE, "777");
    start("p", "QEB_ZIP", QDateTime::currentDateTime().addSecs(3600));
    ASSERT_TRUE(finished());
    EXPECT_EQ(cell(RunlogColumn::Status).toString(), "Complete");
    EXPECT_EQ(label(Vantrove::DLBYTERATE), "777");
}

// ---- product files and the query ------------------------------------------------------------

TEST(SendQueryNames, SuffixFollowsTheReturnType) {
    const std::vector<std::pair<QString, QString>> cases{
        {"QEB_ZIP", ".zip"},   {"QEB_ZIPN", ".zip"},  {"QEB_ZIPD", ".zip"},  {"QEB_ZIPQ", ".zip"},
        {"QEB_JPEG", ".jpeg"}, {"QEB_JPEGX", ".txt"}, {"QEB_LABEL", ".txt"}, {"RAW", ".txt"},
        {"qeb_zip", ".txt"},   {"qeb_jpeg", ".txt"},  {"", ".txt"},          {"XQEB_ZIP", ".txt"},
    };
    for (const auto& [type, suffix] : cases)
        EXPECT_EQ(SendQuery::suffixFor(type), suffix) << type.toStdString();
}

TEST(SendQueryNames, QueryIsTheQueryListLineWithUnsafeBytesEncoded) {
    const std::vector<std::pair<QString, QString>> cases{
        {"a.b_c-d~e", "a.b_c-d~e"},
        {"x+y%3Dz&w=v/u:t@s!$'()*,;?[]", "x+y%3Dz&w=v/u:t@s!$'()*,;?[]"},  // as it stands, like the .ql line
        {"a b", "a%20b"},
        {"a#b", "a%23b"},
        {"a\r\nb\tc", "a%0D%0Ab%09c"},
        {"\"<>\\^`{|}", "%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {QString::fromUtf8("\xC3\xA9\x7F"), "%C3%A9%7F"},
    };
    for (const auto& [value, sent] : cases)
        EXPECT_EQ(SendQuery::queryUrl("http://host:1", "S", value, "RAW"),
                  "http://host:1/prod?object=S&keywordQuery=OFSN+%3D+" + sent + "+AND+RT+%3D+RAW")
            << value.toStdString();
}

TEST_F(EngineTest, UnsafeValueArrivesAsOneWellFormedRequestLine) {
    const std::string product = "dir one/file#2\r\nX-Evil: 1";
    server.on(product, ArchiveReply::ofSize(10));
    start(QString::fromStdString(product), "QEB_ZIP", QDateTime::currentDateTime(), "QEB Ostrel");
    ASSERT_TRUE(finished());
    EXPECT_EQ(cell(RunlogColumn::Status).toString(), "Complete");
    const auto lines = server.requestLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "GET /prod?object=QEB%20Ostrel&keywordQuery=OFSN+%3D+dir%20one/file%232%0D%0AX-Evil:%201"
              "+AND+RT+%3D+QEB_ZIP HTTP/1.1");
}

// ---- abandoned attempts -------------------------------------------------------------------

TEST_F(EngineTest, AbandonedWorkerIsCutLooseAndItsFileDeletedAtExit) {
    ArchiveReply reply = ArchiveReply::ofSize(10'000);
    reply.stallAfter = 2048;
    server.on("p", reply);
    start("p");
    ASSERT_TRUE(
        waitUntil([&] { return cell(RunlogColumn::Size).toLongLong() == 2048 && server.stalled() == 1; }));
    const QString path = cell(RunlogColumn::File).toString();
    std::stringstream err;
    std::streambuf* old = std::cerr.rdbuf(err.rdbuf());
    worker->setTerminate();
    std::cerr.rdbuf(old);
    EXPECT_EQ(err.str(), "Delete failed file: " + QFileInfo(path).fileName().toStdString() + "\n");
    // Ends although the server still holds the body back.
    ASSERT_TRUE(finished());
    EXPECT_EQ(server.stalled(), 1);
    EXPECT_EQ(cell(RunlogColumn::Status).toString(), "Downloading");
    EXPECT_FALSE(cell(RunlogColumn::EndTime).isValid());
    EXPECT_TRUE(QFileInfo::exists(path));
    DeleteOnExit::run();
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(EngineTest, AbandonedBeforeItsFileExistsLeavesNothing) {
    ArchiveReply reply = ArchiveReply::ofSize(100);
    reply.stallBeforeStatus = true;
    server.on("p", reply);
    start("p");
    ASSERT_TRUE(waitUntil([&] { return server.stalled() == 1; }));
    std::stringstream err;
    std::streambuf* old = std::cerr.rdbuf(err.rdbuf());
    worker->setTerminate();
    std::cerr.rdbuf(old);
    EXPECT_EQ(err.str(), "");
    ASSERT_TRUE(finished());
    EXPECT_EQ(cell(RunlogColumn::Status).toString(), "Connecting");
    EXPECT_FALSE(cell(RunlogColumn::EndTime).isValid());
    EXPECT_TRUE(productFiles().isEmpty());
}

TEST_F(EngineTest, LateWritesStayOutOfRowsFilledSince) {
    ArchiveReply reply = ArchiveReply::ofSize(10'000);
    reply.stallAfter = 2048;
    server.on("p", reply);
    start("p");
    ASSERT_TRUE(
        waitUntil([&] { return cell(RunlogColumn::Size).toLongLong() == 2048 && server.stalled() == 1; }));
    // The tables are cleared and refilled while the worker still runs.
    rModel()->setRowCount(0);
    qModel()->setRowCount(0);
    qModel()->addQueryRow("S2", "other", "RAW");
    rModel()->addRunlogRow(1, "S2", "other", QVariant(), "Connecting", "t", {}, {}, {});
    server.release();
    ASSERT_TRUE(finished());
    EXPECT_EQ(label(Vantrove::DLSTATUS), "Complete");
    EXPECT_EQ(rModel()->getValueAt(0, RunlogColumn::Status).toString(), "Connecting");
    EXPECT_FALSE(rModel()->getValueAt(0, RunlogColumn::Size).isValid());
    EXPECT_FALSE(rModel()->getValueAt(0, RunlogColumn::EndTime).isValid());
    EXPECT_FALSE(rModel()->getValueAt(0, RunlogColumn::File).isValid());
    EXPECT_EQ(qModel()->getValueAt(0, QueryColumn::Downloaded), QVariant(false));
}

// The scheduler may give up on an attempt and add the next one's row before the worker's
// thread has even started; the worker still writes to the row it was made for.
TEST_F(EngineTest, WorkerStartedLateWritesTheRowItWasMadeFor) {
    server.on("p", ArchiveReply::refused(404, std::string("Not Found")));
    prepare("p");
    rModel()->addRunlogRow(qModel()->getValueAt(qrow, QueryColumn::Number), "QEB.Ostrel.Product", "p",
                           QVariant(), QStringLiteral("Connecting"), "t", {}, {}, {});
    launch();
    ASSERT_TRUE(finished());
    EXPECT_EQ(cell(RunlogColumn::Status).toString(), "Not Found");
    EXPECT_TRUE(cell(RunlogColumn::EndTime).isValid());
    EXPECT_EQ(rModel()->getValueAt(rrow + 1, RunlogColumn::Status).toString(), "Connecting");
    EXPECT_FALSE(rModel()->getValueAt(rrow + 1, RunlogColumn::EndTime).isValid());
}

// An abandoned worker writes nothing more, whatever run state it finds: its row already holds
// the scheduler's verdict and the labels belong to the next attempt.
class AbandonedWorker : public EngineTest, public ::testing::WithParamInterface<int> {};

TEST_P(AbandonedWorker, StaysSilentAndEnds) {
    server.on("p", ArchiveReply::ofSize(100));
    v.setRunState(GetParam());
    v.setLabelText(Vantrove::DLSTATUS, "next attempt");
    prepare("p");
    worker->setTerminate();
    launch();
    // Also when paused: an abandoned worker does not wait for the pause to end.
    ASSERT_TRUE(finished());
    EXPECT_EQ(cell(RunlogColumn::Status).toString(), "Connecting");
    EXPECT_FALSE(cell(RunlogColumn::EndTime).isValid());
    EXPECT_EQ(label(Vantrove::DLSTATUS), "next attempt");
    EXPECT_TRUE(productFiles().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(ByRunState, AbandonedWorker,
                         ::testing::Values(Vantrove::SKIP, Vantrove::STOP, Vantrove::PAUSE, Vantrove::RUN),
                         [](const auto& testCase) {
                             return std::string(testCase.param == Vantrove::SKIP    ? "Skip"
                                                : testCase.param == Vantrove::STOP  ? "Stop"
                                                : testCase.param == Vantrove::PAUSE ? "Pause"
                                                                                    : "Run");
                         });

// Given up on just as it completed: the product is whole, so it is kept and not deleted at exit.
TEST_F(EngineTest, AbandonedAfterCompletingKeepsItsProduct) {
    server.on("p", ArchiveReply::ofSize(5000, 3));
    start("p");
    ASSERT_TRUE(finished());
    ASSERT_EQ(cell(RunlogColumn::Status).toString(), "Complete");
    const QString path = cell(RunlogColumn::File).toString();
    std::stringstream err;
    std::streambuf* old = std::cerr.rdbuf(err.rdbuf());
    worker->setTerminate();
    std::cerr.rdbuf(old);
    EXPECT_EQ(err.str(), "");
    DeleteOnExit::run();
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(cell(RunlogColumn::Status).toString(), "Complete");
}

// Deleted at exit where the file is when the attempt is given up, and only while that name still
// holds it: a file that has come to have the name since is someone else's.
TEST_F(EngineTest, AnAbandonedFileIsDeletedOnlyWhileItsNameHoldsIt) {
    for (const bool movedFirst : {true, false}) {
        SCOPED_TRACE(movedFirst ? "folder moved, then given up" : "given up, then folder moved");
        QTemporaryDir parent;
        const QString dl = parent.filePath("dl");
        const QString old = parent.filePath("dl.old");
        ASSERT_TRUE(QDir().mkpath(dl));
        v.setLabelText(Vantrove::DLDIR, dl);
        ArchiveReply reply = ArchiveReply::ofSize(10'000);
        reply.stallAfter = 2048;
        server.on("p", reply);
        start("p");
        ASSERT_TRUE(waitUntil(
            [&] { return cell(RunlogColumn::Size).toLongLong() == 2048 && server.stalled() == 1; }));
        const QString name = QFileInfo(cell(RunlogColumn::File).toString()).fileName();
        const QString theirs = QDir(dl).filePath(name);
        const auto moveAndPutTheirs = [&] {
            ASSERT_TRUE(QDir().rename(dl, old));
            ASSERT_TRUE(QDir().mkdir(dl));
            QFile other(theirs);
            ASSERT_TRUE(other.open(QIODevice::WriteOnly));
            ASSERT_EQ(other.write("the user's own"), 14);
        };
        if (movedFirst) moveAndPutTheirs();
        std::stringstream err;
        std::streambuf* saved = std::cerr.rdbuf(err.rdbuf());
        worker->setTerminate();
        std::cerr.rdbuf(saved);
        EXPECT_EQ(err.str(), "Delete failed file: " + name.toStdString() + "\n");
        if (!movedFirst) moveAndPutTheirs();
        ASSERT_TRUE(finished());
        server.release();

        DeleteOnExit::run();
        EXPECT_EQ(ArchiveServer::fileBytes(theirs), "the user's own");
        // Moved before it was given up, it is found; moved after, it is left where it went.
        EXPECT_EQ(QFileInfo::exists(QDir(old).filePath(name)), !movedFirst);
    }
}

// The path swapped among two folders and a symlink to a third as fast as the system allows,
// while products are made: each lands in a folder that had the path, never through the link.
TEST(ProductFiles, AFolderSwappedForASymlinkWhileProductsAreMadeSendsNoneThroughIt) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString dl = tmp.filePath("dl");
    const QString spare = tmp.filePath("spare");
    const QString link = tmp.filePath("link");
    const QString other = tmp.filePath("other");
    for (const QString& d : {dl, spare, other}) ASSERT_TRUE(QDir().mkdir(d));
    ASSERT_TRUE(QFile::link(other, link));
    const std::shared_ptr<const DownloadDirectory> dir = DownloadDirectory::open(dl);

    std::atomic<bool> done{false};
    std::thread swapper([&] {
        const QByteArray at = QFile::encodeName(dl);
        const QByteArray others[] = {QFile::encodeName(spare), QFile::encodeName(link)};
        for (unsigned i = 0; !done.load(); ++i)
            ::renameat2(AT_FDCWD, at.constData(), AT_FDCWD, others[i % 2].constData(), RENAME_EXCHANGE);
    });
    int made = 0;
    for (int i = 0; i < 20'000; ++i) {
        try {
            ProductFile::create(*dir, "product_", ".txt", 0)->close();
            ++made;
        } catch (const IOException&) {}
    }
    done.store(true);
    swapper.join();

    EXPECT_TRUE(QDir(other).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    int found = 0;
    for (const QString& d : {dl, spare, link})
        if (!QFileInfo(d).isSymLink()) found += static_cast<int>(QDir(d).entryList(QDir::Files).size());
    EXPECT_GT(made, 0);
    EXPECT_EQ(found, made);
}

// ---- the product file and the connection while a transfer waits -----------------------------

// While the server holds the rest back, the file already holds every byte "Size" counts: a
// partial file left by Exit, a signal or an abandoned attempt is what the run log says.
TEST_F(EngineTest, AStalledTransferLeavesEveryByteReceivedInTheFile) {
    ArchiveReply reply = ArchiveReply::ofSize(500'000, 8);
    reply.stallAfter = 200'000;
    server.on("p", reply);
    start("p");
    ASSERT_TRUE(
        waitUntil([&] { return cell(RunlogColumn::Size).toLongLong() == 200'000 && server.stalled() == 1; }));
    const QString path = cell(RunlogColumn::File).toString();
    EXPECT_TRUE(waitUntil([&] { return QFileInfo(path).size() == 200'000; })) << QFileInfo(path).size();
    EXPECT_TRUE(task->isAlive());
    EXPECT_EQ(ArchiveServer::fileBytes(path), ArchiveServer::bodyPrefix(8, 200'000));
    server.release();
    ASSERT_TRUE(finished());
    EXPECT_EQ(cell(RunlogColumn::Status).toString(), "Complete");
    EXPECT_EQ(ArchiveServer::fileDigest(path), ArchiveServer::digest(8, 500'000));
}

// A product that arrives in small pieces, close together: the connection is never quiet for
// long, yet the partial file keeps up with what "Size" shows.
class TrickleTest : public EngineTest {
protected:
    static constexpr std::int64_t size = 400'000;
    static constexpr std::int64_t bytesPerSecond = 80'000;
    void startTrickle() {
        ArchiveReply reply = ArchiveReply::ofSize(size, 9);
        reply.bytesPerSecond = bytesPerSecond;
        reply.trickleEvery = std::chrono::microseconds(500);
        server.on("p", reply);
        start("p", "RAW");
        ASSERT_TRUE(waitUntil([&] { return !cell(RunlogColumn::File).toString().isEmpty(); }));
        path = cell(RunlogColumn::File).toString();
    }
    std::int64_t shownSize() { return cell(RunlogColumn::Size).toLongLong(); }
    QString path;
};

TEST_F(TrickleTest, APausedAttemptsFileHoldsWhatSizeShows) {
    startTrickle();
    ASSERT_TRUE(waitUntil([&] { return shownSize() >= 40'000; }));
    v.setRunState(Vantrove::PAUSE);
    // Once held, "Size" stays put and the file holds exactly those bytes.
    EXPECT_TRUE(waitUntil(
        [&] {
            const std::int64_t shown = shownSize();
            return ArchiveServer::fileBytes(path) == ArchiveServer::bodyPrefix(9, shown);
        },
        std::chrono::seconds(10)))
        << QFileInfo(path).size() << " bytes in the file, " << shownSize() << " shown";
    v.setRunState(Vantrove::RUN);
    ASSERT_TRUE(finished());
    EXPECT_EQ(cell(RunlogColumn::Status).toString(), "Complete");
    EXPECT_EQ(ArchiveServer::fileBytes(path), ArchiveServer::bodyPrefix(9, size));
}

TEST_F(TrickleTest, TheFileIsNeverMoreThanAboutASecondBehind) {
    // Only bytes that keep coming are looked at: the catch-up when the transfer waits for the
    // network, which a loaded machine gives now and then by chance, is kept out of the way.
    DownloadSettings s = v.getDownloadSettings();
    s.idleAfter = std::chrono::minutes(10);
    v.setDownloadSettings(s);
    startTrickle();
    // Samples until the end; the file is compared with what "Size" shows just after.
    std::int64_t worst = 0;
    while (task->isAlive()) {
        const auto inFile = static_cast<std::int64_t>(QFileInfo(path).size());
        worst = std::max(worst, shownSize() - inFile);
        waitUntil([] { return false; }, std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(finished());
    EXPECT_EQ(cell(RunlogColumn::Status).toString(), "Complete");
    EXPECT_EQ(ArchiveServer::fileBytes(path), ArchiveServer::bodyPrefix(9, size));
    // A second's worth, with as much again to spare for a loaded machine.
    EXPECT_LE(worst, 2 * bytesPerSecond);
}

// One attempt hands its connection to the next; an abandoned attempt's, which its own thread
// may still use, goes to nobody.
TEST_F(EngineTest, SuccessiveAttemptsShareAConnectionAndAnAbandonedOneIsDropped) {
    ArchiveReply quick = ArchiveReply::ofSize(3000, 2);
    quick.keepAlive = true;
    ArchiveReply stalls = ArchiveReply::ofSize(10'000, 2);
    stalls.keepAlive = true;
    stalls.stallAfter = 2048;
    server.on("a", quick);
    server.on("b", quick);
    server.on("s", stalls);
    for (const char* product : {"a", "b"}) {
        start(product);
        ASSERT_TRUE(finished());
        EXPECT_EQ(cell(RunlogColumn::Status).toString(), "Complete") << product;
    }
    EXPECT_EQ(server.connections(), 1);

    start("s");
    ASSERT_TRUE(
        waitUntil([&] { return cell(RunlogColumn::Size).toLongLong() == 2048 && server.stalled() == 1; }));
    EXPECT_EQ(server.connections(), 1);
    worker->setTerminate();
    ASSERT_TRUE(finished());
    DeleteOnExit::run();

    start("a");
    ASSERT_TRUE(finished());
    EXPECT_EQ(cell(RunlogColumn::Status).toString(), "Complete");
    EXPECT_EQ(server.connections(), 2);
    EXPECT_EQ(server.requestLines().size(), 4u);
}

// A connection that received bytes nobody asked for while it waited for the next attempt is
// closed when that attempt takes it: the bytes are not the next product.
TEST_F(EngineTest, AnAnswerThatComesWhileTheConnectionWaitsIsNotTheNextProduct) {
    ArchiveReply first = ArchiveReply::ofSize(3000, 2);
    first.keepAlive = true;
    first.unsolicited = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nEVIL";
    first.unsolicitedWhen = ArchiveReply::Unsolicited::WhenReleased;
    ArchiveReply second = ArchiveReply::ofSize(5000, 3);
    second.keepAlive = true;
    server.on("a", first);
    server.on("b", second);
    start("a");
    ASSERT_TRUE(finished());
    EXPECT_EQ(cell(RunlogColumn::Status).toString(), "Complete");
    ASSERT_TRUE(waitUntil([&] { return server.stalled() == 1; }));
    server.release();
    ASSERT_TRUE(waitUntil([&] { return server.unsolicitedSent() == 1; }));

    start("b");
    ASSERT_TRUE(finished());
    EXPECT_EQ(cell(RunlogColumn::Status).toString(), "Complete");
    EXPECT_EQ(ArchiveServer::fileBytes(cell(RunlogColumn::File).toString()),
              ArchiveServer::bodyPrefix(3, 5000));
    EXPECT_EQ(server.connections(), 2);
}

// ---- a handed-on connection that fails before its answer -------------------------------------

namespace {
// The replies to a product's requests in turn; the last one stands for every later request.
ArchiveServer::Rule inTurn(std::string product, std::vector<ArchiveReply> replies) {
    auto asked = std::make_shared<std::size_t>(0);
    return [product = std::move(product), replies = std::move(replies), asked](const std::string& name) {
        if (name != product) return ArchiveReply::refused(404, std::string("Not Found"));
        return replies[std::min((*asked)++, replies.size() - 1)];
    };
}

ArchiveReply keptAlive(ArchiveReply r) {
    r.keepAlive = true;
    return r;
}
}  // namespace

class FreshTry : public EngineTest {
protected:
    // "a" leaves its connection to the next attempt; a CRLF comes on it just as that attempt's
    // request for "b" does, so what "b" reads there is no answer. "b" goes out once more, on a
    // new connection, where the server gives `retried`.
    void startAfterAStrayLineEnd(ArchiveReply retried) {
        ArchiveReply a = keptAlive(ArchiveReply::ofSize(3000, 2));
        a.unsolicited = "\r\n";
        a.unsolicitedWhen = ArchiveReply::Unsolicited::BeforeNextAnswer;
        server.on("a", a);
        server.otherwise(inTurn("b", {keptAlive(ArchiveReply::ofSize(5000, 3)), std::move(retried)}));
        start("a");
        ASSERT_TRUE(finished());
        ASSERT_EQ(cell(RunlogColumn::Status).toString(), "Complete");
        ASSERT_EQ(server.connections(), 1);
        start("b");
    }
};

struct FreshTryCase {
    const char* name;
    ArchiveReply retried;
    const char* status;
    std::int64_t bytes;  // the product's bytes (seed 3), -1 for no file
    int connectionsAfterNext;
};

void PrintTo(const FreshTryCase& c, std::ostream* os) { *os << c.name; }

class FreshTryAnswer : public FreshTry, public ::testing::WithParamInterface<FreshTryCase> {};

// The second try keeps every rule of the first: its answer's length is checked, and only a
// connection that ended clean goes on to the next attempt, as the connections that attempt
// opens show; the first connection is not left open.
TEST_P(FreshTryAnswer, IsTakenUnderTheRulesOfTheFirst) {
    const FreshTryCase& c = GetParam();
    startAfterAStrayLineEnd(c.retried);
    ASSERT_TRUE(finished());
    EXPECT_EQ(cell(RunlogColumn::Status).toString().toStdString(), c.status);
    EXPECT_TRUE(cell(RunlogColumn::EndTime).isValid());
    if (c.bytes < 0) {
        EXPECT_TRUE(cell(RunlogColumn::File).toString().isEmpty());
        EXPECT_EQ(qModel()->getValueAt(qrow, QueryColumn::Downloaded), QVariant(false));
    } else {
        EXPECT_EQ(ArchiveServer::fileBytes(cell(RunlogColumn::File).toString()),
                  ArchiveServer::bodyPrefix(3, c.bytes));
        EXPECT_EQ(qModel()->getValueAt(qrow, QueryColumn::Downloaded), QVariant(true));
    }
    EXPECT_EQ(server.requestsFor("b"), 2);
    EXPECT_EQ(server.connections(), 2);
    EXPECT_TRUE(waitUntil([&] { return server.openConnections() <= 1; })) << server.openConnections();

    server.on("c", keptAlive(ArchiveReply::ofSize(1000, 4)));
    start("c");
    ASSERT_TRUE(finished());
    EXPECT_EQ(cell(RunlogColumn::Status).toString(), "Complete");
    EXPECT_EQ(ArchiveServer::fileBytes(cell(RunlogColumn::File).toString()),
              ArchiveServer::bodyPrefix(4, 1000));
    EXPECT_EQ(server.connections(), c.connectionsAfterNext);
    EXPECT_EQ(server.requestsFor("c"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Retried, FreshTryAnswer,
    ::testing::Values(
        FreshTryCase{"Good", keptAlive(ArchiveReply::ofSize(5000, 3)), "Complete", 5000, 2},
        FreshTryCase{"Refused", keptAlive(ArchiveReply::refused(404, std::string("Not Found"))), "Not Found",
                     -1, 2},
        FreshTryCase{"ClosingAfterIt", ArchiveReply::ofSize(5000, 3), "Complete", 5000, 3},
        FreshTryCase{"InvalidLength",
                     keptAlive(ArchiveReply::raw("HTTP/1.1 200 OK\r\nContent-Length: 10abc\r\n\r\n", 10, 3)),
                     "The response states no valid Content-Length", -1, 3}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Skip, Stop and the watchdog cut the second try loose as they would the first.
enum class CutBy { Skip, Stop, Watchdog };

void PrintTo(CutBy by, std::ostream* os) {
    *os << (by == CutBy::Skip ? "Skip" : by == CutBy::Stop ? "Stop" : "Watchdog");
}

class FreshTryCut : public FreshTry, public ::testing::WithParamInterface<CutBy> {};

TEST_P(FreshTryCut, EndsTheAttemptAtOnce) {
    const CutBy by = GetParam();
    ArchiveReply stalls = keptAlive(ArchiveReply::ofSize(5000, 3));
    stalls.stallBeforeStatus = true;
    startAfterAStrayLineEnd(stalls);
    ASSERT_TRUE(waitUntil([&] { return server.stalled() == 1 && server.requestsFor("b") == 2; }));
    if (by == CutBy::Watchdog)
        worker->setTerminate();
    else
        v.setRunState(by == CutBy::Skip ? Vantrove::SKIP : Vantrove::STOP);
    // Ends although the server still holds the answer back.
    ASSERT_TRUE(finished());
    EXPECT_EQ(server.stalled(), 1);
    const char* shown = by == CutBy::Skip ? "Skipped" : by == CutBy::Stop ? "Stopped" : "Connecting";
    EXPECT_EQ(cell(RunlogColumn::Status).toString().toStdString(), shown);
    EXPECT_EQ(cell(RunlogColumn::EndTime).isValid(), by != CutBy::Watchdog);
    EXPECT_TRUE(productFiles().size() == 1) << "only a's product";
    EXPECT_EQ(server.requestsFor("b"), 2);
}

INSTANTIATE_TEST_SUITE_P(Retried, FreshTryCut, ::testing::Values(CutBy::Skip, CutBy::Stop, CutBy::Watchdog),
                         [](const auto& testCase) { return ::testing::PrintToString(testCase.param); });

// Sent once only: a failure on a new connection, one after a status line of the answer came,
// and a time-out are the server's doing, reported as they are.
struct OnceOnlyCase {
    const char* name;
    bool onAKeptConnection;
    ArchiveReply reply;
    const char* status;  // empty: given up on by the watchdog while it waits
};

void PrintTo(const OnceOnlyCase& c, std::ostream* os) { *os << c.name; }

class OnceOnly : public EngineTest, public ::testing::WithParamInterface<OnceOnlyCase> {};

TEST_P(OnceOnly, IsReportedAsItCame) {
    const OnceOnlyCase& c = GetParam();
    server.on("a", keptAlive(ArchiveReply::ofSize(3000, 2)));
    server.on("b", c.reply);
    if (c.onAKeptConnection) {
        start("a");
        ASSERT_TRUE(finished());
        ASSERT_EQ(cell(RunlogColumn::Status).toString(), "Complete");
    }
    start("b");
    if (!*c.status) {
        ASSERT_TRUE(waitUntil([&] { return server.stalled() == 1; }));
        worker->setTerminate();
    }
    ASSERT_TRUE(finished());
    EXPECT_EQ(cell(RunlogColumn::Status).toString().toStdString(), *c.status ? c.status : "Connecting");
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(server.requestsFor("b"), 1);
}

INSTANTIATE_TEST_SUITE_P(NotSentAgain, OnceOnly,
                         ::testing::Values(OnceOnlyCase{"NoStatusLineOnANewConnection", false,
                                                        ArchiveReply::raw("\r\nHTTP/1.1 200 OK\r\n\r\n"),
                                                        "Received HTTP/0.9 when not allowed"},
                                           OnceOnlyCase{"ClosedAfterTheStatusLine", true,
                                                        ArchiveReply::raw("HTTP/1.1 200 OK\r\n"),
                                                        "The response ended inside its header"},
                                           OnceOnlyCase{"TimedOut", true,
                                                        [] {
                                                            ArchiveReply r =
                                                                keptAlive(ArchiveReply::ofSize(100));
                                                            r.stallBeforeStatus = true;
                                                            return r;
                                                        }(),
                                                        ""}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });
