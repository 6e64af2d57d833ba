#include "tests/commands/CommandsFixture.h"
#include "toolkit/DeleteOnExit.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>

namespace {
using CommandsDeathTest = CommandsTest;

// "Exit" during a run: a worker thread is still busy and a partial file waits on the
// delete-on-exit list; the process ends at once with status 0 and the file is gone.
TEST_F(CommandsDeathTest, ExitEndsTheProcessAtOnceDuringARun) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString partial = scratch.path() + "/product_1.zip";
    {
        QFile f(partial);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("partial");
    }

    EXPECT_EXIT(
        {
            DeleteOnExit::add(partial);
            vantrove->setRunState(Vantrove::RUN);
            std::atomic<bool> stop{false};
            std::thread worker([&stop] {
                while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
            vantrove->getAction(Vantrove::EXIT)->trigger();
            // Only reached when Exit returned.
            stop = true;
            worker.join();
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(QFileInfo::exists(partial));
}
}  // namespace

namespace {
TEST(WindowDeathTest, ClosingTheWindowEndsTheProcessWithStatusZero) {
    EXPECT_EXIT(
        {
            Vantrove::main({});
            Vantrove::frame->close();
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}
}  // namespace
