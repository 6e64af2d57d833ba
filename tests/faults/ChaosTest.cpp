// A long list against a server that mixes good, slow, stalled, refused and truncated answers,
// while the user fires download commands, sorts both tables and changes tabs at random.
#include "model/Columns.h"
#include "tests/scheduler/RunFixture.h"
#include "tests/support/RunSettings.h"

#include "app/Vantrove.h"
#include "engine/FileDownloader.h"
#include "engine/SendQuery.h"
#include "model/MyTableModel.h"
#include "tests/support/ArchiveServer.h"
#include "tests/support/TestMain.h"
#include "toolkit/Task.h"

#include <QHeaderView>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <random>

using namespace std::chrono_literals;

namespace {
constexpr int rows = 500;
constexpr std::uint64_t bodySeed = 7;

// What the server does for product number n.
ArchiveReply replyFor(int n) {
    switch (n % 10) {
        case 3: {  // slow: about a quarter of a second
            ArchiveReply r = ArchiveReply::ofSize(5000, bodySeed);
            r.bytesPerSecond = 20000;
            return r;
        }
        case 5:
            return ArchiveReply::refused(503, std::string("Service Unavailable"));
        case 7: {  // truncated
            ArchiveReply r = ArchiveReply::ofSize(3000, bodySeed);
            r.statedLength = 6000;
            return r;
        }
        default:
            if (n % 50 == 9) {  // stalled mid-body: abandoned and retried
                ArchiveReply r = ArchiveReply::ofSize(8000, bodySeed);
                r.stallAfter = 2048;
                return r;
            }
            return ArchiveReply::ofSize(1000 + n, bodySeed);
    }
}

class Chaos : public RunFixture {
protected:
    // A paused worker refreshes its progress at every poll: the poll must be well inside the
    // shortened watchdog, as the real 1000 ms poll is inside the real 10000 ms.
    void SetUp() override {
        RunFixture::SetUp();
        setPausePoll(*v, 50ms);
    }
};

// The suite replays one fixed sequence of commands for 20 s (the threads' timing still varies
// from run to run). VANTROVE_CHAOS=1 draws a new seed and goes on for 40 s; VANTROVE_CHAOS_SEED
// replays a seed that was printed.
TEST_F(Chaos, RandomUseEndsConsistent) {
    const bool fresh = !qEnvironmentVariableIsEmpty("VANTROVE_CHAOS");
    bool seeded = false;
    const unsigned given = qEnvironmentVariable("VANTROVE_CHAOS_SEED").toUInt(&seeded);
    const unsigned seed = seeded ? given : fresh ? std::random_device{}() : 1u;
    const auto duration = fresh ? 40s : 20s;
    setMaxWait(*v, 300);
    for (int n = 0; n < rows; ++n) {
        const std::string name = "c" + std::to_string(n);
        server.on(name, replyFor(n));
        addRow(QString::fromStdString(name));
    }
    auto* tabs = qobject_cast<QTabWidget*>(v->getComponent(Vantrove::TABBEDPANE));
    auto* qTable = qobject_cast<QTableView*>(v->getComponent(Vantrove::QTABLE));
    auto* rTable = qobject_cast<QTableView*>(v->getComponent(Vantrove::RTABLE));
    ASSERT_TRUE(tabs && qTable && rTable);
    Vantrove::frame->show();

    std::cout << "chaos seed " << seed << std::endl;
    RecordProperty("seed", static_cast<int>(seed));
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto notAllDownloaded = [&] {
        for (int row = 0; row < q()->getRowCount(); ++row)
            if (!q()->getValueAt(row, QueryColumn::Downloaded).toBool()) return true;
        return false;
    };
    auto clickHeader = [&](QTableView* table) {
        QHeaderView* header = table->horizontalHeader();
        const int section = pick(header->count());
        const QPoint at(header->sectionViewportPosition(section) + 3, header->height() / 2);
        const Qt::KeyboardModifiers mods = pick(2) ? Qt::ShiftModifier : Qt::NoModifier;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, mods, at);
    };
    const QStringList controls{Vantrove::PAUSE_DOWNLOAD, Vantrove::RESUME_DOWNLOAD, Vantrove::SKIP_DOWNLOAD,
                               Vantrove::STOP_DOWNLOAD};

    int runs = 0;
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        switch (pick(8)) {
            case 0:
            case 1:
                if (action(Vantrove::START_DOWNLOAD)->isEnabled() && notAllDownloaded()) {
                    dialogs.answerChoice(0);
                    action(Vantrove::START_DOWNLOAD)->trigger();
                    ++runs;
                }
                break;
            case 2:
            case 3: {
                // Pause is mostly followed by Resume, so that the run gets somewhere.
                const QString& name = controls[pick(static_cast<int>(controls.size()))];
                if (action(name)->isEnabled()) action(name)->trigger();
                break;
            }
            case 4:
                if (action(Vantrove::RESUME_DOWNLOAD)->isEnabled())
                    action(Vantrove::RESUME_DOWNLOAD)->trigger();
                break;
            case 5:
                clickHeader(qTable);
                break;
            case 6:
                clickHeader(rTable);
                break;
            case 7:
                tabs->setCurrentIndex(pick(3));
                break;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5 + pick(60));
        while (std::chrono::steady_clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // The last run, if one goes on, is stopped; a paused worker sees the stop at its checkpoint.
    if (action(Vantrove::STOP_DOWNLOAD)->isEnabled())
        action(Vantrove::STOP_DOWNLOAD)->trigger();
    else if (v->getRunState() != Vantrove::STOP)
        v->setRunState(Vantrove::STOP);
    ASSERT_TRUE(runEnded()) << "the last run never ended";
    EXPECT_EQ(dialogs.pendingAnswers(), 0);
    ASSERT_GT(runs, 0);

    // No thread of ours outlives the run by more than a moment: abandoned workers are cut loose.
    const auto ended = std::chrono::steady_clock::now();
    EXPECT_TRUE(waitUntil([] { return Task::running() == 0; }, 2s)) << Task::running() << " threads alive";
    const auto lastThread =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - ended);
    QCoreApplication::processEvents();

    std::int64_t completedBytes = 0;
    int completed = 0;
    std::map<int, QString> lastStatus;
    for (int row = 0; row < r()->getRowCount(); ++row) {
        const QString status = cell(row, RunlogColumn::Status);
        EXPECT_TRUE(isRunlogTime(cell(row, RunlogColumn::EndTime)))
            << "run-log row " << row << " has no End Time";
        EXPECT_NE(status, "Connecting") << "run-log row " << row;
        EXPECT_NE(status, "Downloading") << "run-log row " << row;
        if (status == "Complete") {
            completedBytes += r()->getValueAt(row, RunlogColumn::Size).toLongLong();
            ++completed;
        }
        lastStatus[r()->getValueAt(row, RunlogColumn::Number).toInt()] = status;
    }
    EXPECT_EQ(label(Vantrove::TOTALBYTES), QString::number(completedBytes));
    EXPECT_EQ(label(Vantrove::TOTALPRODUCTS), QString::number(completed));
    for (int row = 0; row < q()->getRowCount(); ++row) {
        const int number = q()->getValueAt(row, QueryColumn::Number).toInt();
        const auto last = lastStatus.find(number);
        const bool lastCompleted = last != lastStatus.end() && last->second == "Complete";
        EXPECT_EQ(q()->getValueAt(row, QueryColumn::Downloaded).toBool(), lastCompleted)
            << "query row #" << number;
    }
    std::cout << "chaos: " << runs << " runs, " << r()->getRowCount() << " attempts, " << completed
              << " complete; threads gone " << lastThread.count() << " ms after the run" << std::endl;
}
}  // namespace
