/*
 * Returns the installed dialogs, or a Qt instance built on first use while none is installed.
 */
#include "toolkit/Dialogs.h"

#include "toolkit/QtDialogs.h"

#include <atomic>

namespace {
std::atomic<Dialogs*> installed{nullptr};
}  // namespace

Dialogs& Dialogs::instance() {
    if (Dialogs* d = installed.load()) return *d;
    static QtDialogs qtDialogs;
    return qtDialogs;
}

void Dialogs::setInstance(Dialogs* dialogs) { installed.store(dialogs); }
