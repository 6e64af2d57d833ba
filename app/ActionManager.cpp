#include "ActionManager.h"

#include "Vantrove.h"

#include <iostream>

const QStringList ActionManager::resumeItem{Vantrove::RESUME_DOWNLOAD};
const QStringList ActionManager::pauseItem{Vantrove::PAUSE_DOWNLOAD};
const QStringList ActionManager::stop_downloadItems{Vantrove::STOP_DOWNLOAD, Vantrove::RESUME_DOWNLOAD,
                                                    Vantrove::PAUSE_DOWNLOAD};
const QStringList ActionManager::newItems{Vantrove::SAVE, Vantrove::START_DOWNLOAD};
const QStringList ActionManager::addRowItems{Vantrove::NEW, Vantrove::SAVE, Vantrove::START_DOWNLOAD,
                                             Vantrove::DELETE_ROW};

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
    std::cout << "Action: " << name.toStdString() << std::endl;
}
