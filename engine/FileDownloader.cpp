#include "FileDownloader.h"

#include "MyTableModel.h"
#include "SendQuery.h"
#include "Task.h"
#include "Vantrove.h"

#include <QDateTime>

#include <chrono>
#include <memory>

const std::int32_t FileDownloader::maxRetries = 5;
std::atomic<std::int64_t> FileDownloader::maxWait{10000};
const QString FileDownloader::runlogFormat = QStringLiteral("MM/dd/yyyy HH:mm:ss");
const QStringList FileDownloader::disableItemsForStop{Vantrove::STOP_DOWNLOAD, Vantrove::PAUSE_DOWNLOAD,
                                                      Vantrove::SKIP_DOWNLOAD, Vantrove::RESUME_DOWNLOAD};
const QStringList FileDownloader::enableItemsForStop{Vantrove::NEW,        Vantrove::OPENFILE,
                                                     Vantrove::SAVE,       Vantrove::ADD_ROW,
                                                     Vantrove::DELETE_ROW, Vantrove::START_DOWNLOAD,
                                                     Vantrove::DOWNLOAD_DIR};
const QStringList FileDownloader::enableItemsForDownload{Vantrove::STOP_DOWNLOAD, Vantrove::SKIP_DOWNLOAD,
                                                         Vantrove::PAUSE_DOWNLOAD};
const QStringList FileDownloader::disableItemsForDownload{
    Vantrove::NEW,        Vantrove::OPENFILE,       Vantrove::SAVE,
    Vantrove::ADD_ROW,    Vantrove::DELETE_ROW,     Vantrove::START_DOWNLOAD,
    Vantrove::RESUME_DOWNLOAD, Vantrove::DOWNLOAD_DIR};

namespace {
constexpr int FILE_COLUMN = 3;
constexpr int STATUS_COLUMN = 4;
constexpr int END_TIME_COLUMN = 6;
constexpr int DL_TIME_COLUMN = 7;
constexpr int DOWNLOADED_COLUMN = 4;
}  // namespace

FileDownloader::FileDownloader(Vantrove* vantrove)
    : vantrove(vantrove), qModel(vantrove->getQModel()), rModel(vantrove->getRModel()) {}

void FileDownloader::run() {
    vantrove->setRunState(Vantrove::RUN);
    vantrove->enableActions(enableItemsForDownload, true);
    vantrove->enableActions(disableItemsForDownload, false);
    qModel->setEditable(false);

    const int n = qModel->getRowCount();
    int row = 0;
    int retries = 0;
    while (row < n) {
        if (qModel->getValueAt(row, DOWNLOADED_COLUMN).toBool()) {
            ++row;
            continue;
        }
        const bool retry = downloadFile(row);
        const int state = vantrove->getRunState();
        // A skip or stop chosen while the attempt hung is still the user's answer for this
        // row: obey it instead of retrying the row.
        if (retry && retries < maxRetries && state != Vantrove::STOP && state != Vantrove::SKIP) {
            ++retries;
        } else {
            ++row;
            retries = 0;
        }
        if (state == Vantrove::STOP) break;
        if (state == Vantrove::SKIP) {
            vantrove->setRunState(Vantrove::RUN);
            vantrove->enableActions(enableItemsForDownload, true);
            vantrove->enableActions(disableItemsForDownload, false);
        }
    }

    vantrove->setRunState(Vantrove::STOP);
    vantrove->enableActions(enableItemsForStop, true);
    vantrove->enableActions(disableItemsForStop, false);
    qModel->setEditable(true);
}

bool FileDownloader::downloadFile(int row) {
    const QDateTime startTime = QDateTime::currentDateTime();
    const QVariant number = qModel->getValueAt(row, 0);
    const QString server = qModel->getValueAt(row, 1).toString();
    const QString product = qModel->getValueAt(row, 2).toString();
    const QString type = qModel->getValueAt(row, 3).toString();

    vantrove->setLabelText(Vantrove::DLSERVER, server);
    vantrove->setLabelText(Vantrove::DLPRODUCT, product);
    vantrove->setLabelText(Vantrove::DLBYTES, QString::number(bytesRead));
    rModel->addRunlogRow(number, server, product, QVariant(), QStringLiteral("Connecting"),
                         startTime.toString(runlogFormat), QVariant(), QVariant(), QVariant());
    vantrove->setLabelText(Vantrove::DLSTATUS, QStringLiteral("Connecting"));
    runlogRow = rModel->getRowCount() - 1;

    // The thread owns the worker too, so an abandoned worker lives until it ends by itself.
    auto worker = std::make_shared<SendQuery>(*vantrove, server, product, type, startTime, row);
    Task task([worker] { worker->run(); });

    const std::int64_t wait = maxWait.load();
    task.join(std::chrono::milliseconds(wait));
    while (task.isAlive()) {
        const std::int64_t idle =
            QDateTime::currentMSecsSinceEpoch() - worker->getBlockStartTime().toMSecsSinceEpoch();
        if (idle >= wait) break;
        task.join(std::chrono::milliseconds(wait));
    }

    bool retry = false;
    const bool abandoned = task.isAlive();
    if (abandoned) worker->setTerminate();
    // Once setTerminate has returned, the worker either has counted the product as complete or
    // never will; one that completed in that moment is not a time-out.
    const QString own = abandoned ? rModel->getValueAt(runlogRow, STATUS_COLUMN).toString() : QString();
    if (abandoned && own != QLatin1String("Complete")) {
        QString status = vantrove->getLabelText(Vantrove::DLSTATUS);
        // An earlier abandoned worker may have written the label since ("Skipped", "Error");
        // then this attempt's own row tells whether it was still connecting or downloading,
        // rather than leaving the row reading so for good.
        if (status != QLatin1String("Connecting") && status != QLatin1String("Downloading") &&
            (own == QLatin1String("Connecting") || own == QLatin1String("Downloading")))
            status = own;
        if (status == QLatin1String("Connecting")) {
            rModel->setValueAt(QStringLiteral("Connect timeout after 10 sec"), runlogRow, STATUS_COLUMN);
            retry = true;
        } else if (status == QLatin1String("Downloading")) {
            rModel->setValueAt(QString(""), runlogRow, FILE_COLUMN);
            vantrove->setLabelText(Vantrove::DLFILE, QString(""));
            rModel->setValueAt(QStringLiteral("Download timeout after 10 sec"), runlogRow, STATUS_COLUMN);
            retry = true;
        }
        vantrove->setLabelText(Vantrove::DLSTATUS, QStringLiteral("Error"));
    }

    const QDateTime endTime = QDateTime::currentDateTime();
    rModel->setValueAt(endTime.toString(runlogFormat), runlogRow, END_TIME_COLUMN);
    rModel->setValueAt(static_cast<double>(startTime.msecsTo(endTime)) / 1000.0, runlogRow, DL_TIME_COLUMN);
    return retry;
}
