/*
 * Tests cover what choosing Start Download does before and as a run begins. A list with a missing
 * field, or with nothing left to download, is refused with a message; otherwise the directory
 * question is asked over the Download Status tab, and its answers decide whether the run goes and
 * in which directory. ScriptedDialogs records every dialog shown and supplies the scripted
 * answers, which must be queued before the command is chosen. Further tests check that the handler
 * returns while the run goes on and that a quick second choice starts no second scheduler.
 */
#include "model/Columns.h"
#include "tests/scheduler/RunFixture.h"

#include "toolkit/Task.h"

#include <QDir>

using StartDownload = RunFixture;

namespace {
// No run may begin: nothing reaches the server and the state stays STOP for a while.
void expectNoRun(ArchiveServer& server, Vantrove* v) {
    // Waits 300 ms for the run state to leave STOP and expects that it never does.
    EXPECT_FALSE(
        waitUntil([&] { return v->getRunState() != Vantrove::STOP; }, std::chrono::milliseconds(300)));
    EXPECT_TRUE(server.requestLines().empty());
    EXPECT_EQ(v->getRModel()->getRowCount(), 0);
}
}  // namespace

TEST_F(StartDownload, AListWithAMissingFieldIsRefused) {
    // Each pass blanks one of columns 1 to 3 in the second row of a fresh two-row list.
    for (int missing = 1; missing <= 3; ++missing) {
        SCOPED_TRACE("missing column " + std::to_string(missing));
        q()->setRowCount(0);
        addRow("/a");
        addRow("/b");
        // Column 2 gets an empty string and the others a null value; both count as missing.
        q()->setValueAt(missing == 2 ? QVariant(QString()) : QVariant(), 1, missing);
        // Cleared on each pass so that calls()[0] is this pass's message.
        dialogs.clear();
        choose(Vantrove::START_DOWNLOAD);
        ASSERT_EQ(dialogs.calls().size(), 1);
        const auto& call = dialogs.calls()[0];
        EXPECT_EQ(call.kind, ScriptedDialogs::Kind::Message);
        EXPECT_EQ(call.title, "Field Error");
        EXPECT_EQ(call.message, "Some fields in Query List are missing.");
        EXPECT_EQ(call.icon, Dialogs::Icon::Error);
        EXPECT_EQ(call.parent, Vantrove::frame);
        // The refusal leaves the tab pane on index 0.
        EXPECT_EQ(v->getTabbedPane()->currentIndex(), 0);
    }
    expectNoRun(server, v);
}

TEST_F(StartDownload, NothingLeftToDownloadIsRefused) {
    const QString text =
        "All queries have been downloaded. Uncheck queries\nin the Query List to redownload!";
    addRow("/a", "RAW", true);
    addRow("/b", "RAW", true);
    v->getTabbedPane()->setCurrentIndex(2);
    choose(Vantrove::START_DOWNLOAD);
    ASSERT_EQ(dialogs.calls().size(), 1);
    EXPECT_EQ(dialogs.calls()[0].title, "Download Complete");
    EXPECT_EQ(dialogs.calls()[0].message, text);
    EXPECT_EQ(dialogs.calls()[0].icon, Dialogs::Icon::Information);
    EXPECT_EQ(dialogs.calls()[0].parent, Vantrove::frame);
    // Unlike the question, this refusal leaves the tab at index 2.
    EXPECT_EQ(v->getTabbedPane()->currentIndex(), 2);

    // An empty list while the command is on, as after loading a file without rows.
    q()->setRowCount(0);
    dialogs.clear();
    choose(Vantrove::START_DOWNLOAD);
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_EQ(dialogs.messages()[0].first, "Download Complete");
    expectNoRun(server, v);

    // Unchecking one row leads to the question.
    addRow("/c", "RAW", true);
    // One unchecked row is enough to reach the directory question, which is answered Cancel here.
    q()->setValueAt(false, 0, QueryColumn::Downloaded);
    dialogs.clear();
    dialogs.answerChoice(Dialogs::CANCEL);
    choose(Vantrove::START_DOWNLOAD);
    ASSERT_EQ(dialogs.calls().size(), 1);
    EXPECT_EQ(dialogs.calls()[0].kind, ScriptedDialogs::Kind::Option);
}

TEST_F(StartDownload, TheQuestionShowsTheDirectoryOverTheDownloadStatusTab) {
    addRow("/a");
    int tabWhenAsked = -1;
    // Records which tab is current at the moment the question is shown.
    dialogs.onShow([&](const ScriptedDialogs::Call&) { tabWhenAsked = v->getTabbedPane()->currentIndex(); });
    dialogs.answerChoice(Dialogs::CLOSED);
    choose(Vantrove::START_DOWNLOAD);
    ASSERT_EQ(dialogs.calls().size(), 1);
    const auto& call = dialogs.calls()[0];
    EXPECT_EQ(call.kind, ScriptedDialogs::Kind::Option);
    EXPECT_EQ(call.title, "Download Directory");
    // The directory sits on its own line between the question and a trailing newline.
    EXPECT_EQ(call.message, "Use this download directory?\n" + dir.path() + "\n");
    EXPECT_EQ(call.icon, Dialogs::Icon::Question);
    EXPECT_EQ(call.options, QStringList({"Yes", "Change", "Cancel"}));
    // Option 0, Yes, is preselected.
    EXPECT_EQ(call.initialOption, 0);
    EXPECT_EQ(call.parent, Vantrove::frame);
    EXPECT_EQ(tabWhenAsked, 1);
    // Closed without a choice: no run, the Download Status tab stays.
    EXPECT_EQ(v->getTabbedPane()->currentIndex(), 1);
    expectNoRun(server, v);
}

namespace {
// choice indexes the question's options (0 Yes, 1 Change, 2 Cancel); chooser scripts the directory
// chooser that Change opens; runs tells whether a run must follow.
struct Answer {
    const char* name;
    int choice;
    enum { None, CancelChooser, ChooseNewDir } chooser;
    bool runs;
};
}  // namespace

class StartDownloadAnswer : public RunFixture, public ::testing::WithParamInterface<Answer> {};

TEST_P(StartDownloadAnswer, RunsInTheDirectoryThatDlDirShows) {
    const Answer& a = GetParam();
    const QString newDir = dir.path() + "/new/sub";
    const QString oldDir = dir.path() + "/old";
    ASSERT_TRUE(QDir().mkpath(oldDir));
    // DLDIR names the old directory, so a run that keeps it must write there.
    v->setLabelText(Vantrove::DLDIR, oldDir);
    // The menu's own chooser browsed elsewhere; the command's chooser keeps its own place.
    dialogs.answerCancel(dir.path());
    choose(Vantrove::DOWNLOAD_DIR);
    // The directory the menu's chooser opened in, before the cancel reported dir.path(); the Start
    // command's chooser must open here too.
    const QString defaultDir = dialogs.calls()[0].chooserDirectory;
    dialogs.clear();

    server.on("/a", ArchiveReply::ofSize(2500, 4));
    addRow("/a", "QEB_JPEG");
    startEnabledChanges.clear();
    dialogs.answerChoice(a.choice);
    // Cancelling the chooser still starts the run, in the directory that DLDIR already shows.
    if (a.chooser == Answer::CancelChooser) dialogs.answerCancel();
    if (a.chooser == Answer::ChooseNewDir) {
        dialogs.answerFile(newDir);
        // The new directory does not exist yet; this OK answers the offer to create it.
        dialogs.answerChoice(Dialogs::OK);  // create it
    }
    choose(Vantrove::START_DOWNLOAD);
    if (a.chooser != Answer::None) {
        ASSERT_GE(dialogs.calls().size(), 2);
        const auto& chooser = dialogs.calls()[1];
        EXPECT_EQ(chooser.kind, ScriptedDialogs::Kind::Open);
        EXPECT_EQ(chooser.chooserTitle, "Download Directory");
        EXPECT_EQ(chooser.chooserMode, FileChooser::Mode::DirectoriesOnly);
        EXPECT_EQ(chooser.chooserDirectory, defaultDir);
        // The chooser is parented to the tab pane, not to the main window as the question is.
        EXPECT_EQ(chooser.parent, v->getTabbedPane());
    }
    if (!a.runs) {
        expectNoRun(server, v);
        // Cancel leaves the tab on Download Status, where the question switched it.
        EXPECT_EQ(v->getTabbedPane()->currentIndex(), 1);
        return;
    }
    // Start Download switching at all shows the command ran, before runEnded watches for it to
    // come back on.
    ASSERT_TRUE(waitUntil([&] { return !startEnabledChanges.empty(); }));
    ASSERT_TRUE(runEnded());
    const QString used = a.chooser == Answer::ChooseNewDir ? newDir : oldDir;
    EXPECT_EQ(label(Vantrove::DLDIR), used);
    EXPECT_EQ(cell(0, RunlogColumn::Status), "Complete");
    EXPECT_EQ(QFileInfo(cell(0, RunlogColumn::File)).absolutePath(), used);
    // Exactly the one product file landed in the chosen directory.
    EXPECT_EQ(QDir(used).entryList(QDir::Files).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Answers, StartDownloadAnswer,
                         ::testing::Values(Answer{"Yes", 0, Answer::None, true},
                                           Answer{"ChangeThenCancelTheChooser", 1, Answer::CancelChooser,
                                                  true},
                                           Answer{"ChangeToANewDirectory", 1, Answer::ChooseNewDir, true},
                                           Answer{"Cancel", 2, Answer::None, false}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// The handler returns while the run goes on, and the run's commands are live meanwhile.
TEST_F(StartDownload, TheHandlerReturnsAtOnce) {
    ArchiveReply held = ArchiveReply::ofSize(10000, 2);
    held.stallBeforeStatus = true;
    server.on("/held", held);
    addRow("/held");
    startRun();
    // The server holds before the status line, so these labels show the attempt while it connects.
    ASSERT_TRUE(waitUntil([&] { return server.stalled() == 1; }));
    EXPECT_EQ(label(Vantrove::DLSTATUS), "Connecting");
    EXPECT_EQ(label(Vantrove::DLBYTES), "0");
    EXPECT_EQ(label(Vantrove::DLPRODUCT), "/held");
    EXPECT_EQ(label(Vantrove::DLSERVER), "QEB.Ostrel.Product");
    expectDownloadCommands();
    // Frees the hold so the run can end.
    server.release();
    ASSERT_TRUE(runEnded());
    EXPECT_EQ(cell(0, RunlogColumn::Status), "Complete");
}

// A second "Start Download" chosen before the scheduler's thread has switched the commands
// (a quick double choice) must not start a second scheduler over the same run log.
TEST_F(StartDownload, ASecondStartBeforeTheRunHasBegunIsRefused) {
    // Three products, so a duplicate scheduler would show up as extra run-log rows or requests.
    for (const char* product : {"/a", "/b", "/c"}) {
        server.on(product, ArchiveReply::ofSize(3000, 5));
        addRow(product);
    }
    startEnabledChanges.clear();
    dialogs.answerChoice(0);
    choose(Vantrove::START_DOWNLOAD);
    // No event has been handled since: only the command itself can have switched itself off.
    EXPECT_FALSE(action(Vantrove::START_DOWNLOAD)->isEnabled());
    for (const QString& name : FileDownloader::disableItemsForDownload)
        EXPECT_FALSE(action(name)->isEnabled()) << name.toStdString();
    // Stop, Skip and Pause come on with the scheduler, after it has set the run going.
    EXPECT_FALSE(action(Vantrove::STOP_DOWNLOAD)->isEnabled());
    // The double choice, if the command were still on.
    if (action(Vantrove::START_DOWNLOAD)->isEnabled()) {
        dialogs.answerChoice(0);
        action(Vantrove::START_DOWNLOAD)->trigger();
    }
    ASSERT_TRUE(runEnded());
    // No task is still alive, so no second scheduler is still running.
    ASSERT_TRUE(waitUntil([] { return Task::running() == 0; }));
    // Three rows and three requests: each product was fetched once.
    ASSERT_EQ(r()->getRowCount(), 3);
    for (int row = 0; row < 3; ++row) EXPECT_EQ(cell(row, RunlogColumn::Status), "Complete") << row;
    EXPECT_EQ(server.requestLines().size(), 3u);
}
