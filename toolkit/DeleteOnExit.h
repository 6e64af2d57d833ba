#pragma once

#include <QString>

#include <cstdint>

// Files to delete when the process ends, and the one way the program ends.
namespace DeleteOnExit {
// Any thread.
void add(const QString& path);
// The same for a file known by its identity: deleted only while the path still names it.
void add(const QString& path, std::uint64_t device, std::uint64_t inode);
// Deletes every file on the list; the list is then empty.
void run();
// Runs before the list at every end of the process through exitProcess or a signal: lets open
// files catch up. Must not throw. Any thread.
void addExitHook(void (*hook)() noexcept);
// Runs the exit hooks and the list, flushes the standard streams and ends the process with the
// status at once, without running static destructors under threads that may still be working.
[[noreturn]] void exitProcess(int status);
// From now on a write past the file-size limit fails (instead of ending the process), and
// SIGTERM, SIGINT and SIGHUP end the process as exitProcess does, once no EndingHold is left,
// after which it ends by the signal itself (the shell sees 128 + the signal). A second signal
// ends it at once, by that signal, whatever holds are left. The three signals stay blocked in
// the calling thread and in every thread it starts. Call once, before other threads start.
void endOnSignals();

// While one lives, the ending by a signal waits for it: a file being written is finished or
// abandoned whole first, unless a second signal comes. Taking and dropping a hold never waits. Once that
// ending has begun, a new hold is refused (held() is false): start nothing then. Any thread.
class EndingHold {
public:
    EndingHold();
    ~EndingHold();
    EndingHold(const EndingHold&) = delete;
    EndingHold& operator=(const EndingHold&) = delete;
    bool held() const { return granted; }

private:
    bool granted = false;
};
}  // namespace DeleteOnExit
