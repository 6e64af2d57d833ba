#include "app/Startup.h"
#include "app/Vantrove.h"
#include "toolkit/DeleteOnExit.h"

#include <QApplication>

#include <optional>

int main(int argc, char** argv) {
    // First, so that from start-up on a signal ends the program as Exit does.
    DeleteOnExit::endOnSignals();
    const QStringList args = commandLineArguments(argc, argv);
    // Qt is shown the program's name alone, so that it takes nothing of the command line as
    // an option of its own.
    static int qtArgc = argc > 0 ? 1 : 0;
    std::optional<QApplication> app;
    {
        NoDisplayExit guard;
        app.emplace(qtArgc, argv);
    }
    Vantrove::main(args);
    return QApplication::exec();
}
