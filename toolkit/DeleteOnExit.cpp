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
// A normal return from main runs the list too; the list exists before the handler is
// registered, so it is destroyed only after the handler has run.
const int registered = (listLock(), list(), std::atexit([] { DeleteOnExit::run(); }));
}  // namespace

void DeleteOnExit::add(const QString& path) {
    (void)registered;
    std::lock_guard lock(listLock());
    list().push_back(path);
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
    run();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    _exit(status);
}
