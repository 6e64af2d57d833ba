#pragma once

#include <sched.h>

// Where a run's threads run. The scheduler hands every attempt to a thread of its own and waits
// for it; a small product is a few such hand-overs, and each one to a thread on another CPU
// costs a wake-up across CPUs (on a virtual machine, more than the whole download). Keeping
// the scheduler and its workers on one CPU makes those hand-overs cheap; a worker whose
// transfer goes on lets go, so that a long download runs wherever the system has room.
namespace ThreadPlacement {
// Keeps the current thread, and the threads it starts from now on, on the CPU it runs on;
// when it goes, the thread may run where the process may at that moment.
class KeepHere {
public:
    KeepHere();
    ~KeepHere();
    KeepHere(const KeepHere&) = delete;
    KeepHere& operator=(const KeepHere&) = delete;

private:
    bool kept = false;
};

// The current thread may run on the CPUs the process may run on now (those of its main
// thread), never more; its placement stays as it is when they cannot be read.
void letGo();
}  // namespace ThreadPlacement
