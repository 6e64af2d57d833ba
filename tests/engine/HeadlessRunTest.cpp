// A whole run through the engine alone: no window, no QApplication, nothing of Qt Widgets linked.
// The host here records what the engine reports; the window's own host is tested with the
// scheduler suites.
#include "ArchiveServer.h"
#include "Columns.h"
#include "DownloadHost.h"
#include "FileDownloader.h"
#include "MyTableModel.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace {
class RecordingHost : public DownloadHost {
public:
    explicit RecordingHost(DownloadSettings run) : settings(std::move(run)) {}

    void setRunState(int state) override { runState.store(state); }
    int getRunState() const override { return runState.load(); }
    void enableActions(const QStringList& names, bool enable) override {
        std::lock_guard lock(m);
        switches.emplace_back(names, enable);
    }
    void setLabelText(const QString& name, const QString& text) override {
        std::lock_guard lock(m);
        labels[name] = text;
    }
    QString getLabelText(const QString& name) const override {
        std::lock_guard lock(m);
        return labels.value(name);
    }
    MyTableModel* getQModel() const override { return &qModel; }
    MyTableModel* getRModel() const override { return &rModel; }
    DownloadSettings getDownloadSettings() const override { return settings; }

    std::vector<std::pair<QStringList, bool>> recordedSwitches() const {
        std::lock_guard lock(m);
        return switches;
    }

    mutable MyTableModel qModel{Columns::titles(Columns::query), 0};
    mutable MyTableModel rModel{Columns::titles(Columns::runlog), 0};

private:
    const DownloadSettings settings;
    std::atomic<int> runState{STOP};
    mutable std::mutex m;
    QMap<QString, QString> labels;
    std::vector<std::pair<QStringList, bool>> switches;
};
}  // namespace

TEST(HeadlessRun, TheEngineRunsAListThroughItsHostAlone) {
    ArchiveServer server;
    server.on("/h/one.img", ArchiveReply::ofSize(5000, 11));
    server.on("/h/two.img", ArchiveReply::refused(404, "No Such Product"));
    server.on("/h/three.img", ArchiveReply::ofSize(2048, 13));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    DownloadSettings settings;
    settings.queryServer = server.baseUrl();
    settings.pausePoll = std::chrono::milliseconds(20);
    RecordingHost host(settings);
    for (const char* name : {"/h/one.img", "/h/two.img", "/h/three.img"})
        host.qModel.addQueryRow("QEB.Ostrel.Product", name, "RAW");
    host.setLabelText(DownloadHost::DLDIR, dir.path());
    DownloadHost::totalProducts.store(0);
    DownloadHost::totalBytes.store(0);
    host.setRunState(DownloadHost::RUN);

    FileDownloader(&host).run();

    EXPECT_EQ(host.getRunState(), DownloadHost::STOP);
    ASSERT_EQ(host.rModel.getRowCount(), 3);
    const struct {
        const char* status;
        std::int64_t size;
        std::uint64_t seed;
        bool downloaded;
    } want[] = {{"Complete", 5000, 11, true}, {"No Such Product", 0, 0, false}, {"Complete", 2048, 13, true}};
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(host.rModel.getValueAt(row, RunlogColumn::Status).toString(), want[row].status);
        EXPECT_EQ(host.qModel.getValueAt(row, QueryColumn::Downloaded).toBool(), want[row].downloaded);
        EXPECT_TRUE(host.rModel.getValueAt(row, RunlogColumn::EndTime).isValid());
        if (!want[row].downloaded) continue;
        const QString file = host.rModel.getValueAt(row, RunlogColumn::File).toString();
        EXPECT_EQ(QFileInfo(file).absolutePath(), QDir(dir.path()).absolutePath());
        EXPECT_EQ(host.rModel.getValueAt(row, RunlogColumn::Size).toLongLong(), want[row].size);
        EXPECT_EQ(ArchiveServer::fileDigest(file), ArchiveServer::digest(want[row].seed, want[row].size));
    }
    EXPECT_EQ(host.getLabelText(DownloadHost::TOTALPRODUCTS), "2");
    EXPECT_EQ(host.getLabelText(DownloadHost::TOTALBYTES), "7048");
    // The run ends with the idle commands switched back on, the run's own off, the list editable.
    const auto switches = host.recordedSwitches();
    ASSERT_GE(switches.size(), 2U);
    EXPECT_EQ(switches[switches.size() - 2], std::make_pair(FileDownloader::enableItemsForStop, true));
    EXPECT_EQ(switches.back(), std::make_pair(FileDownloader::disableItemsForStop, false));
    EXPECT_TRUE(host.qModel.isCellEditable(0, QueryColumn::Product));
}
