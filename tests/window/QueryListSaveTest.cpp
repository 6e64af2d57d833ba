/*
 * Tests of "Save File" for the query list: what a saved list holds and how it reopens, long names,
 * an empty list, refusal of an incomplete list, a cancelled chooser, failed saves, and saves over
 * hard links, symbolic links and files in a folder that takes no new file. Each test starts the
 * window, adds rows through the query model, gives the scripted save chooser a path, triggers
 * SaveQueriesAction, and then checks the recorded dialog boxes and the bytes, names and inodes on
 * disk. SaveTest runs once for each form in newFileForms.
 */
#include "app/OpenFileAction.h"
#include "app/SaveQueriesAction.h"
#include "model/Columns.h"
#include "tablesort/TableSorter.h"
#include "tests/window/SaveFormFixture.h"
#include "toolkit/QtTableAdapter.h"

#include "tests/support/GiveRootUp.h"
#include "tests/support/TestMain.h"

#include <QProcess>
#include <QTableView>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A file that cannot be read gives "<unreadable>", so a missing file never equals an expected
// list, not even an empty one.
QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

const QByteArray oldList =
    "Vantrove Query List v1.2\nobject=QEB.Brenn.Product&keywordQuery=OFSN+%3D+/old+AND+RT+%3D+RAW\n";
// The exact bytes that one row ("QEB.Tavik.Product", "/z", "RAW") saves as; the tests that add
// just that row compare against it.
const QByteArray newList =
    "Vantrove Query List v1.2\nobject=QEB.Tavik.Product&keywordQuery=OFSN+%3D+/z+AND+RT+%3D+RAW\n";

// Set in the child that the root run starts, so that the child runs the test body instead of
// starting another child.
constexpr const char* asUserVariable = "VANTROVE_SAVE_AS_USER";

// Permission bits with setuid, setgid and sticky (mask 07777), links followed; 0 when stat fails.
mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The inode of a path, its links followed.
ino_t inode(const QString& path) {
    // Gives 0 when stat fails.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}
class SaveTest : public SaveFormTest {};
// One instance per save form in newFileForms, named by formName.
INSTANTIATE_TEST_SUITE_P(NewFile, SaveTest, ::testing::ValuesIn(newFileForms), formName);
}  // namespace

TEST_P(SaveTest, SaveThenOpenGivesTheSameQueriesInModelOrderRenumbered) {
    start();
    MyTableModel* q = vantrove->getQModel();
    q->addQueryRow("QEB.Tavik.Product", "/z/last", "RAW");
    q->addQueryRow("QEB.Brenn.Product", "/a/first", "QEB_ZIP");
    q->addQueryRow("QEB.Quorl.Product", "", "QEB_LABEL");
    // Row 2 is the Quorl row with the empty path, so the model then holds Tavik, Brenn and Quorl
    // "/m/mid", in that order.
    q->removeRow(2);
    q->addQueryRow("QEB.Quorl.Product", "/m/mid", "QEB_LABEL");
    // Downloaded is set to check that it does not reach the file: the expected lines have no field
    // for it.
    q->setValueAt(true, 0, QueryColumn::Downloaded);
    // The table shows the rows sorted by file name; the file keeps model order.
    auto* table = qobject_cast<QTableView*>(vantrove->getComponent(Vantrove::QTABLE));
    auto* sorter = dynamic_cast<TableSorter*>(static_cast<QtTableAdapter*>(table->model())->tableModel());
    ASSERT_NE(sorter, nullptr);
    // Ascending by product, Brenn comes before Quorl and Tavik, so view row 0 is model row 1; the
    // file must still begin with Tavik.
    sorter->sortByColumn(QueryColumn::Product, true);
    ASSERT_EQ(sorter->modelRow(0), 1);

    const QString path = dir.filePath("saved");
    dialogs.answerFile(path);
    SaveQueriesAction(vantrove).trigger();
    EXPECT_EQ(dialogs.messages(), (QList<std::pair<QString, QString>>{}));
    EXPECT_EQ(contents(path),
              "Vantrove Query List v1.2\n"
              "object=QEB.Tavik.Product&keywordQuery=OFSN+%3D+/z/last+AND+RT+%3D+RAW\n"
              "object=QEB.Brenn.Product&keywordQuery=OFSN+%3D+/a/first+AND+RT+%3D+QEB_ZIP\n"
              "object=QEB.Quorl.Product&keywordQuery=OFSN+%3D+/m/mid+AND+RT+%3D+QEB_LABEL\n");
    // The chosen name is kept as given, with no ".ql" added.
    EXPECT_FALSE(QFile::exists(path + ".ql"));
    // A new list gets the permissions of any new file: those the umask leaves.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With a umask of 022, for example, the new list gets 0666 & ~022 = 0644.
    EXPECT_EQ(modeOf(path), 0666 & ~mask);
    // No temporary file is left beside the list.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"saved"}));

    OpenFileAction(vantrove).readFile(path);
    // Rows come back numbered 1 to 3 in file order, with no gap where the removed row was.
    EXPECT_EQ(rows(), (QList<QStringList>{row(1, "QEB.Tavik.Product", "/z/last", "RAW"),
                                          row(2, "QEB.Brenn.Product", "/a/first", "QEB_ZIP"),
                                          row(3, "QEB.Quorl.Product", "/m/mid", "QEB_LABEL")}));
}

// The file system allows names of 255 bytes; a list under such a name saves, new and over an old
// list, and opens again.
TEST_P(SaveTest, AListWithTheLongestNameTheFileSystemTakesSavesAndOpensAgain) {
    start();
    vantrove->getQModel()->addQueryRow("QEB.Tavik.Product", "/z", "RAW");
    // 252 letters plus ".ql" are 255 bytes, the asserted length of the name.
    const QString name = QString(252, u'l') + ".ql";
    ASSERT_EQ(QFile::encodeName(name).size(), 255);
    const QString path = dir.filePath(name);
    // The first pass makes the file; the second writes over the old list that writeFile puts under
    // the same name.
    for (const bool overAnOldList : {false, true}) {
        SCOPED_TRACE(overAnOldList ? "over an old list" : "new");
        if (overAnOldList) writeFile(name, oldList);
        dialogs.clear();
        dialogs.answerFile(path);
        SaveQueriesAction(vantrove).trigger();
        EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().value(0).second.toStdString();
        EXPECT_EQ(contents(path), newList);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({name}));
    }
    OpenFileAction(vantrove).readFile(path);
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().value(0).second.toStdString();
    EXPECT_EQ(rows(), (QList<QStringList>{row(1, "QEB.Tavik.Product", "/z", "RAW")}));
}

TEST_P(SaveTest, SavingAnEmptyListWritesTheHeaderAloneOverTheOldFile) {
    start();
    // The old contents are longer than the header, so any tail left after the save would show in
    // the comparison.
    const QString path = writeFile("old.ql", "old contents that are longer than the header line\n");
    dialogs.answerFile(path);
    SaveQueriesAction(vantrove).trigger();
    EXPECT_EQ(contents(path), "Vantrove Query List v1.2\n");
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

TEST_F(WindowTest, IncompleteListIsRefusedBeforeAnyChooser) {
    start();
    MyTableModel* q = vantrove->getQModel();
    q->addQueryRow("QEB.Tavik.Product", "/z", "RAW");
    // The empty second row makes the list incomplete.
    q->addQueryRow(QString(), QString(), QString());
    vantrove->getTabbedPane()->setCurrentIndex(1);
    SaveQueriesAction(vantrove).trigger();
    // The only call is the message box: no save chooser is shown.
    ASSERT_EQ(dialogs.calls().size(), 1);
    EXPECT_EQ(dialogs.calls()[0].kind, ScriptedDialogs::Kind::Message);
    EXPECT_EQ(dialogs.calls()[0].parent, Vantrove::frame);
    EXPECT_EQ(dialogs.messages()[0],
              std::make_pair(QString("Field Error"), QString("Some fields in Query List are missing.")));
    // The selected tab (1) is left as it was.
    EXPECT_EQ(vantrove->getTabbedPane()->currentIndex(), 1);
}

TEST_F(WindowTest, SaveChooserIsShownOverTheTabsAndCancelWritesNothing) {
    start();
    vantrove->getQModel()->addQueryRow("QEB.Tavik.Product", "/z", "RAW");
    SaveQueriesAction save(vantrove);
    // The first chooser is cancelled while showing dir; the second is cancelled without a folder.
    dialogs.answerCancel(dir.path());
    save.trigger();
    dialogs.answerCancel();
    save.trigger();
    ASSERT_EQ(dialogs.calls().size(), 2);
    EXPECT_EQ(dialogs.calls()[0].kind, ScriptedDialogs::Kind::Save);
    EXPECT_EQ(dialogs.calls()[0].parent, vantrove->getTabbedPane());
    // The second chooser opens in the folder the first one was left in, compared after cleanPath.
    EXPECT_EQ(dialogs.calls()[1].chooserDirectory, QDir::cleanPath(dir.path()));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_P(SaveTest, FailedSaveSaysWriteErrorAndLeavesTheTargetAsItWas) {
    start();
    vantrove->getQModel()->addQueryRow("QEB.Tavik.Product", "/z", "RAW");
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    const QString folder = dir.filePath("folder");
    const QString inMissingDir = dir.filePath("missing/list.ql");
    struct Case {
        QString path;
        bool isDevice;
    } cases[] = {{folder, false}, {inMissingDir, false}, {"/dev/full", true}};
    for (const Case& c : cases) {
        if (c.isDevice && !QFileInfo::exists(c.path)) continue;
        SCOPED_TRACE(c.path.toStdString());
        dialogs.clear();
        dialogs.answerFile(c.path);
        SaveQueriesAction(vantrove).trigger();
        ASSERT_EQ(dialogs.messages().size(), 1);
        const auto [title, text] = dialogs.messages()[0];
        EXPECT_EQ(title, "Write Error");
        EXPECT_EQ(dialogs.calls().last().parent, Vantrove::frame);
        // Only the fixed lead is compared, and the reason after it must not be empty, because the
        // system's error texts vary.
        const QString lead = "Error writing file: " + c.path + "\nError ";
        EXPECT_TRUE(text.startsWith(lead)) << text.toStdString();
        EXPECT_GT(text.size(), lead.size());
    }
    // Each target is left as it was: the folder stays, no missing folder is made, and /dev/full is
    // not made a regular file.
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing")));
    if (QFileInfo::exists("/dev/full")) {
        EXPECT_FALSE(QFileInfo("/dev/full").isFile());
    }
    EXPECT_EQ(rows().size(), 1);
}

// A write that fails half-way (here: past the file-size limit) must not cost the old file.
TEST_P(SaveTest, SaveThatFailsMidWayKeepsTheOldFile) {
    start();
    // 2000 rows are far more than the 4096-byte limit set below.
    for (int i = 0; i < 2000; ++i)
        vantrove->getQModel()->addQueryRow("QEB.Tavik.Product", "/some/long/path", "RAW");
    const QByteArray old =
        "Vantrove Query List v1.2\nobject=QEB.Brenn.Product&keywordQuery=OFSN+%3D+/keep+AND+RT+%3D+RAW\n";
    const QString path = writeFile("keep.ql", old);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the test
    // process.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    dialogs.answerFile(path);
    SaveQueriesAction(vantrove).trigger();
    // The limit and the handler are put back before any check, so an assertion that fails does not
    // leave them in place for later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_EQ(dialogs.messages()[0].first, "Write Error");
    EXPECT_EQ(contents(path), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"keep.ql"}));
}

// A regular file is replaced whole where its folder takes a new file: the chosen name then holds a
// new file with the old one's permissions. A hard link as the target is thereby undone (its other
// names keep the old list); a symbolic link stays, and the file it points to gets the new list.
TEST_P(SaveTest, SavingOverAHardLinkOrASymlinkInAWritableFolder) {
    start();
    vantrove->getQModel()->addQueryRow("QEB.Tavik.Product", "/z", "RAW");
    const QString original = writeFile("original.ql", oldList);
    // The permissions 0640 are set so that the new file can be shown to take them over.
    ASSERT_TRUE(QFile::setPermissions(original, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    const QString hardLink = dir.filePath("hard.ql");
    ASSERT_EQ(::link(QFile::encodeName(original).constData(), QFile::encodeName(hardLink).constData()), 0);
    dialogs.answerFile(hardLink);
    SaveQueriesAction(vantrove).trigger();
    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_EQ(contents(hardLink), newList);
    EXPECT_EQ(contents(original), oldList) << "the other name keeps the old list";
    // A different inode shows that the name now holds a new file, not the old one rewritten.
    EXPECT_NE(inode(hardLink), inode(original));
    EXPECT_EQ(QFileInfo(hardLink).permissions(), QFileInfo(original).permissions());

    ASSERT_TRUE(QDir(dir.path()).mkdir("elsewhere"));
    const QString target = writeFile("elsewhere/target.ql", oldList);
    const QString symlink = dir.filePath("link.ql");
    // The relative target resolves against the link's folder; the link must stay a link to the
    // same file.
    ASSERT_TRUE(QFile::link("elsewhere/target.ql", symlink));
    dialogs.answerFile(symlink);
    SaveQueriesAction(vantrove).trigger();
    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_TRUE(QFileInfo(symlink).isSymLink());
    EXPECT_EQ(QFileInfo(symlink).symLinkTarget(), QFileInfo(target).absoluteFilePath());
    EXPECT_EQ(contents(target), newList);
    // Nothing is left beside the target in its folder.
    EXPECT_EQ(QDir(dir.filePath("elsewhere")).entryList(QDir::Files | QDir::Hidden),
              QStringList({"target.ql"}));
}

// Over a file the user may write, in a folder that takes no new file from them, the list is
// written in place; every hard link of the file then shows it. Root writes anywhere, so as root
// the test runs again in a child that has given root up.
TEST_F(WindowTest, SavingOverAWritableFileInAFolderWithoutWritePermissionWritesInPlace) {
    // As root, the test runs itself again in a child that gives root up; the variable keeps the
    // child from starting another child.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty(asUserVariable)) {
        QProcess child;
        startChild(child, "WindowTest.SavingOverAWritableFileInAFolderWithoutWritePermission*",
                   asUserVariable, "1");
        ASSERT_TRUE(child.waitForFinished(120000));
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains("[       OK ] WindowTest.SavingOverAWritable")) << out.toStdString();
        return;
    }
    if (::geteuid() == 0) dir.remove();
    ASSERT_TRUE(giveRootUp());
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString locked = scratch.filePath("locked");
    ASSERT_TRUE(QDir().mkdir(locked));
    const QString path = locked + "/list.ql";
    const QString other = locked + "/other-name.ql";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Twice the old list is longer than the new one, so a write in place must also cut off the
        // old tail.
        f.write(oldList + oldList);
    }
    // A second name of the same inode sees the new list only if the file was written in place.
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    // Only read and search are left on the folder, so new files cannot be made in it.
    ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
    QFile probe(locked + "/probe");
    ASSERT_FALSE(probe.open(QIODevice::WriteOnly)) << "the folder must refuse new files";

    start();
    vantrove->getQModel()->addQueryRow("QEB.Tavik.Product", "/z", "RAW");
    dialogs.answerFile(path);
    SaveQueriesAction(vantrove).trigger();
    EXPECT_EQ(dialogs.messages(), (QList<std::pair<QString, QString>>{}));
    EXPECT_EQ(contents(path), newList);
    EXPECT_EQ(contents(other), newList);
    EXPECT_EQ(QDir(locked).entryList(QDir::Files | QDir::Hidden), QStringList({"list.ql", "other-name.ql"}));
    // Write permission is given back so that scratch can be removed at the end.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
