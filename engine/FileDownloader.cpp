#include "engine/FileDownloader.h"

#include "engine/AttemptStatus.h"
#include "engine/DownloadHost.h"
#include "engine/ProductFile.h"
#include "engine/RunlogTime.h"
#include "engine/SendQuery.h"
#include "model/Columns.h"
#include "model/MyTableModel.h"
#include "toolkit/Task.h"
#include "toolkit/ThreadPlacement.h"

#include <QDateTime>

#include <chrono>
#include <exception>
#include <iostream>
#include <memory>

const std::int32_t FileDownloader::maxRetries = 5;

FileDownloader::FileDownloader(DownloadHost* mainObject)
    : vantrove(mainObject),
      qModel(mainObject->getQModel()),
      rModel(mainObject->getRModel()),
      settings(mainObject->getDownloadSettings()) {}

void FileDownloader::run() {
    try {
        walk();
    } catch (const std::exception& e) {
        failRun(e.what());
    } catch (...) {
        failRun("unknown exception");
    }
    endRun();
}

void FileDownloader::walk() {
    // The scheduler and the attempts' threads, which it starts, stay on one CPU: a small
    // product is a few hand-overs between them, each far cheaper there than across CPUs.
    const ThreadPlacement::KeepHere keep;
    vantrove->setRunState(DownloadHost::RUN);
    vantrove->enableActions(enableItemsForDownload, true);
    vantrove->enableActions(disableItemsForDownload, false);
    qModel->setEditable(false);
    // Opened once: every product of the run lands in this directory, whatever its path names
    // later. "Download Dir" is off for the length of the run, so the label cannot change.
    directory = DownloadDirectory::open(vantrove->getLabelText(DownloadHost::DLDIR));

    const int n = qModel->getRowCount();
    int row = 0;
    int retries = 0;
    while (row < n) {
        if (qModel->getValueAt(row, QueryColumn::Downloaded).toBool()) {
            ++row;
            continue;
        }
        const bool retry = downloadFile(row);
        const int state = vantrove->getRunState();
        // A skip or stop chosen while the attempt hung is still the user's answer for this
        // row: obey it instead of retrying the row.
        if (retry && retries < maxRetries && state != DownloadHost::STOP && state != DownloadHost::SKIP) {
            ++retries;
        } else {
            ++row;
            retries = 0;
        }
        if (state == DownloadHost::STOP) break;
        if (state == DownloadHost::SKIP) {
            vantrove->setRunState(DownloadHost::RUN);
            vantrove->enableActions(enableItemsForDownload, true);
            vantrove->enableActions(disableItemsForDownload, false);
        }
    }
}

namespace {
// One step of ending a run: a failure of one must not keep the others from happening.
template <typename Step>
void endStep(Step step) noexcept {
    try {
        step();
    } catch (const std::exception& e) {
        try {
            std::cerr << "Download run: " << e.what() << std::endl;
        } catch (...) {}
    } catch (...) {}
}
}  // namespace

void FileDownloader::failRun(const char* what) noexcept {
    endStep([&] { std::cerr << "Download run failed: " << what << std::endl; });
    if (!attempting) return;
    // The attempt under way when the run failed: its worker stops writing, and its row says why.
    if (worker) endStep([&] { worker->setTerminate(); });
    endStep([&] {
        rModel->setValueAt("Internal error: " + QString::fromLocal8Bit(what), runlogRow,
                           RunlogColumn::Status);
    });
    endStep([&] { vantrove->setLabelText(DownloadHost::DLSTATUS, AttemptStatus::ERROR); });
    endStep([&] { writeEndTime(); });
}

void FileDownloader::endRun() noexcept {
    worker.reset();
    spare.reset();
    endStep([&] { vantrove->setRunState(DownloadHost::STOP); });
    endStep([&] { vantrove->enableActions(enableItemsForStop, true); });
    endStep([&] { vantrove->enableActions(disableItemsForStop, false); });
    endStep([&] { qModel->setEditable(true); });
}

void FileDownloader::writeEndTime() {
    const std::int64_t endTime = RunlogTime::nowMs();
    rModel->setValueAt(RunlogTime::format(endTime), runlogRow, RunlogColumn::EndTime);
    rModel->setValueAt(static_cast<double>(endTime - startTime.toMSecsSinceEpoch()) / 1000.0, runlogRow,
                       RunlogColumn::DlTime);
}

bool FileDownloader::downloadFile(int row) {
    // In UTC: the same instant, without a time-zone lookup; the run log shows it in local time.
    startTime = QDateTime::fromMSecsSinceEpoch(RunlogTime::nowMs(), Qt::UTC);
    const QVariant number = qModel->getValueAt(row, QueryColumn::Number);
    const QString server = qModel->getValueAt(row, QueryColumn::ProductServer).toString();
    const QString product = qModel->getValueAt(row, QueryColumn::Product).toString();
    const QString type = qModel->getValueAt(row, QueryColumn::ReturnType).toString();

    vantrove->setLabelText(DownloadHost::DLSERVER, server);
    vantrove->setLabelText(DownloadHost::DLPRODUCT, product);
    vantrove->setLabelText(DownloadHost::DLBYTES, QString::number(bytesRead));
    rModel->addRunlogRow(number, server, product, QVariant(), AttemptStatus::CONNECTING,
                         RunlogTime::format(startTime.toMSecsSinceEpoch()), QVariant(), QVariant(),
                         QVariant());
    runlogRow = rModel->getRowCount() - 1;
    attempting = true;
    vantrove->setLabelText(DownloadHost::DLSTATUS, AttemptStatus::CONNECTING);

    // The thread owns the worker too, so an abandoned worker lives until it ends by itself.
    worker =
        std::make_shared<SendQuery>(*vantrove, server, product, type, startTime, row, directory, &settings);
    Task task(spare ? std::move(*spare) : Task::Spare(), [worker = worker] { worker->run(); });
    // The next attempt's thread is made while this one runs, so that starting it costs a
    // wake-up, not the making of a thread: many small products run back to back. One that
    // cannot be made now is no failure of this attempt; the next attempt makes its own.
    try {
        spare.emplace();
    } catch (const std::exception&) {
        spare.reset();
    }

    const std::int64_t wait = settings.maxWait;
    task.join(std::chrono::milliseconds(wait));
    while (task.isAlive()) {
        const std::int64_t idle = RunlogTime::nowMs() - worker->getBlockStartTime().toMSecsSinceEpoch();
        if (idle >= wait) break;
        task.join(std::chrono::milliseconds(wait));
    }

    bool retry = false;
    const bool abandoned = task.isAlive();
    if (abandoned) worker->setTerminate();
    // Once setTerminate has returned, the worker either has counted the product as complete or
    // never will; one that completed in that moment is not a time-out.
    const SendQuery::Stage own = abandoned ? worker->getStage() : SendQuery::Stage::Ended;
    if (abandoned && own != SendQuery::Stage::Complete) {
        QString status = vantrove->getLabelText(DownloadHost::DLSTATUS);
        // An earlier abandoned worker may have written the label since ("Skipped", "Error");
        // then this attempt's own stage tells whether it was still connecting or downloading,
        // rather than leaving its row reading so for good.
        if (status != AttemptStatus::CONNECTING && status != AttemptStatus::DOWNLOADING) {
            if (own == SendQuery::Stage::Connecting) status = AttemptStatus::CONNECTING;
            if (own == SendQuery::Stage::Downloading) status = AttemptStatus::DOWNLOADING;
        }
        if (status == AttemptStatus::CONNECTING) {
            rModel->setValueAt(AttemptStatus::CONNECT_TIMEOUT, runlogRow, RunlogColumn::Status);
            retry = true;
        } else if (status == AttemptStatus::DOWNLOADING) {
            rModel->setValueAt(QString(""), runlogRow, RunlogColumn::File);
            vantrove->setLabelText(DownloadHost::DLFILE, QString(""));
            rModel->setValueAt(AttemptStatus::DOWNLOAD_TIMEOUT, runlogRow, RunlogColumn::Status);
            retry = true;
        }
        vantrove->setLabelText(DownloadHost::DLSTATUS, AttemptStatus::ERROR);
    }

    writeEndTime();
    attempting = false;
    worker.reset();
    return retry;
}
