/*
 * Tests of the "Download Directory" command. Each case names a path under a temporary scratch
 * folder that holds an "existing" directory and a plain file. The path is either the chooser's
 * scripted answer or typed into the real QFileDialog. Both parameterised tests share
 * expectOutcome, which walks the recorded dialogs in order and then checks the DLDIR label and the
 * disk. Further tests cover a cancelled chooser and the folder that each DownloadDirAction
 * remembers.
 */
#include "app/DownloadDirAction.h"
#include "tests/commands/CommandsFixture.h"
#include "tests/support/TestMain.h"
#include "toolkit/QtDialogs.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <vector>

namespace {
// createAnswer is set exactly when a "Create Directory" question is expected. A non-empty
// errorMessage means a "Directory Error" box follows it. expectOutcome reads them in that order.
struct DirCase {
    const char* name;
    QString chosen;                   // relative to the scratch folder
    std::optional<int> createAnswer;  // the answer to the "Create Directory" question, if asked
    bool dlDirChanges;
    QString expectedDir;   // relative; what the label shows afterwards, when it changes
    QString errorMessage;  // "Directory Error" text before the path, if one is shown
    bool existsAfter;
};

// Lets gtest print a case by its name in failure output.
std::ostream& operator<<(std::ostream& os, const DirCase& c) { return os << c.name; }

class DownloadDir : public CommandsTest, public ::testing::WithParamInterface<DirCase> {
public:
    void SetUp() override {
        CommandsTest::SetUp();
        ASSERT_TRUE(scratch.isValid());
        root = scratch.path();
        // The scratch folder holds "existing" and "plain.txt". QTemporaryDir removes it with the
        // fixture.
        ASSERT_TRUE(QDir(root).mkpath("existing"));
        QFile plain(root + "/plain.txt");
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        plain.write("not a directory\n");
    }

    // The dialogs that followed the chooser, and what the label and the disk show afterwards.
    void expectOutcome(const DirCase& c, const QString& before) {
        // Built from expectedDir, not chosen: for "existing/" the label and the messages show the
        // path without the separator.
        const QString path = root + "/" + c.expectedDir;
        const QList<ScriptedDialogs::Call>& calls = dialogs.calls();
        ASSERT_GE(calls.size(), 1);
        EXPECT_EQ(calls[0].kind, ScriptedDialogs::Kind::Open);
        // The chooser's parent is the tab pane, while the boxes after it have the frame as parent.
        EXPECT_EQ(calls[0].parent, tabs());
        EXPECT_EQ(calls[0].chooserTitle, QStringLiteral("Download Directory"));
        EXPECT_EQ(calls[0].chooserMode, FileChooser::Mode::DirectoriesOnly);

        // next steps past each box that is expected. For BelowAPlainFile the question is call 1,
        // the error is call 2, and the total is 3.
        int next = 1;
        if (c.createAnswer) {
            ASSERT_GT(calls.size(), next);
            const ScriptedDialogs::Call& ask = calls[next++];
            EXPECT_EQ(ask.kind, ScriptedDialogs::Kind::Confirm);
            EXPECT_EQ(ask.title, QStringLiteral("Create Directory"));
            EXPECT_EQ(ask.icon, Dialogs::Icon::Question);
            EXPECT_EQ(ask.parent, frame);
            EXPECT_EQ(ask.message, "Directory does not exist, create?\nDirectory: " + path);
        }
        if (!c.errorMessage.isEmpty()) {
            ASSERT_GT(calls.size(), next);
            const ScriptedDialogs::Call& box = calls[next++];
            EXPECT_EQ(box.kind, ScriptedDialogs::Kind::Message);
            EXPECT_EQ(box.title, QStringLiteral("Directory Error"));
            EXPECT_EQ(box.icon, Dialogs::Icon::Error);
            EXPECT_EQ(box.parent, frame);
            EXPECT_EQ(box.message, c.errorMessage + path);
        }
        EXPECT_EQ(calls.size(), next) << "no further dialog";

        // The label shows either the new full path or exactly what it showed before.
        EXPECT_EQ(vantrove->getLabelText(Vantrove::DLDIR), c.dlDirChanges ? path : before);
        EXPECT_EQ(QFileInfo(path).isDir(), c.existsAfter);
    }

    QTemporaryDir scratch;
    QString root;
};

TEST_P(DownloadDir, ChoosesChecksAndCreates) {
    const DirCase& c = GetParam();
    const QString before = vantrove->getLabelText(Vantrove::DLDIR);
    // The file answer goes to the chooser, and the queued choice answers the question if one is
    // asked.
    dialogs.answerFile(root + "/" + c.chosen);
    if (c.createAnswer) dialogs.answerChoice(*c.createAnswer);
    choose(Vantrove::DOWNLOAD_DIR);
    expectOutcome(c, before);
}

// The same through the real chooser: the user browses to the scratch folder, which lists its
// folder alone, types the name into the chooser's line edit and presses Return. The boxes that
// follow are answered by the script.
TEST_P(DownloadDir, ThroughTheRealChooser) {
    const DirCase& c = GetParam();
    const QString before = vantrove->getLabelText(Vantrove::DLDIR);
    QtDialogs real;
    dialogs.passChoosersTo(&real);
    if (c.createAnswer) dialogs.answerChoice(*c.createAnswer);
    bool typed = false;
    // The callback receives the modal widget shown while choose runs.
    whenModal([&](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->windowTitle(), "Download Directory");
        d->setDirectory(root);
        auto* list = d->findChild<QListView*>("listView");
        ASSERT_NE(list, nullptr);
        auto names = [list] {
            QStringList out;
            for (int r = 0; r < list->model()->rowCount(list->rootIndex()); ++r)
                out << list->model()->index(r, 0, list->rootIndex()).data().toString();
            return out;
        };
        // The list fills in after the folder is set, so it is waited for. plain.txt is expected
        // not to appear, since the chooser shows folders only.
        EXPECT_TRUE(waitUntil([&] { return !names().isEmpty(); }));
        EXPECT_EQ(names(), QStringList{"existing"});

        auto* name = d->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setFocus();
        QTest::keyClicks(name, c.chosen);
        auto* buttons = d->findChild<QDialogButtonBox*>("buttonBox");
        ASSERT_NE(buttons, nullptr);
        // Open stays enabled for names that do not exist yet and for a plain file, leaving the
        // checks to the command.
        EXPECT_TRUE(buttons->button(QDialogButtonBox::Open)->isEnabled())
            << "the approve button takes any name";
        // Set just before Return, so the check after choose shows that the callback ran to the end
        // and did not stop at an assertion.
        typed = true;
        QTest::keyClick(name, Qt::Key_Return);
    });
    choose(Vantrove::DOWNLOAD_DIR);
    EXPECT_TRUE(typed);
    expectOutcome(c, before);
}

// Prefixes only; expectOutcome appends the full path.
const QString notADirectory = QStringLiteral("The file selected is not a directory\nFile: ");
const QString creationFailed = QStringLiteral("Creation of Download Directory failed.\nDirectory: ");

// Closing the question counts as yes: the folder is made and the label changes. Cancel makes
// nothing. OK under a plain file fails to create and leaves the label unchanged. Each instance is
// named by its name field.
INSTANTIATE_TEST_SUITE_P(
    Commands, DownloadDir,
    ::testing::Values(
        DirCase{"ExistingDirectory", "existing", std::nullopt, true, "existing", {}, true},
        DirCase{"TrailingSeparatorDropped", "existing/", std::nullopt, true, "existing", {}, true},
        DirCase{"NewDirectoryOk", "new/with/parents", Dialogs::OK, true, "new/with/parents", {}, true},
        DirCase{"NewDirectoryQuestionClosed", "closed/x", Dialogs::CLOSED, true, "closed/x", {}, true},
        DirCase{"NewDirectoryCancel", "refused/x", Dialogs::CANCEL, false, "refused/x", {}, false},
        DirCase{"PlainFile", "plain.txt", std::nullopt, false, "plain.txt", notADirectory, false},
        DirCase{"BelowAPlainFile", "plain.txt/sub", Dialogs::OK, false, "plain.txt/sub", creationFailed,
                false}),
    [](const ::testing::TestParamInfo<DirCase>& testCase) { return std::string(testCase.param.name); });

TEST_F(CommandsTest, CancelledChooserChangesNothing) {
    const QString before = vantrove->getLabelText(Vantrove::DLDIR);
    // A cancelled chooser is the only dialog and leaves the label unchanged.
    dialogs.answerCancel();
    choose(Vantrove::DOWNLOAD_DIR);
    EXPECT_EQ(dialogs.calls().size(), 1);
    EXPECT_EQ(vantrove->getLabelText(Vantrove::DLDIR), before);
}

TEST_F(CommandsTest, EachChooserRemembersItsOwnFolder) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    ASSERT_TRUE(QDir(scratch.path()).mkpath("a/b"));
    const QString browsed = scratch.path() + "/a";

    // Two actions outside the menu, each starting at the home folder.
    DownloadDirAction menuChooser(vantrove.get());
    DownloadDirAction otherChooser(vantrove.get());
    EXPECT_EQ(menuChooser.getCurrentDirectory(), QDir::homePath());

    // Even when cancelled, the chooser reports the folder browsed to, and the action keeps it.
    dialogs.answerCancel(browsed);
    // Called directly with an event that has no source, so the actions run without the window's
    // menu.
    menuChooser.actionPerformed(::ActionEvent(nullptr, ::ActionEvent::ACTION_PERFORMED, QString()));
    EXPECT_EQ(menuChooser.getCurrentDirectory(), browsed);

    dialogs.answerFile(browsed + "/b");
    menuChooser.actionPerformed(::ActionEvent(nullptr, ::ActionEvent::ACTION_PERFORMED, QString()));
    dialogs.answerCancel();
    otherChooser.actionPerformed(::ActionEvent(nullptr, ::ActionEvent::ACTION_PERFORMED, QString()));

    ASSERT_EQ(dialogs.calls().size(), 3);
    // The second opening starts at a, while the other action still starts at home.
    EXPECT_EQ(dialogs.calls()[1].chooserDirectory, browsed) << "opens where the user last browsed";
    EXPECT_EQ(dialogs.calls()[2].chooserDirectory, QDir::homePath())
        << "the other chooser has its own folder";
    // The label takes the folder accepted through menuChooser.
    EXPECT_EQ(vantrove->getLabelText(Vantrove::DLDIR), browsed + "/b");
}
}  // namespace

namespace {
TEST_F(CommandsTest, TheRealChooserCancelledOrClosedChangesNothing) {
    QtDialogs real;
    dialogs.passChoosersTo(&real);
    const QString before = vantrove->getLabelText(Vantrove::DLDIR);
    QTemporaryDir scratch;
    // Three ways to leave: the Cancel button, Escape in the name field, and closing the dialog. A
    // name is typed first each time.
    const QList<std::function<void(QFileDialog*)>> ways{
        [](QFileDialog* d) {
            d->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
        },
        [](QFileDialog* d) { QTest::keyClick(d->findChild<QLineEdit*>("fileNameEdit"), Qt::Key_Escape); },
        [](QFileDialog* d) { d->close(); },
    };
    for (const auto& leave : ways) {
        whenModal([&](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(d, nullptr);
            d->setDirectory(scratch.path());
            QTest::keyClicks(d->findChild<QLineEdit*>("fileNameEdit"), "typed-but-left");
            leave(d);
        });
        choose(Vantrove::DOWNLOAD_DIR);
    }
    // Three calls, one chooser per way and no box after any of them.
    EXPECT_EQ(dialogs.calls().size(), 3) << "no box after the chooser";
    EXPECT_EQ(vantrove->getLabelText(Vantrove::DLDIR), before);
    // The typed name never becomes a folder.
    EXPECT_FALSE(QFileInfo::exists(scratch.filePath("typed-but-left")));
}
}  // namespace
