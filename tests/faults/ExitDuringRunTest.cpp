// "Exit" and the signals of a logout, a closed terminal or Ctrl-C while a run goes on, and a
// file-size limit, each in a child process: the child is this test program, started again with
// VANTROVE_EXIT_CHILD_DIR set, so that it runs only the child's half.
#include "app/ActionManager.h"
#include "app/Vantrove.h"
#include "engine/FileDownloader.h"
#include "engine/SendQuery.h"
#include "model/Columns.h"
#include "model/MyTableModel.h"
#include "tests/support/ArchiveServer.h"
#include "tests/support/RunSettings.h"
#include "tests/support/TestMain.h"
#include "toolkit/DeleteOnExit.h"
#include "toolkit/Task.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>

#include <sys/resource.h>

using namespace std::chrono_literals;

namespace {
constexpr const char* childDirVariable = "VANTROVE_EXIT_CHILD_DIR";
// How the child is ended: "Exit", or the name of a signal the parent sends.
constexpr const char* childHowVariable = "VANTROVE_EXIT_CHILD_HOW";

struct Ending {
    const char* name;
    int signal;  // 0: the "Exit" command
};
const Ending endings[] = {{"Exit", 0}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

// The child: a window and a run whose product stalls mid-body. The first attempt is abandoned
// with its partial file; the second, under a long watchdog, is downloading when "Exit" comes.
// It prints the abandoned attempt's file, the current one's, then the moment of "Exit".
TEST(ExitChild, ExitsDuringARun) {
    const QString dir = qEnvironmentVariable(childDirVariable);
    if (dir.isEmpty()) GTEST_SKIP() << "runs only as the child of ExitDuringRun";
    const QString how = qEnvironmentVariable(childHowVariable);
    if (how != "Exit") DeleteOnExit::endOnSignals();
    ArchiveServer server;
    ArchiveReply stalls = ArchiveReply::ofSize(100'000);
    stalls.stallAfter = 5000;
    server.on("p", stalls);
    auto* v = new Vantrove;
    setQueryServer(*v, server.baseUrl());
    // Long enough for "Exit" to come while the second attempt is downloading, well before the
    // watchdog gives up on it as it gave up on the first.
    setMaxWait(*v, 4000);
    Vantrove::frame = new QMainWindow;
    Vantrove::frame->setCentralWidget(v->getContent());
    Vantrove::frame->setMenuBar(v->getMenuBar());
    Vantrove::frame->show();
    v->setLabelText(Vantrove::DLDIR, dir);
    v->getQModel()->addQueryRow("QEB.Ostrel.Product", "p", "QEB_ZIP");
    MyTableModel* r = v->getRModel();
    auto* run = new Task([v] { FileDownloader(v).run(); });
    (void)run;  // never joined: the process ends under it

    ASSERT_TRUE(waitUntil(
        [&] { return r->getRowCount() >= 1 && r->getValueAt(0, RunlogColumn::Size).toLongLong() == 5000; },
        60s));
    ASSERT_TRUE(waitUntil(
        [&] { return r->getRowCount() >= 2 && r->getValueAt(1, RunlogColumn::Size).toLongLong() == 5000; },
        60s));
    ASSERT_EQ(r->getValueAt(0, RunlogColumn::Status).toString(), "Download timeout after 10 sec");
    const QString current = r->getValueAt(1, RunlogColumn::File).toString();
    for (const QString& name : QDir(dir).entryList(QDir::Files))
        if (QDir(dir).absoluteFilePath(name) != current)
            std::cout << "partial " << QDir(dir).absoluteFilePath(name).toStdString() << std::endl;
    std::cout << "current " << current.toStdString() << std::endl;
    std::cout << "exit " << QDateTime::currentMSecsSinceEpoch() << std::endl;
    if (how == "Exit") {
        v->getAction(Vantrove::EXIT)->trigger();
        FAIL() << "Exit returned";
    }
    // The parent sends the signal now; the program goes on until it comes.
    waitUntil([] { return false; }, 120s);
    FAIL() << "no signal came";
}

class ExitDuringRun : public ::testing::TestWithParam<Ending> {};

// Exit ends with status 0, a signal by the signal itself (the shell sees 128 + the signal); either
// way the abandoned attempt's partial file is deleted and the current one holds every byte
// received.
TEST_P(ExitDuringRun, EndsAtOnceDeletesAbandonedFilesAndKeepsTheCurrentOneWhole) {
    const Ending& ending = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess child;
    startChild(child, "ExitChild.*", childDirVariable, dir.path(),
               {QString::fromLatin1(childHowVariable) + "=" + ending.name});
    ASSERT_TRUE(child.waitForStarted(30'000));

    QStringList partial;
    QString current;
    qint64 exitAt = 0;
    QByteArray out;
    ASSERT_TRUE(waitUntil(
        [&] {
            out += child.readAllStandardOutput();
            return out.contains("\nexit ") || child.state() == QProcess::NotRunning;
        },
        90s));
    if (ending.signal != 0 && child.state() == QProcess::Running)
        ::kill(static_cast<pid_t>(child.processId()), ending.signal);
    const bool ended = child.waitForFinished(60'000);
    const qint64 endedAt = QDateTime::currentMSecsSinceEpoch();
    out += child.readAllStandardOutput();
    for (const QByteArray& line : out.split('\n')) {
        if (line.startsWith("partial ")) partial << QString::fromLocal8Bit(line.mid(8));
        if (line.startsWith("current ")) current = QString::fromLocal8Bit(line.mid(8));
        if (line.startsWith("exit ")) exitAt = line.mid(5).toLongLong();
    }
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
    ASSERT_TRUE(ended) << out.toStdString();
    ASSERT_GT(exitAt, 0) << out.toStdString() << errors.toStdString();
    if (ending.signal == 0) {
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << errors.toStdString();
        // From "Exit" to the end of the process, seen from here: sooner than the child's watchdog
        // would give up on the stalled attempt, so Exit waited for none of the run's threads
        // (the stall itself never ends), while a loaded machine gets its time.
        EXPECT_LT(endedAt - exitAt, 4000);
    } else {
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << errors.toStdString();
        EXPECT_EQ(child.exitCode(), ending.signal) << errors.toStdString();
    }

    EXPECT_EQ(partial.size(), 1);
    for (const QString& file : partial) EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
    // The attempt under way at the end was not abandoned: its partial file stays, as after Stop,
    // with every byte that came.
    EXPECT_TRUE(QFileInfo::exists(current)) << current.toStdString();
    EXPECT_EQ(ArchiveServer::fileBytes(current), ArchiveServer::bodyPrefix(1, 5000));
    for (const QString& file : partial)
        EXPECT_TRUE(errors.contains("Delete failed file: " + QFileInfo(file).fileName()))
            << errors.toStdString();
}

INSTANTIATE_TEST_SUITE_P(ByEnding, ExitDuringRun, ::testing::ValuesIn(endings),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// The child: a write past the file-size limit (`ulimit -f`) fails the attempt, and the run goes on.
TEST(FileSizeLimitChild, Run) {
    const QString dir = qEnvironmentVariable(childDirVariable);
    if (dir.isEmpty()) GTEST_SKIP() << "runs only as the child of FileSizeLimit";
    DeleteOnExit::endOnSignals();
    const rlimit limit{100'000, 100'000};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    ArchiveServer server;
    server.on("big", ArchiveReply::ofSize(1'000'000));
    server.on("small", ArchiveReply::ofSize(5000));
    Vantrove v;
    setQueryServer(v, server.baseUrl());
    std::unique_ptr<QWidget> content(v.getContent());
    v.setLabelText(Vantrove::DLDIR, dir);
    v.getQModel()->addQueryRow("QEB.Ostrel.Product", "big", "QEB_ZIP");
    v.getQModel()->addQueryRow("QEB.Ostrel.Product", "small", "QEB_ZIP");
    Task run([&v] { FileDownloader(&v).run(); });
    ASSERT_TRUE(waitUntil([&] { return !run.isAlive(); }, 60s));
    for (int row = 0; row < v.getRModel()->getRowCount(); ++row)
        std::cout << "status "
                  << v.getRModel()->getValueAt(row, RunlogColumn::Status).toString().toStdString()
                  << std::endl;
}

TEST(FileSizeLimit, AWritePastTheLimitFailsTheAttemptAndTheRunGoesOn) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess child;
    startChild(child, "FileSizeLimitChild.*", childDirVariable, dir.path());
    ASSERT_TRUE(child.waitForFinished(90'000));
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << child.readAllStandardError().toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    const QStringList statuses = out.split('\n').filter(QRegularExpression("^status "));
    ASSERT_EQ(statuses.size(), 2) << out.toStdString();
    EXPECT_TRUE(statuses[0].endsWith(": File too large")) << statuses[0].toStdString();
    EXPECT_EQ(statuses[1], "status Complete");
}
}  // namespace
