/*
 * Whole download runs are driven through the real window against the test archive server. The
 * tests check that every pending row arrives intact and is logged in model order, that refused or
 * failed attempts are not retried while connect timeouts are, and that a row's timeout status
 * follows its own stage even if the status label was overwritten. They also check that Stop, Skip
 * and Pause act on a running attempt. Each test routes products with server.on or
 * server.otherwise, adds rows, calls startRun and then runEnded, and only then inspects the run
 * log r() and the query list q().
 */
#include "model/Columns.h"
#include "tests/scheduler/RunFixture.h"
#include "tests/support/RunSettings.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <set>

namespace {
// Return types are cycled by row index as i % 6, so row 7, for example, gets QEB_ZIPN.
const QStringList types{"QEB_ZIP", "QEB_ZIPN", "QEB_ZIPD", "QEB_JPEG", "QEB_LABEL", "RAW"};
}

using WholeRun = RunFixture;

TEST_F(WholeRun, EveryRowNotYetDownloadedArrivesWholeAndIsLoggedInModelOrder) {
    // Query rows checked as downloaded before the run; they get no attempt, no run-log row and no
    // request.
    const std::set<int> alreadyDone{2, 9, 15};
    std::vector<std::int64_t> sizes;
    for (int i = 0; i < 20; ++i) {
        const std::string product = "/demo/p" + std::to_string(i + 1) + ".img";
        // 0 and block-boundary sizes among ordinary ones.
        const std::int64_t size = i == 0 ? 0 : i == 1 ? 2048 : 1000 * i + 7 * i * i;
        sizes.push_back(size);
        // Seed 100 + i makes each body distinct; the digest check after the run recomputes it from
        // the same seed and size.
        server.on(product, ArchiveReply::ofSize(size, 100 + i));
        addRow(QString::fromStdString(product), types[i % types.size()], alreadyDone.count(i) > 0,
               Vantrove::defaultProductServers[i % 7].mid(12));
    }
    startRun();
    ASSERT_TRUE(runEnded());

    // 20 query rows less the 3 already done leave 17 attempts, none of them retried.
    ASSERT_EQ(r()->getRowCount(), 17);
    std::int64_t total = 0;
    int logRow = 0;
    for (int i = 0; i < 20; ++i) {
        // This is checked before the continue, so rows 2, 9 and 15 must also still be checked
        // after the run.
        EXPECT_TRUE(q()->getValueAt(i, QueryColumn::Downloaded).toBool()) << "query row " << i;
        if (alreadyDone.count(i)) continue;
        SCOPED_TRACE("query row " + std::to_string(i));
        // logRow advances only on rows the run downloaded, so run-log row k pairs with the k-th
        // pending query row, which proves model order.
        EXPECT_EQ(r()->getValueAt(logRow, RunlogColumn::Number), q()->getValueAt(i, QueryColumn::Number));
        EXPECT_EQ(cell(logRow, RunlogColumn::Server),
                  q()->getValueAt(i, QueryColumn::ProductServer).toString());
        EXPECT_EQ(cell(logRow, RunlogColumn::Product), q()->getValueAt(i, QueryColumn::Product).toString());
        EXPECT_EQ(cell(logRow, RunlogColumn::Status), "Complete");
        const QString file = cell(logRow, RunlogColumn::File);
        EXPECT_EQ(QFileInfo(file).absolutePath(), dir.path());
        EXPECT_EQ(ArchiveServer::fileDigest(file), ArchiveServer::digest(100 + i, sizes[i]));
        EXPECT_TRUE(isRunlogTime(cell(logRow, RunlogColumn::StartTime)))
            << cell(logRow, RunlogColumn::StartTime).toStdString();
        EXPECT_TRUE(isRunlogTime(cell(logRow, RunlogColumn::EndTime)))
            << cell(logRow, RunlogColumn::EndTime).toStdString();
        EXPECT_LE(QDateTime::fromString(cell(logRow, RunlogColumn::StartTime), FileDownloader::runlogFormat),
                  QDateTime::fromString(cell(logRow, RunlogColumn::EndTime), FileDownloader::runlogFormat));
        EXPECT_EQ(r()->getValueAt(logRow, RunlogColumn::DlTime).typeId(), QMetaType::Double);
        EXPECT_GE(r()->getValueAt(logRow, RunlogColumn::DlTime).toDouble(), 0.0);
        EXPECT_EQ(r()->getValueAt(logRow, RunlogColumn::Size).toLongLong(), sizes[i]);
        total += sizes[i];
        ++logRow;
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 17);
    // One request per downloaded row: no attempt was repeated and the rows already done were never
    // fetched.
    EXPECT_EQ(server.requestLines().size(), 17u);
    EXPECT_EQ(label(Vantrove::TOTALPRODUCTS), "17");
    // The label sums only the 17 downloaded sizes, which is what total accumulates.
    EXPECT_EQ(label(Vantrove::TOTALBYTES), QString::number(total));
    EXPECT_EQ(label(Vantrove::DLRUNSTATUS), "STOP");
    expectIdleCommands();
}

// An attempt that ends by itself is never retried, whatever its outcome.
TEST_F(WholeRun, RefusedAndFailedAttemptsAreNotRetried) {
    // The refusal's reason text becomes the row's status exactly as given.
    server.on("/a", ArchiveReply::refused(404, std::string("No Such Product")));
    server.on("/b", ArchiveReply::ofSize(3000));
    addRow("/a");
    addRow("/b");
    // A missing download directory makes /b's attempt end without completing.
    v->setLabelText(Vantrove::DLDIR, dir.path() + "/does-not-exist");
    startRun();
    ASSERT_TRUE(runEnded());
    // Two rows for two products: neither the refusal nor the failure got a retry.
    ASSERT_EQ(r()->getRowCount(), 2);
    EXPECT_EQ(cell(0, RunlogColumn::Status), "No Such Product");
    EXPECT_NE(cell(1, RunlogColumn::Status), "Complete");
    EXPECT_EQ(label(Vantrove::DLSTATUS), "Error");
    for (int row = 0; row < 2; ++row) {
        EXPECT_TRUE(isRunlogTime(cell(row, RunlogColumn::EndTime)));
        EXPECT_FALSE(q()->getValueAt(row, QueryColumn::Downloaded).toBool());
    }
    expectIdleCommands();
}

using Timeouts = RunFixture;

// A row that never answers gets six attempts; one that times out twice gets three; the retry
// count starts again at every row.
TEST_F(Timeouts, ConnectTimeoutsAreRetriedFiveTimesPerRow) {
    setMaxWait(*v, 300);
    ArchiveReply silent;
    // The server holds before sending the status line, so the attempt times out while still
    // connecting.
    silent.stallBeforeStatus = true;
    server.on("/never", silent);
    std::atomic<int> twiceCalls{0};
    server.otherwise([&](const std::string& product) {
        // The first two requests for /twice hang; the third, and /fine, get a 5000-byte body.
        // /never is routed by server.on above.
        if (product == "/twice" && twiceCalls++ < 2) return silent;
        return ArchiveReply::ofSize(5000, 7);
    });
    addRow("/never");
    addRow("/twice");
    addRow("/fine");
    startRun();
    ASSERT_TRUE(runEnded());

    // /never gets its first try and five retries; /twice gets two timeouts and then a success;
    // /fine succeeds once.
    ASSERT_EQ(r()->getRowCount(), 6 + 3 + 1);
    for (int row = 0; row < 8; ++row) {
        SCOPED_TRACE("run-log row " + std::to_string(row));
        // Number repeats the query row's number on every retry: run-log rows 0 to 5 are query row
        // 1, and rows 6 and 7 are row 2.
        EXPECT_EQ(r()->getValueAt(row, RunlogColumn::Number).toInt(), row < 6 ? 1 : 2);
        EXPECT_EQ(cell(row, RunlogColumn::Status), "Connect timeout after 10 sec");
        // A connect timeout leaves the File cell invalid, unlike a download timeout's empty
        // string.
        EXPECT_FALSE(r()->getValueAt(row, RunlogColumn::File).isValid());
        EXPECT_TRUE(isRunlogTime(cell(row, RunlogColumn::EndTime)));
        EXPECT_GE(r()->getValueAt(row, RunlogColumn::DlTime).toDouble(), 0.3);
    }
    // Row 8 is /twice's third attempt, which completes under the same Number 2.
    EXPECT_EQ(cell(8, RunlogColumn::Status), "Complete");
    EXPECT_EQ(r()->getValueAt(8, RunlogColumn::Number).toInt(), 2);
    EXPECT_EQ(cell(9, RunlogColumn::Status), "Complete");
    // Six timeouts used up /never's retries without it being marked downloaded.
    EXPECT_FALSE(q()->getValueAt(0, QueryColumn::Downloaded).toBool());
    EXPECT_TRUE(q()->getValueAt(1, QueryColumn::Downloaded).toBool());
    EXPECT_TRUE(q()->getValueAt(2, QueryColumn::Downloaded).toBool());
    expectIdleCommands();
}

// A late write of another, abandoned attempt may have taken the status label meanwhile; the
// attempt's own row still tells how far it had got when it timed out.
namespace {
// One stage per case: name labels the instance, foreignLabel is written into DLSTATUS during the
// hang, and timeoutStatus is the row's expected status.
struct Overwritten {
    const char* name;
    std::int64_t stallAfter;  // -1: before the status line
    const char* foreignLabel;
    const char* timeoutStatus;
};
}  // namespace

class LabelOverwritten : public RunFixture, public ::testing::WithParamInterface<Overwritten> {};

TEST_P(LabelOverwritten, TimeoutStillFollowsTheOwnRow) {
    const Overwritten& c = GetParam();
    // Long enough for the test to write the label while the first attempt hangs.
    setMaxWait(*v, 2000);
    ArchiveReply stalls = ArchiveReply::ofSize(8000, 4);
    if (c.stallAfter < 0)
        stalls.stallBeforeStatus = true;
    else
        stalls.stallAfter = c.stallAfter;
    // Only the first request stalls; the retry after its timeout gets the full 8000-byte body.
    std::atomic<int> calls{0};
    server.otherwise(
        [&](const std::string&) { return calls++ == 0 ? stalls : ArchiveReply::ofSize(8000, 4); });
    addRow("/p");
    startRun();
    // Waits until the server holds and, for the download stage, until the row shows the 2048 bytes
    // sent, so that the label write lands mid-attempt.
    ASSERT_TRUE(waitUntil([&] {
        return server.stalled() == 1 &&
               (c.stallAfter < 0 || r()->getValueAt(0, RunlogColumn::Size).toLongLong() == c.stallAfter);
    }));
    // Writes a status of another kind, as a late write from an abandoned attempt would.
    v->setLabelText(Vantrove::DLSTATUS, c.foreignLabel);
    ASSERT_TRUE(runEnded());

    ASSERT_EQ(r()->getRowCount(), 2);
    // For example, "Skipped" in the label during a connect hang still yields "Connect timeout
    // after 10 sec" for this row.
    EXPECT_EQ(cell(0, RunlogColumn::Status), c.timeoutStatus);
    EXPECT_TRUE(isRunlogTime(cell(0, RunlogColumn::EndTime)));
    // Only the download-stage case checks File, which must then be an empty string.
    if (c.stallAfter >= 0) {
        EXPECT_EQ(cell(0, RunlogColumn::File), "");
    }
    EXPECT_EQ(cell(1, RunlogColumn::Status), "Complete");
    EXPECT_TRUE(q()->getValueAt(0, QueryColumn::Downloaded).toBool());
}

INSTANTIATE_TEST_SUITE_P(
    ByStage, LabelOverwritten,
    ::testing::Values(Overwritten{"Connecting", -1, "Skipped", "Connect timeout after 10 sec"},
                      Overwritten{"Downloading", 2048, "Error", "Download timeout after 10 sec"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The one case with the watchdog's real period.
TEST_F(Timeouts, RealPeriodAbandonsASilentServerAfterTenSeconds) {
    // No setMaxWait here, so the timeout takes the watchdog's real period.
    ArchiveReply silent;
    silent.stallBeforeStatus = true;
    std::atomic<int> calls{0};
    server.otherwise(
        [&](const std::string&) { return calls++ == 0 ? silent : ArchiveReply::ofSize(4096, 3); });
    addRow("/late");
    startRun();
    // The second run-log row, the retry, appears only after the real timeout; 60 s leaves some
    // margin.
    ASSERT_TRUE(waitUntil([&] { return r()->getRowCount() == 2; }, std::chrono::seconds(60)));
    EXPECT_EQ(cell(0, RunlogColumn::Status), "Connect timeout after 10 sec");
    ASSERT_TRUE(runEnded());
    EXPECT_GE(r()->getValueAt(0, RunlogColumn::DlTime).toDouble(), 10.0);
    EXPECT_EQ(cell(1, RunlogColumn::Status), "Complete");
    EXPECT_EQ(r()->getValueAt(1, RunlogColumn::Number), r()->getValueAt(0, RunlogColumn::Number));
    EXPECT_TRUE(q()->getValueAt(0, QueryColumn::Downloaded).toBool());
}

using Control = RunFixture;

namespace {
// Sends a first part of the body, then holds until released.
ArchiveReply stallingAfter(std::int64_t sent, std::int64_t size, std::uint64_t seed = 1) {
    ArchiveReply reply = ArchiveReply::ofSize(size, seed);
    reply.stallAfter = sent;
    return reply;
}
}  // namespace

// /second and /third are never requested, because the stop ends the run during /first.
TEST_F(Control, StopDuringARowEndsTheRun) {
    server.on("/first", stallingAfter(8192, 100000));
    addRow("/first");
    addRow("/second");
    addRow("/third");
    startRun();
    // 8192 in the Size cell shows that the attempt is mid-body when Stop is chosen.
    ASSERT_TRUE(waitUntil([&] { return r()->getValueAt(0, RunlogColumn::Size).toLongLong() == 8192; }));
    expectDownloadCommands();
    choose(Vantrove::STOP_DOWNLOAD);
    ASSERT_TRUE(runEnded());
    // Only the stopped attempt's own row exists: there is no retry and no later row.
    EXPECT_EQ(r()->getRowCount(), 1);
    EXPECT_EQ(cell(0, RunlogColumn::Status), "Stopped");
    EXPECT_EQ(server.requestLines().size(), 1u);
    EXPECT_EQ(label(Vantrove::DLRUNSTATUS), "STOP");
    expectIdleCommands();
}

TEST_F(Control, SkipDuringARowGoesOnWithTheNextRow) {
    // Distinct seeds let the final digest tell the second body apart from the first.
    server.on("/first", stallingAfter(4096, 100000, 1));
    server.on("/second", stallingAfter(4096, 20000, 2));
    addRow("/first");
    addRow("/second");
    startRun();
    ASSERT_TRUE(waitUntil([&] { return r()->getValueAt(0, RunlogColumn::Size).toLongLong() == 4096; }));
    choose(Vantrove::SKIP_DOWNLOAD);
    // The second row reaching 4096 shows that the skip moved on while the first request still
    // holds.
    ASSERT_TRUE(waitUntil([&] { return r()->getValueAt(1, RunlogColumn::Size).toLongLong() == 4096; }));
    EXPECT_EQ(cell(0, RunlogColumn::Status), "Skipped");
    // Back to RUN with the download commands on for the next row.
    EXPECT_TRUE(waitUntil([&] { return action(Vantrove::PAUSE_DOWNLOAD)->isEnabled(); }));
    EXPECT_EQ(v->getRunState(), Vantrove::RUN);
    expectDownloadCommands();
    // The first row's hold lasts until released too.
    ASSERT_TRUE(waitUntil([&] { return server.stalled() == 2; }));
    // Releases the holds so the second row can finish its 20000 bytes.
    server.release();
    ASSERT_TRUE(runEnded());
    ASSERT_EQ(r()->getRowCount(), 2);
    EXPECT_EQ(cell(1, RunlogColumn::Status), "Complete");
    EXPECT_EQ(ArchiveServer::fileDigest(cell(1, RunlogColumn::File)), ArchiveServer::digest(2, 20000));
    // A skipped row stays unchecked.
    EXPECT_FALSE(q()->getValueAt(0, QueryColumn::Downloaded).toBool());
    EXPECT_TRUE(q()->getValueAt(1, QueryColumn::Downloaded).toBool());
    expectIdleCommands();
}

// With the watchdog's real period, a pause three times as long as it is no time-out.
TEST_F(Control, PauseHoldsTheRunAndResumeCompletesIt) {
    server.on("/first", stallingAfter(6144, 60000, 5));
    server.on("/second", ArchiveReply::ofSize(1000, 6));
    addRow("/first");
    addRow("/second");
    startRun();
    // 6144 bytes logged means the attempt is mid-body when Pause is chosen.
    ASSERT_TRUE(waitUntil([&] { return r()->getValueAt(0, RunlogColumn::Size).toLongLong() == 6144; }));
    choose(Vantrove::PAUSE_DOWNLOAD);
    EXPECT_EQ(label(Vantrove::DLRUNSTATUS), "PAUSE");
    // The client may see the bytes before the server has begun to hold; a release before
    // that would release nothing.
    ASSERT_TRUE(waitUntil([&] { return server.stalled() == 1; }));
    expectGroup({Vantrove::RESUME_DOWNLOAD, Vantrove::STOP_DOWNLOAD, Vantrove::SKIP_DOWNLOAD}, true);
    expectGroup({Vantrove::PAUSE_DOWNLOAD, Vantrove::START_DOWNLOAD}, false);
    // With the server released, any further byte would come only from the client reading again.
    server.release();
    // Nothing may move for 30 s: no byte past the pause, no retry, no next row.
    EXPECT_FALSE(waitUntil(
        [&] { return r()->getRowCount() > 1 || r()->getValueAt(0, RunlogColumn::Size).toLongLong() > 8192; },
        std::chrono::seconds(30)));
    // The paused row keeps Downloading rather than getting a timeout status.
    EXPECT_EQ(cell(0, RunlogColumn::Status), "Downloading");
    EXPECT_EQ(r()->getRowCount(), 1);
    choose(Vantrove::RESUME_DOWNLOAD);
    expectGroup({Vantrove::PAUSE_DOWNLOAD}, true);
    expectGroup({Vantrove::RESUME_DOWNLOAD}, false);
    ASSERT_TRUE(runEnded());
    ASSERT_EQ(r()->getRowCount(), 2);
    EXPECT_EQ(cell(0, RunlogColumn::Status), "Complete");
    EXPECT_EQ(ArchiveServer::fileDigest(cell(0, RunlogColumn::File)), ArchiveServer::digest(5, 60000));
    EXPECT_EQ(cell(1, RunlogColumn::Status), "Complete");
    // DlTime includes the 30 s spent paused.
    EXPECT_GE(r()->getValueAt(0, RunlogColumn::DlTime).toDouble(), 30.0);
    expectIdleCommands();
}
