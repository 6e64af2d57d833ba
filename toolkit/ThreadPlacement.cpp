#include "toolkit/ThreadPlacement.h"

#include <pthread.h>
#include <unistd.h>

namespace {
// What the process may run on now: its main thread's set, which `taskset -p` and its like
// change. Read each time, so that a narrowing the user made since is kept.
bool processCpus(cpu_set_t& set) {
    CPU_ZERO(&set);
    return sched_getaffinity(::getpid(), sizeof set, &set) == 0 && CPU_COUNT(&set) > 0;
}

// The current thread may run where the process may; never wider. Left alone when that cannot
// be read.
void followProcess() {
    cpu_set_t set;
    if (processCpus(set)) pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}
}  // namespace

ThreadPlacement::KeepHere::KeepHere() {
    const int cpu = sched_getcpu();
    if (cpu < 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    // Best effort: without it the run is only slower.
    kept = pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
}

ThreadPlacement::KeepHere::~KeepHere() {
    if (kept) followProcess();
}

void ThreadPlacement::letGo() { followProcess(); }
