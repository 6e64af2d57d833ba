#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// A callable run on a thread of its own, with a timed join and an is-alive test.
// A task dropped while its thread still runs leaves the thread to end by itself: the thread
// is detached, never joined, and keeps what it uses (the callable and its captures) alive.
class Task {
public:
    // Starts the thread at once. An exception escaping the callable is written to standard
    // error and ends the thread.
    explicit Task(std::function<void()> body);
    ~Task();
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    // Waits at most limit for the thread to end; returns early when it does. True when it ended.
    bool join(std::chrono::milliseconds limit);
    bool isAlive() const;
    // Threads of tasks whose callable has not returned yet, in the whole process.
    static int running();

private:
    struct State {
        std::mutex lock;
        std::condition_variable ended;
        bool done = false;
    };
    static std::atomic<int> live;
    std::shared_ptr<State> state;
    std::thread thread;
};
