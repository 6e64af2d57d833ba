#include "toolkit/DeleteOnExit.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::mutex& listLock() {
    static std::mutex m;
    return m;
}
struct Doomed {
    QString path;
    bool known = false;  // device and inode tell which file the path must name
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};
std::vector<Doomed>& list() {
    static std::vector<Doomed> files;
    return files;
}
std::vector<void (*)() noexcept>& hooks() {
    static std::vector<void (*)() noexcept> h;
    return h;
}
// A normal return from main runs the list too; the list exists before the handler is
// registered, so it is destroyed only after the handler has run.
const int registered = (listLock(), list(), hooks(), std::atexit([] { DeleteOnExit::run(); }));

void runHooks() {
    std::vector<void (*)() noexcept> copy;
    {
        std::lock_guard lock(listLock());
        copy = hooks();
    }
    for (auto hook : copy) hook();
}

void finish() {
    runHooks();
    DeleteOnExit::run();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
}

// Crossing: the thread that saves a file (the GUI thread) takes and drops holds, and the ending
// thread waits for the last one to go before it ends the process. Only these atomics pass
// between them, so the saving side never waits for the ending thread. Both sequentially
// consistent: either the ending sees a new hold, or the new hold sees that the ending has begun.
std::atomic<int> holds{0};
std::atomic<bool> endingBegun{false};

void dropHold() {
    if (holds.fetch_sub(1) == 1) holds.notify_all();
}

void waitForHolds() {
    for (int n = holds.load(); n != 0; n = holds.load()) holds.wait(n);
}

// The handler only passes the signal on; the ending runs on a thread of its own, where it may
// take locks and touch files.
int signalPipe[2] = {-1, -1};

extern "C" void onSignal(int sig) {
    const auto byte = static_cast<unsigned char>(sig);
    const int saved = errno;
    if (::write(signalPipe[1], &byte, 1) < 0) {}
    errno = saved;
}

sigset_t endingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, sig);
    return set;
}

// Ends the process by sig itself, so that the shell sees 128 + sig.
[[noreturn]] void endBy(int sig) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(sig);
    _exit(128 + sig);
}

// Crossing: the thread that receives the signals hands the first one to the ending thread through
// this atomic alone, so that receiving never waits for the ending.
std::atomic<int> firstSignal{0};

// The ending thread. What ending must do runs first, while a save may still be under way, and
// once more for what came while the save went on: a second signal, which ends the process at
// once, then costs only what came during the wait.
[[noreturn]] void endOnFirstSignal() {
    for (int sig = firstSignal.load(); sig == 0; sig = firstSignal.load()) firstSignal.wait(0);
    endingBegun.store(true);
    finish();
    waitForHolds();
    finish();
    endBy(firstSignal.load());
}

// The receiving thread, the only one that takes the signals once they are blocked everywhere
// else; it never waits for anything but the next signal. A second signal ends the process at
// once and runs nothing of the ending: the delete-on-exit list and the flush of product files
// may hang on the very file system that holds up the save (and the flush waits for a file that
// a hanging write holds), and standard streams may block on a stopped reader.
void receiveSignals() {
    const sigset_t set = endingSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    for (bool first = true;; first = false) {
        unsigned char sig = 0;
        while (::read(signalPipe[0], &sig, 1) != 1)
            if (errno != EINTR) return;
        if (!first) endBy(sig);
        firstSignal.store(sig);
        firstSignal.notify_all();
    }
}
}  // namespace

void DeleteOnExit::add(const QString& path) {
    (void)registered;
    std::lock_guard lock(listLock());
    list().push_back({path});
}

void DeleteOnExit::add(const QString& path, std::uint64_t device, std::uint64_t inode) {
    (void)registered;
    std::lock_guard lock(listLock());
    list().push_back({path, true, device, inode});
}

void DeleteOnExit::addExitHook(void (*hook)() noexcept) {
    std::lock_guard lock(listLock());
    for (auto h : hooks())
        if (h == hook) return;
    hooks().push_back(hook);
}

void DeleteOnExit::run() {
    std::vector<Doomed> files;
    {
        std::lock_guard lock(listLock());
        files.swap(list());
    }
    for (const Doomed& f : files) {
        if (f.known) {
            struct stat st {};
            if (::lstat(QFile::encodeName(f.path).constData(), &st) != 0 ||
                static_cast<std::uint64_t>(st.st_dev) != f.device ||
                static_cast<std::uint64_t>(st.st_ino) != f.inode)
                continue;
        }
        QFile::remove(f.path);
    }
}

DeleteOnExit::EndingHold::EndingHold() {
    holds.fetch_add(1);
    granted = !endingBegun.load();
    if (!granted) dropHold();
}

DeleteOnExit::EndingHold::~EndingHold() {
    if (granted) dropHold();
}

void DeleteOnExit::exitProcess(int status) {
    finish();
    _exit(status);
}

void DeleteOnExit::endOnSignals() {
    static std::once_flag once;
    std::call_once(once, [] {
        // A product written past `ulimit -f` then fails with "File too large" in the run log.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGXFSZ, &ignore, nullptr);

        if (::pipe2(signalPipe, O_CLOEXEC) != 0) return;
        // Blocked in this thread and so in every thread started from it from now on, the ending
        // thread included: a signal goes to the receiving thread, even when the thread that would
        // otherwise take it hangs where no signal reaches it (a write to a hung network file
        // system). The program starts no other program, which would inherit the block.
        const sigset_t set = endingSignals();
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        try {
            std::thread(endOnFirstSignal).detach();
            std::thread(receiveSignals).detach();
        } catch (const std::system_error&) {
            // Without them the signals end the process as they would by themselves.
            pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
            return;
        }
        struct sigaction end {};
        end.sa_handler = onSignal;
        sigemptyset(&end.sa_mask);
        end.sa_flags = SA_RESTART;
        for (const int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &end, nullptr);
    });
}
