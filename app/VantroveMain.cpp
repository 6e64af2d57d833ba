#include "app/OpenFileAction.h"
#include "app/Vantrove.h"
#include "toolkit/DeleteOnExit.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>

namespace {
// Closing the main window ends the program, whatever is still running.
class MainFrame : public QMainWindow {
protected:
    void closeEvent(QCloseEvent*) override { DeleteOnExit::exitProcess(0); }
};

// The preferred size of the content and menu bar, bounded only by the part of the screen's
// available area right of and below the window's corner, so that the window is whole on the
// screen. (Qt's adjustSize would cap it at two thirds of the screen.)
void fitToContent(QMainWindow* window, QPoint corner) {
    // Made now, the platform window tells the size of its frame, where the platform knows it.
    window->winId();
    QSize size = window->sizeHint();
    const QScreen* screen = QGuiApplication::screenAt(corner);
    if (!screen) screen = window->screen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        const QSize decoration = window->frameGeometry().size() - window->size();
        size =
            size.boundedTo(QSize(area.right() + 1 - corner.x(), area.bottom() + 1 - corner.y()) - decoration);
    }
    window->resize(size.expandedTo(window->minimumSizeHint()));
}
}  // namespace

Vantrove* Vantrove::main(const QStringList& args) {
    auto* vantrove = new Vantrove;
    frame = new MainFrame;
    frame->setWindowTitle(QStringLiteral("Vantrove"));
    frame->setCentralWidget(vantrove->getContent());
    frame->setMenuBar(vantrove->getMenuBar());
    const QPoint corner(200, 200);
    frame->move(corner);
    frame->resize(WIDTH, HEIGHT);
    fitToContent(frame, corner);
    frame->show();
    if (!args.isEmpty()) {
        // Made only now: it looks the tab pane and the query model up when it is made.
        OpenFileAction reader(vantrove);
        reader.readFile(args.first());
    }
    return vantrove;
}
