/*
 * Checks Task, which runs a callable on a thread of its own: join with a timeout, isAlive, a body
 * that throws, and a thread that keeps its callable when the Task is dropped unjoined. It also
 * checks spares, started ahead and counted by running(), and ThreadPlacement, whose KeepHere pins
 * a thread and the threads it starts to one CPU until letGo. A shared future serves as a gate that
 * keeps each body alive until the test releases it.
 */
#include "toolkit/Task.h"
#include "toolkit/ThreadPlacement.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

TEST(Task, JoinReturnsWhenTheBodyEnds) {
    std::promise<void> go;
    auto gate = go.get_future().share();
    Task task([gate] { gate.wait(); });
    EXPECT_TRUE(task.isAlive());
    // The body is still blocked on the gate, so a 10 ms join must time out and return false.
    EXPECT_FALSE(task.join(10ms));
    go.set_value();
    EXPECT_TRUE(task.join(60s));
    EXPECT_FALSE(task.isAlive());
}

TEST(Task, ThrowingBodyEndsTheThreadQuietly) {
    Task task([] { throw std::runtime_error("boom"); });
    // The exception must stay inside the thread, and join still sees the body end.
    EXPECT_TRUE(task.join(60s));
}

TEST(Task, DroppedWhileRunningTheThreadKeepsWhatItUses) {
    auto kept = std::make_shared<std::atomic<int>>(0);
    std::weak_ptr<std::atomic<int>> watch = kept;
    std::promise<void> go;
    auto gate = go.get_future().share();
    std::promise<void> ended;
    auto done = ended.get_future();
    {
        Task task([kept, gate, &ended] {
            gate.wait();
            kept->store(1);
            ended.set_value();
        });
        // Only the lambda's copy is left, so watch now tracks just what the thread holds.
        kept.reset();
    }  // not joined: the thread goes on
    EXPECT_FALSE(watch.expired());
    go.set_value();
    ASSERT_EQ(done.wait_for(60s), std::future_status::ready);
    // The callable is released by the thread itself once it has run.
    for (int i = 0; i < 6000 && !watch.expired(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(watch.expired());
}

// A thread made ahead runs the one task it is given; one dropped unused ends by itself.
TEST(Task, ASpareRunsTheTaskItIsGivenAndEndsWhenDroppedUnused) {
    const int before = Task::running();
    std::optional<Task::Spare> spare;
    spare.emplace();
    // Making the spare starts its thread at once, so running() rises before any task is given.
    EXPECT_EQ(Task::running(), before + 1);
    std::atomic<std::thread::id> ranOn;
    {
        Task task(std::move(*spare), [&] { ranOn = std::this_thread::get_id(); });
        EXPECT_TRUE(task.join(60s));
    }
    EXPECT_NE(ranOn.load(), std::thread::id());
    EXPECT_NE(ranOn.load(), std::this_thread::get_id());
    spare.emplace();
    spare.reset();
    // The dropped spare ends its thread by itself, so this polls for up to 60 s.
    for (int i = 0; i < 6000 && Task::running() != before; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(Task::running(), before);
}

// The scheduler keeps itself and the threads it starts on one CPU; a worker lets go. Both run
// beside the main thread, whose CPUs are the process's.
TEST(ThreadPlacement, KeepsTheThreadAndThoseItStartsOnOneCpuUntilLetGo) {
    cpu_set_t start;
    ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof start, &start), 0);
    // On a single CPU, pinning to one CPU changes nothing the test could see.
    if (CPU_COUNT(&start) < 2) GTEST_SKIP() << "one CPU only";
    int here = 0;
    int inherited = 0;
    int afterLetGo = 0;
    bool restored = false;
    std::thread([&] {
        {
            const ThreadPlacement::KeepHere keep;
            cpu_set_t set;
            pthread_getaffinity_np(pthread_self(), sizeof set, &set);
            here = CPU_COUNT(&set);
            std::thread([&] {
                cpu_set_t own;
                pthread_getaffinity_np(pthread_self(), sizeof own, &own);
                inherited = CPU_COUNT(&own);
                ThreadPlacement::letGo();
                pthread_getaffinity_np(pthread_self(), sizeof own, &own);
                afterLetGo = CPU_COUNT(&own);
            }).join();
        }
        cpu_set_t after;
        pthread_getaffinity_np(pthread_self(), sizeof after, &after);
        // KeepHere's scope has ended, so this thread's set must match the main thread's again.
        restored = CPU_EQUAL(&after, &start);
    }).join();
    EXPECT_EQ(here, 1);
    EXPECT_EQ(inherited, 1);
    EXPECT_EQ(afterLetGo, CPU_COUNT(&start));
    EXPECT_TRUE(restored);
}
