// A download that stalls after some blocks. The partial files are deleted only when the
// process exits, so the run happens in a child process and the parent looks afterwards.
#include "model/Columns.h"
#include "tests/scheduler/RunFixture.h"
#include "tests/support/RunSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>

#include <iostream>

namespace {
// Both the switch that lets the child test run and the channel that hands it the download
// directory; only the parent sets it, for the child process.
const char* CHILD_DIR = "VANTROVE_TIMEOUT_CHILD_DIR";
}

// Runs only as the child: the directory comes from the parent.
class DownloadTimeoutChild : public RunFixture {};

TEST_F(DownloadTimeoutChild, Run) {
    // Without the variable, as in an ordinary test run, this test is skipped, so it only runs
    // inside the process the parent spawns.
    if (!qEnvironmentVariableIsSet(CHILD_DIR)) GTEST_SKIP() << "runs as the child of DownloadTimeout";
    const QString target = qEnvironmentVariable(CHILD_DIR);
    v->setLabelText(Vantrove::DLDIR, target);
    // The timeout status still reads 10 sec while each row's DlTime only has to reach 0.3,
    // matching the 300 set here.
    setMaxWait(*v, 300);
    ArchiveReply stalls = ArchiveReply::ofSize(50000, 9);
    stalls.stallAfter = 10000;
    server.on("/fine", ArchiveReply::ofSize(3000, 8));
    server.on("/stalls", stalls);
    addRow("/fine", "RAW");
    addRow("/stalls", "QEB_ZIP");
    startRun();
    ASSERT_TRUE(runEnded());

    // One completed row for /fine, then six timed-out attempts on /stalls: the first attempt and
    // its five retries.
    ASSERT_EQ(r()->getRowCount(), 7);
    EXPECT_EQ(cell(0, RunlogColumn::Status), "Complete");
    for (int row = 1; row < 7; ++row) {
        SCOPED_TRACE("run-log row " + std::to_string(row));
        EXPECT_EQ(cell(row, RunlogColumn::Status), "Download timeout after 10 sec");
        EXPECT_TRUE(r()->getValueAt(row, RunlogColumn::File).isValid());
        // A download timeout leaves a valid but empty File cell; a connect timeout leaves the cell
        // invalid instead.
        EXPECT_EQ(cell(row, RunlogColumn::File), "");
        // Each attempt received exactly the 10000 bytes the server sends before it stalls.
        EXPECT_EQ(r()->getValueAt(row, RunlogColumn::Size).toLongLong(), 10000);
        EXPECT_GE(r()->getValueAt(row, RunlogColumn::DlTime).toDouble(), 0.3);
    }
    EXPECT_EQ(label(Vantrove::DLFILE), "");
    EXPECT_EQ(label(Vantrove::DLSTATUS), "Error");
    EXPECT_FALSE(q()->getValueAt(1, QueryColumn::Downloaded).toBool());
    // Until the process ends the partial files are still there.
    for (const QString& name : QDir(target).entryList(QDir::Files))
        std::cout << "FILE " << name.toStdString() << "\n";
    std::cout.flush();
}

TEST(DownloadTimeout, PartialFilesGoWhenTheProcessEnds) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess child;
    startChild(child, "DownloadTimeoutChild.Run", CHILD_DIR, dir.path());
    // Allows up to 180000 ms for the whole child run, which includes six timed-out attempts.
    ASSERT_TRUE(child.waitForFinished(180000));
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(child.readAllStandardError());
    ASSERT_EQ(child.exitCode(), 0) << out.toStdString() << err.toStdString();
    ASSERT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();

    QStringList seen;
    for (const auto& m :
         QRegularExpression("^FILE (\\S+)$", QRegularExpression::MultilineOption).globalMatch(out))
        seen << m.captured(1);
    QStringList deleted;
    for (const auto& m :
         QRegularExpression("^Delete failed file: (\\S+)$", QRegularExpression::MultilineOption)
             .globalMatch(err))
        deleted << m.captured(1);
    // One deletion per timed-out attempt, and the completed file is never named in a deletion.
    EXPECT_EQ(deleted.size(), 6) << err.toStdString();
    EXPECT_EQ(seen.size(), 7) << out.toStdString();
    for (const QString& name : deleted) {
        EXPECT_TRUE(name.startsWith("product_") && name.endsWith(".zip")) << name.toStdString();
        EXPECT_TRUE(seen.contains(name)) << name.toStdString();
    }
    const QStringList left = QDir(dir.path()).entryList(QDir::Files);
    // Only the /fine download survives the child's exit, and the test expects it to end in .txt.
    ASSERT_EQ(left.size(), 1) << left.join(' ').toStdString();
    EXPECT_TRUE(left[0].endsWith(".txt"));
    EXPECT_FALSE(deleted.contains(left[0]));
}
