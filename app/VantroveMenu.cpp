#include "app/ActionManager.h"
#include "app/DownloadDirAction.h"
#include "app/MenuItems.h"
#include "app/Vantrove.h"

#include <QMenu>
#include <QMenuBar>

#include <stdexcept>

QMenuBar* Vantrove::getMenuBar() {
    if (menuBarBuilt) throw std::logic_error("getMenuBar: the menu bar is built once only");
    menuBarBuilt = true;
    auto* bar = new QMenuBar;
    QMenu* menu = nullptr;
    for (const MenuItem& item : MenuItem::all()) {
        if (item.menu.isEmpty()) {
            // The item is the command's own action: it shows the command's name and follows its
            // enabled state, as a menu item bound to the command does.
            bar->addAction(getAction(item.command));
            continue;
        }
        if (!menu || menu->title() != item.menu) {
            menu = bar->addMenu(item.menu);
            menu->setToolTipsVisible(true);
        }
        if (item.command.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        AbstractAction* delegate = item.makeDelegate ? item.makeDelegate(this) : nullptr;
        // A delegate belongs to the command that forwards to it.
        if (delegate) delegate->setParent(getAction(item.command));
        addMenuItem(menu, item.command, delegate, item.enabled, item.toolTip);
    }
    // The download directory starts as the default directory of the menu's chooser.
    if (auto* downloadDir = dynamic_cast<DownloadDirAction*>(getAction(DOWNLOAD_DIR)->getDelegate()))
        setLabelText(DLDIR, downloadDir->getCurrentDirectory());
    return bar;
}

void Vantrove::addMenuItem(QMenu* menu, const QString& name, ActionListener* delegate, bool enabled,
                           const QString& tooltip) {
    ActionManager* action = getAction(name);
    menu->addAction(action);
    action->setToolTip(tooltip);
    action->setDelegate(delegate);
    action->setEnabled(enabled);
}
