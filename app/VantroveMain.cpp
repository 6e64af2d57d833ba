#include "Vantrove.h"

#include <QMainWindow>
#include <QMenuBar>

void Vantrove::main(const QStringList& args) {
    // The main object lives as long as the process.
    auto* vantrove = new Vantrove;
    frame = new QMainWindow;
    frame->setWindowTitle(QStringLiteral("Vantrove"));
    frame->setCentralWidget(vantrove->getContent());
    frame->setMenuBar(vantrove->getMenuBar());
    frame->move(200, 200);
    frame->resize(WIDTH, HEIGHT);
    frame->adjustSize();
    frame->show();
    (void)args;
}
