#include "app/StartDownloadAction.h"

#include "app/DownloadDirAction.h"
#include "app/Vantrove.h"
#include "engine/FileDownloader.h"
#include "model/Columns.h"
#include "model/MyTableModel.h"
#include "toolkit/Dialogs.h"
#include "toolkit/Task.h"

#include <QTabWidget>

StartDownloadAction::StartDownloadAction(Vantrove* mainObject)
    : AbstractAction(Vantrove::START_DOWNLOAD),
      vantrove(mainObject),
      tabbedPane(qobject_cast<QTabWidget*>(mainObject->getComponent(Vantrove::TABBEDPANE))),
      downloadDirAction(std::make_unique<DownloadDirAction>(mainObject)) {
    setEnabled(true);
}

StartDownloadAction::~StartDownloadAction() = default;

void StartDownloadAction::actionPerformed(const ::ActionEvent&) {
    if (!vantrove->validQTable()) {
        Dialogs::instance().showMessage(Vantrove::frame,
                                        QStringLiteral("Some fields in Query List are missing."),
                                        QStringLiteral("Field Error"), Dialogs::Icon::Error);
        return;
    }
    MyTableModel* qModel = vantrove->getQModel();
    const int rows = qModel->getRowCount();
    int notDownloaded = 0;
    for (int r = 0; r < rows; ++r)
        if (!qModel->getValueAt(r, QueryColumn::Downloaded).toBool()) ++notDownloaded;
    if (notDownloaded == 0) {
        Dialogs::instance().showMessage(
            Vantrove::frame,
            QStringLiteral(
                "All queries have been downloaded. Uncheck queries\nin the Query List to redownload!"),
            QStringLiteral("Download Complete"), Dialogs::Icon::Information);
        return;
    }

    tabbedPane->setCurrentIndex(1);
    const QString message = QStringLiteral("Use this download directory?\n") +
                            vantrove->getLabelText(Vantrove::DLDIR) + QStringLiteral("\n");
    const int answer = Dialogs::instance().showOption(
        Vantrove::frame, message, QStringLiteral("Download Directory"), Dialogs::Icon::Question,
        {QStringLiteral("Yes"), QStringLiteral("Change"), QStringLiteral("Cancel")}, 0);
    if (answer == 1)
        downloadDirAction->actionPerformed(
            ::ActionEvent(nullptr, ::ActionEvent::ACTION_PERFORMED, QString()));
    else if (answer != 0)
        return;

    // The scheduler switches the commands from its own thread, so its switch-off reaches this
    // thread only later; until then a second choice would start a second run over the same
    // run log. Stop, Skip and Pause stay for the scheduler to switch on once the run is going.
    vantrove->enableActions(FileDownloader::disableItemsForDownload, false);
    // The run owns its scheduler and ends on its own; nothing waits for it.
    Task([downloader = std::make_shared<FileDownloader>(vantrove)] { downloader->run(); });
}
