#include "ActionManager.h"
#include "Vantrove.h"

#include <QMenu>
#include <QMenuBar>

QMenuBar* Vantrove::getMenuBar() { return new QMenuBar; }

void Vantrove::addMenuItem(QMenu* menu, const QString& name, ActionListener* delegate, bool enabled,
                           const QString& tooltip) {
    ActionManager* action = getAction(name);
    menu->addAction(action);
    action->setToolTip(tooltip);
    action->setDelegate(delegate);
    action->setEnabled(enabled);
}
