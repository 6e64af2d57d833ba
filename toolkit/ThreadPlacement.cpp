#include "ThreadPlacement.h"

#include <mutex>

#include <pthread.h>

namespace {
// What the process may run on, taken before any thread was kept to one CPU.
std::once_flag taken;
cpu_set_t processCpus;

void takeProcessCpus() {
    std::call_once(taken, [] {
        CPU_ZERO(&processCpus);
        if (sched_getaffinity(0, sizeof processCpus, &processCpus) != 0)
            for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &processCpus);
    });
}
}  // namespace

ThreadPlacement::KeepHere::KeepHere() {
    takeProcessCpus();
    CPU_ZERO(&before);
    if (pthread_getaffinity_np(pthread_self(), sizeof before, &before) != 0) return;
    const int cpu = sched_getcpu();
    if (cpu < 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    // Best effort: without it the run is only slower.
    kept = pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
}

ThreadPlacement::KeepHere::~KeepHere() {
    if (kept) pthread_setaffinity_np(pthread_self(), sizeof before, &before);
}

void ThreadPlacement::letGo() {
    takeProcessCpus();
    pthread_setaffinity_np(pthread_self(), sizeof processCpus, &processCpus);
}
