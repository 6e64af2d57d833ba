#include "Vantrove.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QStringList args = QApplication::arguments();
    args.removeFirst();
    Vantrove::main(args);
    return QApplication::exec();
}
