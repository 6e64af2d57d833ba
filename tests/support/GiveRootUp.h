#pragma once

#include <array>

#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

// Run as root, the process becomes the user "nobody" for good: root writes anywhere and is held
// to no limit on threads, so tests of those refusals run as a user they hold for. False when the
// change was refused; true, doing nothing, when the process is not root.
inline bool giveRootUp() {
    if (::geteuid() != 0) return true;
    passwd entry{};
    passwd* nobody = nullptr;
    std::array<char, 4096> buffer{};
    if (::getpwnam_r("nobody", &entry, buffer.data(), buffer.size(), &nobody) != 0 || !nobody) return false;
    if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) return false;
    // Giving root up makes the process undumpable, and LeakSanitizer could not trace it.
    ::prctl(PR_SET_DUMPABLE, 1);
    return true;
}
