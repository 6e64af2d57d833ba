#include "DeleteOnExit.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <vector>

#include <unistd.h>

namespace {
std::mutex& listLock() {
    static std::mutex m;
    return m;
}
std::vector<QString>& list() {
    static std::vector<QString> files;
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

}  // namespace

void DeleteOnExit::add(const QString& path) {
    (void)registered;
    std::lock_guard lock(listLock());
    list().push_back(path);
}

void DeleteOnExit::addExitHook(void (*hook)() noexcept) {
    std::lock_guard lock(listLock());
    for (auto h : hooks())
        if (h == hook) return;
    hooks().push_back(hook);
}

void DeleteOnExit::run() {
    std::vector<QString> files;
    {
        std::lock_guard lock(listLock());
        files.swap(list());
    }
    for (const QString& f : files) QFile::remove(f);
}

void DeleteOnExit::exitProcess(int status) {
    finish();
    _exit(status);
}
