/*
 * Defines each menu entry in one table: its menu, command, starting enabled state and tool tip,
 * and how it is handled. An entry has either a factory that makes an action object or a function
 * run directly on the main object. ActionManager finds that function through builtInFor. The
 * functions switch tabs, change the query model, set the download run state and enable or disable
 * groups of commands.
 */
#include "app/MenuItems.h"

#include "app/ActionManager.h"
#include "app/DeleteRowAction.h"
#include "app/DownloadDirAction.h"
#include "app/OpenFileAction.h"
#include "app/SaveQueriesAction.h"
#include "app/StartDownloadAction.h"
#include "app/Vantrove.h"
#include "model/MyTableModel.h"
#include "toolkit/Dialogs.h"

#include <QTabWidget>

namespace {
// Gives each action class the same factory signature, so the table can hold make<X> for any class
// built from a Vantrove pointer.
template <class Delegate>
AbstractAction* make(Vantrove* vantrove) {
    return new Delegate(vantrove);
}

void showQueryList(Vantrove& vantrove) {
    // Only a QTabWidget is switched; a component of another kind, or none, leaves the tab as it
    // is.
    if (auto* tabs = qobject_cast<QTabWidget*>(vantrove.getComponent(Vantrove::TABBEDPANE)))
        tabs->setCurrentIndex(0);
}

void newList(Vantrove& vantrove) {
    showQueryList(vantrove);
    vantrove.clearTabs();
    vantrove.enableActions(ActionManager::newItems, false);
}

void addRow(Vantrove& vantrove) {
    showQueryList(vantrove);
    // Appends a blank row of three empty strings, then enables the commands that need a row.
    vantrove.getQModel()->addQueryRow(QString(), QString(), QString());
    vantrove.enableActions(ActionManager::addRowItems, true);
}

// The download commands only set the run state and switch commands: the download threads
// read the state themselves.
void stopDownload(Vantrove& vantrove) {
    vantrove.setRunState(Vantrove::STOP);
    vantrove.enableActions(ActionManager::stop_downloadItems, false);
}

void pauseDownload(Vantrove& vantrove) {
    vantrove.setRunState(Vantrove::PAUSE);
    vantrove.enableActions(ActionManager::resumeItem, true);
    vantrove.enableActions(ActionManager::pauseItem, false);
}

void resumeDownload(Vantrove& vantrove) {
    vantrove.setRunState(Vantrove::RUN);
    vantrove.enableActions(ActionManager::resumeItem, false);
    vantrove.enableActions(ActionManager::pauseItem, true);
}

void skipDownload(Vantrove& vantrove) {
    // Skip turns off both pause and resume, whereas pause and resume swap the two.
    vantrove.setRunState(Vantrove::SKIP);
    vantrove.enableActions(ActionManager::resumeItem, false);
    vantrove.enableActions(ActionManager::pauseItem, false);
}

void about(Vantrove&) {
    Dialogs::instance().showMessage(Vantrove::frame, ActionManager::ABOUT_TEXT, ActionManager::ABOUT_TITLE,
                                    Dialogs::Icon::Information);
}

void exitProgram(Vantrove&) { ActionManager::exitProgram(); }
}  // namespace

const std::vector<MenuItem>& MenuItem::all() {
    // Built once on first use and then kept; an entry with an empty command, such as the File
    // separator, has neither handler.
    static const std::vector<MenuItem> items{
        // menu, command, enabled, tool tip, delegate, built-in handling
        {"File", Commands::NEW, false, "Clear query list", nullptr, newList},
        {"File", Commands::OPENFILE, true, "Read queries from a file", make<OpenFileAction>, nullptr},
        {"File", Commands::SAVE, false, "Save queries to a file", make<SaveQueriesAction>, nullptr},
        {"File", {}, false, {}, nullptr, nullptr},
        {"File", Commands::EXIT, true, "Exit Vantrove", nullptr, exitProgram},
        {"Edit", Commands::ADD_ROW, true, "Append blank row to query list", nullptr, addRow},
        {"Edit", Commands::DELETE_ROW, false, "Delete selected row from query list", make<DeleteRowAction>,
         nullptr},
        {"Actions", Commands::START_DOWNLOAD, false, "Start downloading queries", make<StartDownloadAction>,
         nullptr},
        {"Actions", Commands::STOP_DOWNLOAD, false, "Stop downloading queries", nullptr, stopDownload},
        {"Actions", Commands::PAUSE_DOWNLOAD, false, "Pause downloading queries", nullptr, pauseDownload},
        {"Actions", Commands::RESUME_DOWNLOAD, false, "Resume downloading after pause", nullptr,
         resumeDownload},
        {"Actions", Commands::SKIP_DOWNLOAD, false, "Skip current download", nullptr, skipDownload},
        {"Options", Commands::DOWNLOAD_DIR, true, "Change download directory", make<DownloadDirAction>,
         nullptr},
        // On the bar after the menus, with no tool tip.
        {{}, Commands::ABOUT, true, {}, nullptr, about},
    };
    return items;
}

MenuItem::BuiltIn MenuItem::builtInFor(const QString& command) {
    // The first entry with this command and a built-in wins; an entry that has only a delegate is
    // passed over, so for it nullptr comes back.
    for (const MenuItem& item : all())
        if (item.builtIn && item.command == command) return item.builtIn;
    return nullptr;
}
