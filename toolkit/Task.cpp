#include "Task.h"

#include <exception>
#include <iostream>

std::atomic<int> Task::live{0};

namespace {
// What the task's own code left unhandled; the thread still ends quietly.
void reportEscaped(const char* what) noexcept {
    try {
        std::cerr << "Error in a thread: " << what << std::endl;
    } catch (...) {
    }
}
}  // namespace

int Task::running() { return live.load(); }

Task::Task(std::function<void()> body) : state(std::make_shared<State>()) {
    ++live;
    thread = std::thread([state = state, body = std::move(body)]() mutable {
        try {
            body();
        } catch (const std::exception& e) {
            reportEscaped(e.what());
        } catch (...) {
            reportEscaped("unknown exception");
        }
        // Release the callable's captures before telling anyone the task has ended.
        body = nullptr;
        --live;
        {
            std::lock_guard lock(state->lock);
            state->done = true;
        }
        state->ended.notify_all();
    });
}

Task::~Task() {
    if (!thread.joinable()) return;
    if (isAlive())
        thread.detach();
    else
        thread.join();
}

bool Task::join(std::chrono::milliseconds limit) {
    std::unique_lock lock(state->lock);
    return state->ended.wait_for(lock, limit, [this] { return state->done; });
}

bool Task::isAlive() const {
    std::lock_guard lock(state->lock);
    return !state->done;
}
