#include "ActionManager.h"
#include "DeleteRowAction.h"
#include "DownloadDirAction.h"
#include "OpenFileAction.h"
#include "SaveQueriesAction.h"
#include "StartDownloadAction.h"
#include "Vantrove.h"

#include <QMenu>
#include <QMenuBar>

namespace {
// A delegate belongs to the command that forwards to it.
template <class Delegate>
Delegate* heldBy(Vantrove* vantrove, const QString& command) {
    auto* delegate = new Delegate(vantrove);
    delegate->setParent(vantrove->getAction(command));
    return delegate;
}

QMenu* makeMenu(QMenuBar* bar, const QString& title) {
    auto* menu = bar->addMenu(title);
    menu->setToolTipsVisible(true);
    return menu;
}
}  // namespace

QMenuBar* Vantrove::getMenuBar() {
    auto* bar = new QMenuBar;

    QMenu* file = makeMenu(bar, QStringLiteral("File"));
    addMenuItem(file, NEW, nullptr, false, QStringLiteral("Clear query list"));
    addMenuItem(file, OPENFILE, heldBy<OpenFileAction>(this, OPENFILE), true, QStringLiteral("Read queries from a file"));
    addMenuItem(file, SAVE, heldBy<SaveQueriesAction>(this, SAVE), false, QStringLiteral("Save queries to a file"));
    file->addSeparator();
    addMenuItem(file, EXIT, nullptr, true, QStringLiteral("Exit Vantrove"));

    QMenu* edit = makeMenu(bar, QStringLiteral("Edit"));
    addMenuItem(edit, ADD_ROW, nullptr, true, QStringLiteral("Append blank row to query list"));
    addMenuItem(edit, DELETE_ROW, heldBy<DeleteRowAction>(this, DELETE_ROW), false,
                QStringLiteral("Delete selected row from query list"));

    QMenu* actionsMenu = makeMenu(bar, QStringLiteral("Actions"));
    addMenuItem(actionsMenu, START_DOWNLOAD, heldBy<StartDownloadAction>(this, START_DOWNLOAD), false,
                QStringLiteral("Start downloading queries"));
    addMenuItem(actionsMenu, STOP_DOWNLOAD, nullptr, false, QStringLiteral("Stop downloading queries"));
    addMenuItem(actionsMenu, PAUSE_DOWNLOAD, nullptr, false, QStringLiteral("Pause downloading queries"));
    addMenuItem(actionsMenu, RESUME_DOWNLOAD, nullptr, false, QStringLiteral("Resume downloading after pause"));
    addMenuItem(actionsMenu, SKIP_DOWNLOAD, nullptr, false, QStringLiteral("Skip current download"));

    QMenu* options = makeMenu(bar, QStringLiteral("Options"));
    auto* downloadDir = heldBy<DownloadDirAction>(this, DOWNLOAD_DIR);
    addMenuItem(options, DOWNLOAD_DIR, downloadDir, true, QStringLiteral("Change download directory"));
    setLabelText(DLDIR, downloadDir->getCurrentDirectory());

    // In Qt the bound item is the command's own action, so the bar shows the command's name,
    // "About", and follows its enabled state; it is given no tool tip.
    bar->addAction(getAction(ABOUT));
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
