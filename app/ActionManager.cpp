/*
 * Runs a named command: an activation goes to the delegate set on it, or else to the built-in
 * handling that the menu table lists for its name, or else only prints the name. The about texts
 * and the exit that the table's built-ins call are defined here too.
 */
#include "app/ActionManager.h"

#include "app/MenuItems.h"
#include "app/Vantrove.h"
#include "toolkit/DeleteOnExit.h"

#include <QMainWindow>
#include <QWindow>

#include <iostream>

const QString ActionManager::ABOUT_TITLE = QStringLiteral("About the Vantrove");
const QString ActionManager::ABOUT_TEXT =
    QStringLiteral("Vantrove ") + Vantrove::PROGRAM_VERSION +
    QStringLiteral("\nCopyright (C) the Vantrove authors.\nProvided as is, without warranty of any kind.");

ActionManager::ActionManager(const QString& commandName, Vantrove* mainObject)
    : AbstractAction(commandName), vantrove(mainObject), name(commandName) {
    setEnabled(true);
}

void ActionManager::setDelegate(ActionListener* listener) { delegate = listener; }

void ActionManager::actionPerformed(const ::ActionEvent& e) {
    if (delegate) {
        // The new event keeps the source, id and modifiers of the received one, but carries this
        // action's name as its command, so a delegate shared by several commands can tell them
        // apart.
        delegate->actionPerformed(::ActionEvent(e.getSource(), e.getID(), name, e.getModifiers(), 0));
        return;
    }
    if (MenuItem::BuiltIn handle = MenuItem::builtInFor(name)) {
        handle(*vantrove);
        return;
    }
    std::cout << "Action: " << name.toStdString() << std::endl;
}

void ActionManager::exitProgram() {
    if (QMainWindow* frame = Vantrove::frame) {
        frame->hide();
        // Release the native window but keep the widgets: this may run inside the menu's own
        // event handling, and the process ends before control would return there.
        if (QWindow* window = frame->windowHandle()) window->destroy();
    }
    DeleteOnExit::exitProcess(0);
}
