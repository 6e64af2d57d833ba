#include "DeleteOnExit.h"
#include "Vantrove.h"

#include <QApplication>

int main(int argc, char** argv) {
    // First, so that from start-up on a signal ends the program as Exit does.
    DeleteOnExit::endOnSignals();
    QApplication app(argc, argv);
    QStringList args = QApplication::arguments();
    args.removeFirst();
    Vantrove::main(args);
    return QApplication::exec();
}
