#include "toolkit/Task.h"

#include <exception>
#include <iostream>

std::atomic<int> Task::live{0};

namespace {
// What the task's own code left unhandled; the thread still ends quietly.
void reportEscaped(const char* what) noexcept {
    try {
        std::cerr << "Error in a thread: " << what << std::endl;
    } catch (...) {}
}
}  // namespace

int Task::running() { return live.load(); }

void Task::main(const std::shared_ptr<State>& state) {
    std::function<void()> body;
    {
        std::unique_lock lock(state->lock);
        state->changed.wait(lock, [&] { return state->given; });
        body = std::move(state->body);
    }
    if (body) {
        try {
            body();
        } catch (const std::exception& e) {
            reportEscaped(e.what());
        } catch (...) {
            reportEscaped("unknown exception");
        }
    }
    // Release the callable's captures before telling anyone the task has ended.
    body = nullptr;
    --live;
    {
        std::lock_guard lock(state->lock);
        state->done = true;
    }
    state->changed.notify_all();
}

Task::Spare::Spare() : state(std::make_shared<State>()) {
    thread = std::thread([state = state] { Task::main(state); });
    // Counted once it exists: a thread that could not be made never ends to uncount itself.
    // It waits for its task, so it cannot end before this.
    ++live;
}

Task::Spare::~Spare() { release(); }

Task::Spare& Task::Spare::operator=(Spare&& other) noexcept {
    if (this != &other) {
        release();
        state = std::move(other.state);
        thread = std::move(other.thread);
    }
    return *this;
}

void Task::Spare::release() {
    if (!state) return;
    {
        std::lock_guard lock(state->lock);
        state->given = true;
    }
    state->changed.notify_all();
    thread.detach();
    state.reset();
}

Task::Task(std::function<void()> body) : Task(Spare(), std::move(body)) {}

Task::Task(Spare spare, std::function<void()> body)
    : state(std::move(spare.state)), thread(std::move(spare.thread)) {
    {
        std::lock_guard lock(state->lock);
        state->body = std::move(body);
        state->given = true;
    }
    state->changed.notify_all();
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
    return state->changed.wait_for(lock, limit, [this] { return state->done; });
}

bool Task::isAlive() const {
    std::lock_guard lock(state->lock);
    return !state->done;
}
