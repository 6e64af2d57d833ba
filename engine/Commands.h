#pragma once

#include <QString>
#include <QStringList>

// Every command by name, and every group of commands that is switched on or off together.
// A command's name is also the text of its menu item; each caller of enableActions passes one
// of the groups below, under the name its owner gives it (ActionManager::newItems,
// FileDownloader::enableItemsForDownload, ...). Both the app and the engine read this file, so
// it needs Qt Core alone.
namespace Commands {
inline const QString NEW = QStringLiteral("New");
inline const QString OPENFILE = QStringLiteral("Open File");
inline const QString SAVE = QStringLiteral("Save File");
inline const QString EXIT = QStringLiteral("Exit");
inline const QString ADD_ROW = QStringLiteral("Add Row");
inline const QString DELETE_ROW = QStringLiteral("Delete Row");
inline const QString START_DOWNLOAD = QStringLiteral("Start Download");
inline const QString STOP_DOWNLOAD = QStringLiteral("Stop Download");
inline const QString PAUSE_DOWNLOAD = QStringLiteral("Pause Download");
inline const QString RESUME_DOWNLOAD = QStringLiteral("Resume Download");
inline const QString SKIP_DOWNLOAD = QStringLiteral("Skip Download");
inline const QString DOWNLOAD_DIR = QStringLiteral("Download Dir");
inline const QString ABOUT = QStringLiteral("About");

// In the order the main object registers them. "About" and "Exit" are in no group: they stay
// enabled for the life of the process.
inline const QStringList all{NEW,           OPENFILE,       SAVE,          EXIT,           ADD_ROW,
                             DELETE_ROW,    START_DOWNLOAD, STOP_DOWNLOAD, PAUSE_DOWNLOAD, RESUME_DOWNLOAD,
                             SKIP_DOWNLOAD, DOWNLOAD_DIR,   ABOUT};

// The built-in commands (ActionManager): "Pause Download", "Resume Download" and "Skip
// Download" switch the first two, "Stop Download" the third, "New" and "Add Row" the last two.
inline const QStringList resumeItem{RESUME_DOWNLOAD};
inline const QStringList pauseItem{PAUSE_DOWNLOAD};
inline const QStringList stop_downloadItems{STOP_DOWNLOAD, RESUME_DOWNLOAD, PAUSE_DOWNLOAD};
inline const QStringList newItems{SAVE, START_DOWNLOAD};
inline const QStringList addRowItems{NEW, SAVE, START_DOWNLOAD, DELETE_ROW};

// The commands that need rows: on after a load that gave rows (OpenFileAction::enableItems),
// and all but "New" off once the last row is deleted (DeleteRowAction::disableItems).
inline const QStringList openFileEnableItems{NEW, SAVE, START_DOWNLOAD, DELETE_ROW};
inline const QStringList deleteRowDisableItems{SAVE, START_DOWNLOAD, DELETE_ROW};

// The scheduler (FileDownloader): the download set when a run starts and after a skipped row,
// the idle set when the run ends.
inline const QStringList enableItemsForDownload{STOP_DOWNLOAD, SKIP_DOWNLOAD, PAUSE_DOWNLOAD};
inline const QStringList disableItemsForDownload{
    NEW, OPENFILE, SAVE, ADD_ROW, DELETE_ROW, START_DOWNLOAD, RESUME_DOWNLOAD, DOWNLOAD_DIR};
inline const QStringList enableItemsForStop{NEW,        OPENFILE,       SAVE,        ADD_ROW,
                                            DELETE_ROW, START_DOWNLOAD, DOWNLOAD_DIR};
inline const QStringList disableItemsForStop{STOP_DOWNLOAD, PAUSE_DOWNLOAD, SKIP_DOWNLOAD, RESUME_DOWNLOAD};
}  // namespace Commands
