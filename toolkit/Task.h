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
    struct State;

public:
    // A thread started ahead of the one task it will run, so that starting that task costs a
    // wake-up rather than the making of a thread. Dropped unused, its thread ends at once.
    class Spare {
    public:
        // Throws std::system_error when no thread can be made.
        Spare();
        ~Spare();
        Spare(Spare&&) noexcept = default;
        Spare& operator=(Spare&&) noexcept;
        Spare(const Spare&) = delete;
        Spare& operator=(const Spare&) = delete;

    private:
        friend class Task;
        void release();
        std::shared_ptr<State> state;
        std::thread thread;
    };

    // Starts the thread at once. An exception escaping the callable is written to standard
    // error and ends the thread.
    explicit Task(std::function<void()> body);
    // Runs the callable on the spare's thread.
    Task(Spare spare, std::function<void()> body);
    ~Task();
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    // Waits at most limit for the thread to end; returns early when it does. True when it ended.
    bool join(std::chrono::milliseconds limit);
    bool isAlive() const;
    // Threads of tasks (spares included) that have not ended yet, in the whole process.
    static int running();

private:
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        // Set once: the callable to run, or an empty one for a spare dropped unused.
        std::function<void()> body;
        bool given = false;
        bool done = false;
    };
    static void main(const std::shared_ptr<State>& state);
    static std::atomic<int> live;
    std::shared_ptr<State> state;
    std::thread thread;
};
