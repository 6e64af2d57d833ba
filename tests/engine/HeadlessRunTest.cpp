// A whole run through the engine alone: no window, no QApplication, nothing of Qt Widgets linked.
// The host here records what the engine reports; the window's own host is tested with the
// scheduler suites.
#include "engine/DownloadHost.h"
#include "engine/FileDownloader.h"
#include "model/Columns.h"
#include "model/MyTableModel.h"
#include "tests/support/ArchiveServer.h"
#include "tests/support/GiveRootUp.h"
#include "toolkit/Task.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {
class RecordingHost : public DownloadHost {
public:
    explicit RecordingHost(DownloadSettings run) : settings(std::move(run)) {}

    void setRunState(int state) override { runState.store(state); }
    int getRunState() const override { return runState.load(); }
    void enableActions(const QStringList& names, bool enable) override {
        std::lock_guard lock(m);
        switches.emplace_back(names, enable);
    }
    void setLabelText(const QString& name, const QString& text) override {
        std::lock_guard lock(m);
        labels[name] = text;
    }
    QString getLabelText(const QString& name) const override {
        std::lock_guard lock(m);
        return labels.value(name);
    }
    MyTableModel* getQModel() const override { return &qModel; }
    MyTableModel* getRModel() const override { return &rModel; }
    DownloadSettings getDownloadSettings() const override { return settings; }

    std::vector<std::pair<QStringList, bool>> recordedSwitches() const {
        std::lock_guard lock(m);
        return switches;
    }

    mutable MyTableModel qModel{Columns::titles(Columns::query), 0};
    mutable MyTableModel rModel{Columns::titles(Columns::runlog), 0};

private:
    const DownloadSettings settings;
    std::atomic<int> runState{STOP};
    mutable std::mutex m;
    QMap<QString, QString> labels;
    std::vector<std::pair<QStringList, bool>> switches;
};
}  // namespace

TEST(HeadlessRun, TheEngineRunsAListThroughItsHostAlone) {
    ArchiveServer server;
    server.on("/h/one.img", ArchiveReply::ofSize(5000, 11));
    server.on("/h/two.img", ArchiveReply::refused(404, "No Such Product"));
    server.on("/h/three.img", ArchiveReply::ofSize(2048, 13));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    DownloadSettings settings;
    settings.queryServer = server.baseUrl();
    settings.pausePoll = std::chrono::milliseconds(20);
    RecordingHost host(settings);
    for (const char* name : {"/h/one.img", "/h/two.img", "/h/three.img"})
        host.qModel.addQueryRow("QEB.Ostrel.Product", name, "RAW");
    host.setLabelText(DownloadHost::DLDIR, dir.path());
    DownloadHost::totalProducts.store(0);
    DownloadHost::totalBytes.store(0);
    host.setRunState(DownloadHost::RUN);

    FileDownloader(&host).run();

    EXPECT_EQ(host.getRunState(), DownloadHost::STOP);
    ASSERT_EQ(host.rModel.getRowCount(), 3);
    const struct {
        const char* status;
        std::int64_t size;
        std::uint64_t seed;
        bool downloaded;
    } want[] = {{"Complete", 5000, 11, true}, {"No Such Product", 0, 0, false}, {"Complete", 2048, 13, true}};
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(host.rModel.getValueAt(row, RunlogColumn::Status).toString(), want[row].status);
        EXPECT_EQ(host.qModel.getValueAt(row, QueryColumn::Downloaded).toBool(), want[row].downloaded);
        EXPECT_TRUE(host.rModel.getValueAt(row, RunlogColumn::EndTime).isValid());
        if (!want[row].downloaded) continue;
        const QString file = host.rModel.getValueAt(row, RunlogColumn::File).toString();
        EXPECT_EQ(QFileInfo(file).absolutePath(), QDir(dir.path()).absolutePath());
        EXPECT_EQ(host.rModel.getValueAt(row, RunlogColumn::Size).toLongLong(), want[row].size);
        EXPECT_EQ(ArchiveServer::fileDigest(file), ArchiveServer::digest(want[row].seed, want[row].size));
    }
    EXPECT_EQ(host.getLabelText(DownloadHost::TOTALPRODUCTS), "2");
    EXPECT_EQ(host.getLabelText(DownloadHost::TOTALBYTES), "7048");
    // The run ends with the idle commands switched back on, the run's own off, the list editable.
    const auto switches = host.recordedSwitches();
    ASSERT_GE(switches.size(), 2U);
    EXPECT_EQ(switches[switches.size() - 2], std::make_pair(FileDownloader::enableItemsForStop, true));
    EXPECT_EQ(switches.back(), std::make_pair(FileDownloader::disableItemsForStop, false));
    EXPECT_TRUE(host.qModel.isCellEditable(0, QueryColumn::Product));
}

namespace {
DownloadSettings settingsFor(const ArchiveServer& server) {
    DownloadSettings settings;
    settings.queryServer = server.baseUrl();
    settings.pausePoll = std::chrono::milliseconds(20);
    return settings;
}

template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds deadline = 60s) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// What a child found wrong, one line each; it ends with status 0 only when there is nothing.
class Findings {
public:
    void check(bool holds, const std::string& what) {
        if (!holds) out << what << "\n";
    }
    [[noreturn]] void end() {
        std::cerr << out.str() << std::flush;
        std::_Exit(out.str().empty() ? 0 : 1);
    }

private:
    std::ostringstream out;
};

// Each row of a finished run is complete and holds exactly its product.
void checkProducts(Findings& findings, RecordingHost& host,
                   const std::vector<std::pair<std::int64_t, std::uint64_t>>& products) {
    findings.check(host.rModel.getRowCount() == static_cast<int>(products.size()), "one attempt per row");
    for (int row = 0; row < host.rModel.getRowCount() && row < static_cast<int>(products.size()); ++row) {
        const auto [size, seed] = products[static_cast<std::size_t>(row)];
        const QString status = host.rModel.getValueAt(row, RunlogColumn::Status).toString();
        findings.check(status == "Complete", "row " + std::to_string(row) + ": " + status.toStdString());
        const QString file = host.rModel.getValueAt(row, RunlogColumn::File).toString();
        findings.check(
            !file.isEmpty() && ArchiveServer::fileDigest(file) == ArchiveServer::digest(seed, size),
            "row " + std::to_string(row) + " does not hold its product");
    }
}

// The CPUs a thread of this process may run on; empty when it has ended.
std::optional<cpu_set_t> cpusOf(pid_t tid) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(tid, sizeof set, &set) != 0) return std::nullopt;
    return set;
}

std::vector<pid_t> threadsOfThisProcess() {
    std::vector<pid_t> tids;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ignored))
        tids.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    return tids;
}

// A trickle long enough that its worker lets go of the scheduler's CPU while it runs.
ArchiveReply trickle(std::uint64_t seed) {
    ArchiveReply reply = ArchiveReply::ofSize(300'000, seed);
    reply.bytesPerSecond = 600'000;
    reply.trickleEvery = std::chrono::microseconds(1000);
    return reply;
}

// The user narrows the whole process to one CPU between two runs (`taskset -a -p -c N`): no
// thread of the second run may run anywhere else, the worker that lets go included.
[[noreturn]] void narrowedBetweenRuns(int onlyCpu) {
    Findings findings;
    ArchiveServer server;
    server.on("/first", trickle(41));
    server.on("/second", trickle(42));
    QTemporaryDir dir;
    RecordingHost host(settingsFor(server));
    host.setLabelText(DownloadHost::DLDIR, dir.path());
    host.qModel.addQueryRow("QEB.Ostrel.Product", "/first", "RAW");
    FileDownloader(&host).run();

    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(onlyCpu, &one);
    for (const pid_t tid : threadsOfThisProcess()) sched_setaffinity(tid, sizeof one, &one);

    host.qModel.addQueryRow("QEB.Ostrel.Product", "/second", "RAW");
    std::atomic<bool> ended{false};
    std::thread run([&] {
        FileDownloader(&host).run();
        ended = true;
    });
    int wider = 0;
    while (!ended) {
        for (const pid_t tid : threadsOfThisProcess()) {
            const std::optional<cpu_set_t> set = cpusOf(tid);
            if (set && !(CPU_COUNT(&*set) == 1 && CPU_ISSET(onlyCpu, &*set))) ++wider;
        }
        std::this_thread::sleep_for(1ms);
    }
    run.join();
    findings.check(wider == 0,
                   "threads were allowed beyond the one CPU (" + std::to_string(wider) + " times seen)");
    checkProducts(findings, host, {{300'000, 41}, {300'000, 42}});
    findings.end();
}
}  // namespace

TEST(HeadlessRunDeathTest, ACpuSetNarrowedBetweenRunsHolds) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one CPU only";
    int last = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) last = cpu;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(narrowedBetweenRuns(last), ::testing::ExitedWithCode(0), "");
}

namespace {
// Takes away or gives back new threads: the limit on threads of this user (`ulimit -u`), which
// root is not held to, so the child gives root up first.
void allowThreads(bool allowed) {
    rlimit limit{};
    getrlimit(RLIMIT_NPROC, &limit);
    limit.rlim_cur = allowed ? limit.rlim_max : 0;
    setrlimit(RLIMIT_NPROC, &limit);
}

// A host that takes new threads away while the second row's attempt is made (after its thread,
// made ahead, exists) and gives them back once that attempt is over.
class ThreadLimitHost : public RecordingHost {
public:
    using RecordingHost::RecordingHost;
    QString getLabelText(const QString& name) const override {
        // The scheduler reads the folder once for the run and once per attempt it makes.
        if (std::this_thread::get_id() == scheduler && name == DLDIR && ++folderReads == 3) {
            allowThreads(false);
            limited = true;
        }
        return RecordingHost::getLabelText(name);
    }
    int getRunState() const override {
        // The scheduler reads the state after each attempt.
        if (std::this_thread::get_id() == scheduler && limited.exchange(false)) allowThreads(true);
        return RecordingHost::getRunState();
    }
    const std::thread::id scheduler = std::this_thread::get_id();

private:
    mutable int folderReads = 0;
    mutable std::atomic<bool> limited{false};
};

[[noreturn]] void aThreadThatCannotBeMade() {
    Findings findings;
    if (!giveRootUp()) {
        findings.check(false, "cannot become nobody");
        findings.end();
    }
    const int before = Task::running();

    allowThreads(false);
    bool refused = false;
    try {
        Task::Spare spare;
    } catch (const std::system_error&) {
        refused = true;
    }
    allowThreads(true);
    findings.check(refused, "a thread was made against the limit");
    findings.check(Task::running() == before, "a thread that was never made is counted");

    ArchiveServer server;
    const std::vector<std::pair<std::int64_t, std::uint64_t>> products{{5000, 31}, {6000, 32}, {7000, 33}};
    for (const char* name : {"/a", "/b", "/c"}) {
        ArchiveReply reply = ArchiveReply::ofSize(products[static_cast<std::size_t>(name[1] - 'a')].first,
                                                  products[static_cast<std::size_t>(name[1] - 'a')].second);
        // One connection for the whole run: no server thread is made while threads are refused.
        reply.keepAlive = true;
        server.on(name, reply);
    }
    QTemporaryDir dir;
    findings.check(dir.isValid(), "no download folder");
    ThreadLimitHost host(settingsFor(server));
    host.setLabelText(DownloadHost::DLDIR, dir.path());
    for (const char* name : {"/a", "/b", "/c"}) host.qModel.addQueryRow("QEB.Ostrel.Product", name, "RAW");
    FileDownloader(&host).run();
    checkProducts(findings, host, products);
    findings.check(waitFor([&] { return Task::running() == before; }), "the count of threads stays high");
    findings.end();
}
}  // namespace

// A thread for the next attempt that cannot be made ahead costs nothing of the attempt that runs;
// the next attempt makes its own.
TEST(HeadlessRunDeathTest, AThreadThatCannotBeMadeAheadEndsNoAttempt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(aThreadThatCannotBeMade(), ::testing::ExitedWithCode(0), "");
}
