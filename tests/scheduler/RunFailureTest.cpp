// A run that fails in its own code, not the network's: whatever ends it, it ends as a run ends
// (state STOP, the idle commands, the list editable), the failure is written where a user sees
// it, and no row keeps reading "Connecting" or "Downloading".
#include "model/Columns.h"
#include "tests/scheduler/RunFixture.h"
#include "toolkit/Task.h"

#include <QLabel>

#include <sstream>
#include <thread>

namespace {
// The main object with a failure planted: the n-th write of one label text throws, as a broken
// lookup would; reads of the run state throw on the scheduler's thread or on the workers'.
class FailingVantrove : public Vantrove {
public:
    enum class Who { Nobody, Scheduler, Workers };

    void setLabelText(const QString& name, const QString& text) override {
        if (name == failLabel && failText == text && --labelCountdown == 0)
            throw std::invalid_argument("no label named " + name.toStdString());
        Vantrove::setLabelText(name, text);
    }
    int getRunState() const override {
        const auto self = std::this_thread::get_id();
        const bool onScheduler = self == scheduler.load();
        const bool onWorker = !onScheduler && self != gui;
        if ((stateFailsFor == Who::Scheduler && onScheduler) || (stateFailsFor == Who::Workers && onWorker))
            throw std::out_of_range("run state out of range");
        return Vantrove::getRunState();
    }

    QString failLabel;
    QString failText;
    int labelCountdown = 0;
    std::atomic<Who> stateFailsFor{Who::Nobody};
    std::atomic<std::thread::id> scheduler;
    const std::thread::id gui = std::this_thread::get_id();
};

class RunFailure : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        // The fixture's own main object, replaced by one with planted failures.
        failing = new FailingVantrove;
        Vantrove::frame = new QMainWindow;
        Vantrove::frame->setCentralWidget(failing->getContent());
        Vantrove::frame->setMenuBar(failing->getMenuBar());
        failing->setLabelText(Vantrove::DLDIR, dir.path());
        setQueryServer(*failing, server.baseUrl());
        v = failing;
        q()->resetRowNumber();
        server.on("/a", ArchiveReply::ofSize(3000));
        server.on("/b", ArchiveReply::ofSize(4000));
        for (const char* product : {"/a", "/b"}) {
            failing->getQModel()->addQueryRow("QEB.Ostrel.Product", product, "QEB_ZIP");
        }
    }

    // Runs the scheduler on a thread of its own, capturing standard error.
    std::string runAndCapture() {
        std::stringstream err;
        std::streambuf* old = std::cerr.rdbuf(err.rdbuf());
        Task run([this] {
            failing->scheduler = std::this_thread::get_id();
            FileDownloader(failing).run();
        });
        const bool ended = waitUntil([&] { return !run.isAlive(); }, std::chrono::seconds(60));
        std::cerr.rdbuf(old);
        EXPECT_TRUE(ended) << "the run never ended";
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return err.str();
    }

    void expectRunEnded() {
        EXPECT_EQ(failing->getRunState(), Vantrove::STOP);
        EXPECT_EQ(label(Vantrove::DLRUNSTATUS), "STOP");
        expectIdleCommands();
        for (int row = 0; row < r()->getRowCount(); ++row) {
            EXPECT_NE(cell(row, RunlogColumn::Status), "Connecting") << "row " << row;
            EXPECT_NE(cell(row, RunlogColumn::Status), "Downloading") << "row " << row;
            EXPECT_TRUE(isRunlogTime(cell(row, RunlogColumn::EndTime))) << "row " << row;
        }
    }

    FailingVantrove* failing = nullptr;
};
}  // namespace

TEST_F(RunFailure, ALabelThatFailsWhileAnAttemptIsMadeEndsTheRunAndMarksItsRow) {
    // The second attempt's "Connecting" fails, after its run-log row was added.
    failing->failLabel = Vantrove::DLSTATUS;
    failing->failText = "Connecting";
    failing->labelCountdown = 2;
    const std::string err = runAndCapture();
    ASSERT_EQ(r()->getRowCount(), 2);
    EXPECT_EQ(cell(0, RunlogColumn::Status), "Complete");
    EXPECT_EQ(cell(1, RunlogColumn::Status), "Internal error: no label named dlStatus");
    EXPECT_NE(err.find("Download run failed: no label named dlStatus"), std::string::npos) << err;
    expectRunEnded();
}

TEST_F(RunFailure, ARunStateThatFailsAfterAnAttemptEndsTheRun) {
    failing->stateFailsFor = FailingVantrove::Who::Scheduler;
    const std::string err = runAndCapture();
    ASSERT_EQ(r()->getRowCount(), 1);
    EXPECT_EQ(cell(0, RunlogColumn::Status), "Complete");
    EXPECT_NE(err.find("Download run failed: run state out of range"), std::string::npos) << err;
    expectRunEnded();
}

// Inside an attempt: the worker's checkpoint fails. Its row says so, and the run goes on.
TEST_F(RunFailure, AnAttemptThatFailsInItsOwnCodeMarksItsRowAndTheRunGoesOn) {
    failing->stateFailsFor = FailingVantrove::Who::Workers;
    const std::string err = runAndCapture();
    ASSERT_EQ(r()->getRowCount(), 2);
    for (int row = 0; row < 2; ++row)
        EXPECT_EQ(cell(row, RunlogColumn::Status), "Internal error: run state out of range");
    EXPECT_EQ(label(Vantrove::DLSTATUS), "Error");
    EXPECT_NE(err.find("Download failed: run state out of range"), std::string::npos) << err;
    EXPECT_TRUE(server.requestLines().empty());
    expectRunEnded();
}

TEST_F(RunFailure, AFailureOutsideAnyAttemptStillEndsTheRun) {
    struct Throwing : FileDownloader {
        using FileDownloader::FileDownloader;
        bool downloadFile(int row) override {
            if (row == 1) throw std::runtime_error("walk failed");
            return FileDownloader::downloadFile(row);
        }
    };
    std::stringstream err;
    std::streambuf* old = std::cerr.rdbuf(err.rdbuf());
    Task run([this] { Throwing(failing).run(); });
    ASSERT_TRUE(waitUntil([&] { return !run.isAlive(); }, std::chrono::seconds(60)));
    std::cerr.rdbuf(old);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    ASSERT_EQ(r()->getRowCount(), 1);
    EXPECT_EQ(cell(0, RunlogColumn::Status), "Complete");
    EXPECT_NE(err.str().find("Download run failed: walk failed"), std::string::npos) << err.str();
    expectRunEnded();
}

// A call handed to the GUI thread that fails is reported there; it does not reach Qt's event
// loop, which would end the program.
TEST_F(RunFailure, AFailingCrossingToTheGuiThreadIsReportedNotThrown) {
    std::stringstream err;
    std::streambuf* old = std::cerr.rdbuf(err.rdbuf());
    Task writer([this] { failing->enableActions({Vantrove::NEW, QStringLiteral("No Such Command")}, true); });
    EXPECT_TRUE(writer.join(std::chrono::seconds(30)));
    EXPECT_NO_THROW(QCoreApplication::sendPostedEvents());
    EXPECT_NO_THROW(QCoreApplication::processEvents());
    std::cerr.rdbuf(old);
    EXPECT_NE(err.str().find("no command named No Such Command"), std::string::npos) << err.str();
    // The commands named before the bad one were switched, as the call made them.
    EXPECT_TRUE(failing->getAction(Vantrove::NEW)->isEnabled());
}
