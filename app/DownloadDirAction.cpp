/*
 * Asks the user for a download directory through one kept chooser and sets the chosen path, made
 * absolute and without a trailing slash, as the text of the download-directory label. An existing
 * path is taken only if it is a directory. A missing one is created, together with any missing
 * parents, once the user agrees. Every refusal or failure is reported in a message box, and the
 * label is left as it was.
 */
#include "app/DownloadDirAction.h"

#include "app/Vantrove.h"

#include <QDir>
#include <QFileInfo>

const QString DownloadDirAction::CHOOSER_TITLE = QStringLiteral("Download Directory");

namespace {
// The fetch worker adds the separator itself, so the label never ends with one.
QString absolutePath(const QString& path) {
    // A path such as /data/dl/ becomes /data/dl, while / alone is kept, as the loop stops at one
    // character.
    QString absolute = QFileInfo(path).absoluteFilePath();
    while (absolute.size() > 1 && absolute.endsWith(QLatin1Char('/'))) absolute.chop(1);
    return absolute;
}
}  // namespace

DownloadDirAction::DownloadDirAction(Vantrove* mainObject)
    : AbstractAction(Vantrove::DOWNLOAD_DIR),
      vantrove(mainObject),
      tabbedPane(mainObject->getComponent(Vantrove::TABBEDPANE)) {
    setEnabled(true);
    fileChooser.setDialogTitle(CHOOSER_TITLE);
    fileChooser.setFileSelectionMode(FileChooser::Mode::DirectoriesOnly);
}

QString DownloadDirAction::getCurrentDirectory() const {
    return absolutePath(fileChooser.getCurrentDirectory());
}

void DownloadDirAction::actionPerformed(const ::ActionEvent&) {
    Dialogs& dialogs = Dialogs::instance();
    const std::optional<QString> chosen = dialogs.showOpenDialog(tabbedPane, fileChooser);
    if (!chosen) return;
    const QString path = absolutePath(*chosen);

    const QFileInfo info(path);
    if (info.exists()) {
        if (info.isDir()) {
            vantrove->setLabelText(Vantrove::DLDIR, path);
            return;
        }
        dialogs.showMessage(Vantrove::frame,
                            QStringLiteral("The file selected is not a directory\nFile: ") + path,
                            QStringLiteral("Directory Error"), Dialogs::Icon::Error);
        return;
    }

    const int answer = dialogs.showConfirm(
        Vantrove::frame, QStringLiteral("Directory does not exist, create?\nDirectory: ") + path,
        QStringLiteral("Create Directory"), Dialogs::Icon::Question);
    // Closing the question without a choice counts as OK.
    if (answer == Dialogs::CANCEL) return;
    // mkpath also makes missing parent folders, and the label changes only when it succeeds.
    if (QDir().mkpath(path)) {
        vantrove->setLabelText(Vantrove::DLDIR, path);
        return;
    }
    dialogs.showMessage(Vantrove::frame,
                        QStringLiteral("Creation of Download Directory failed.\nDirectory: ") + path,
                        QStringLiteral("Directory Error"), Dialogs::Icon::Error);
}
