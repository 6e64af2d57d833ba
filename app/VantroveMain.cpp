#include "DeleteOnExit.h"
#include "OpenFileAction.h"
#include "Vantrove.h"

#include <QCloseEvent>
#include <QMainWindow>
#include <QMenuBar>

namespace {
// Closing the main window ends the program, whatever is still running.
class MainFrame : public QMainWindow {
protected:
    void closeEvent(QCloseEvent*) override { DeleteOnExit::exitProcess(0); }
};
}  // namespace

Vantrove* Vantrove::main(const QStringList& args) {
    auto* vantrove = new Vantrove;
    frame = new MainFrame;
    frame->setWindowTitle(QStringLiteral("Vantrove"));
    frame->setCentralWidget(vantrove->getContent());
    frame->setMenuBar(vantrove->getMenuBar());
    frame->move(200, 200);
    frame->resize(WIDTH, HEIGHT);
    frame->adjustSize();
    frame->show();
    if (!args.isEmpty()) {
        // Made only now: it looks the tab pane and the query model up when it is made.
        OpenFileAction reader(vantrove);
        reader.readFile(args.first());
    }
    return vantrove;
}
