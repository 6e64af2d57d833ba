#include "ActionManager.h"

#include "DeleteOnExit.h"
#include "Dialogs.h"
#include "MyTableModel.h"
#include "Vantrove.h"

#include <QMainWindow>
#include <QTabWidget>
#include <QWindow>

#include <iostream>

const QStringList ActionManager::resumeItem{Vantrove::RESUME_DOWNLOAD};
const QStringList ActionManager::pauseItem{Vantrove::PAUSE_DOWNLOAD};
const QStringList ActionManager::stop_downloadItems{Vantrove::STOP_DOWNLOAD, Vantrove::RESUME_DOWNLOAD,
                                                    Vantrove::PAUSE_DOWNLOAD};
const QStringList ActionManager::newItems{Vantrove::SAVE, Vantrove::START_DOWNLOAD};
const QStringList ActionManager::addRowItems{Vantrove::NEW, Vantrove::SAVE, Vantrove::START_DOWNLOAD,
                                             Vantrove::DELETE_ROW};

const QString ActionManager::ABOUT_TITLE = QStringLiteral("About the Vantrove");
const QString ActionManager::ABOUT_TEXT =
    QStringLiteral("Vantrove ") + Vantrove::PROGRAM_VERSION +
    QStringLiteral("\nCopyright (C) the Vantrove authors.\nProvided as is, without warranty of any kind.");

ActionManager::ActionManager(const QString& name, Vantrove* vantrove)
    : AbstractAction(name), vantrove(vantrove), name(name) {
    setEnabled(true);
}

void ActionManager::setDelegate(ActionListener* listener) { delegate = listener; }

void ActionManager::actionPerformed(const ::ActionEvent& e) {
    if (delegate) {
        delegate->actionPerformed(::ActionEvent(e.getSource(), e.getID(), name, e.getModifiers(), 0));
        return;
    }
    if (name == Vantrove::NEW) {
        showQueryList();
        vantrove->clearTabs();
        vantrove->enableActions(newItems, false);
    } else if (name == Vantrove::ADD_ROW) {
        showQueryList();
        vantrove->getQModel()->addQueryRow(QString(), QString(), QString());
        vantrove->enableActions(addRowItems, true);
    } else if (name == Vantrove::STOP_DOWNLOAD) {
        vantrove->setRunState(Vantrove::STOP);
        vantrove->enableActions(stop_downloadItems, false);
    } else if (name == Vantrove::PAUSE_DOWNLOAD) {
        vantrove->setRunState(Vantrove::PAUSE);
        vantrove->enableActions(resumeItem, true);
        vantrove->enableActions(pauseItem, false);
    } else if (name == Vantrove::RESUME_DOWNLOAD) {
        vantrove->setRunState(Vantrove::RUN);
        vantrove->enableActions(resumeItem, false);
        vantrove->enableActions(pauseItem, true);
    } else if (name == Vantrove::SKIP_DOWNLOAD) {
        vantrove->setRunState(Vantrove::SKIP);
        vantrove->enableActions(resumeItem, false);
        vantrove->enableActions(pauseItem, false);
    } else if (name == Vantrove::ABOUT) {
        Dialogs::instance().showMessage(Vantrove::frame, ABOUT_TEXT, ABOUT_TITLE, Dialogs::Icon::Information);
    } else if (name == Vantrove::EXIT) {
        exitProgram();
    } else {
        std::cout << "Action: " << name.toStdString() << std::endl;
    }
}

void ActionManager::showQueryList() const {
    if (auto* tabs = qobject_cast<QTabWidget*>(vantrove->getComponent(Vantrove::TABBEDPANE)))
        tabs->setCurrentIndex(0);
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
