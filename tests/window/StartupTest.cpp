/*
 * Tests how the program starts, both in this process through the WindowTest fixture and as the
 * real executable in a child process. The in-process tests call Vantrove::main with an argument
 * list and check the window's place and size, which rows were read and which dialogs the scripted
 * double was asked for. A death test checks that closing the window ends the process with status
 * zero. The executable tests run under xvfb-run and find windows by title with xdotool, and are
 * skipped when either tool is missing. The last test runs the program with no usable display and
 * checks its single line of error.
 */
#include "model/Columns.h"
#include "tests/support/TestMain.h"
#include "tests/window/WindowFixture.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>

namespace {
// Shared list contents: the header line, then two query lines that the file-argument test expects
// as rows 1 and 2.
const QByteArray header = "Vantrove Query List v1.2\n";
const QByteArray good =
    "object=QEB.Kedrin.Product&keywordQuery=OFSN+%3D+/a/one.img+AND+RT+%3D+QEB_ZIP\n"
    "object=QEB.Ostrel.Product&keywordQuery=OFSN+%3D+/b/two.lbl+AND+RT+%3D+RAW\n";
}  // namespace

TEST_F(WindowTest, WithoutArgumentsTheWindowIsPlacedFittedAndEmpty) {
    start();
    QMainWindow* frame = Vantrove::getFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->windowTitle(), "Vantrove");
    EXPECT_EQ(frame->pos(), QPoint(200, 200));
    // The fixed WIDTH x HEIGHT is not the size the window ends up with.
    EXPECT_NE(frame->size(), QSize(Vantrove::WIDTH, Vantrove::HEIGHT));
    // Fitted to its content, bounded only by the screen's available area right of and below its
    // corner (screens of given sizes: GeometryTest).
    const QRect area = frame->screen()->availableGeometry();
    // Room from the corner to the right and bottom edges of the available area, less the frame's
    // decoration. On an area at 0,0 of 1400x900 this gives 1200x700, minus the frame margins.
    const QSize room = QSize(area.right() + 1 - 200, area.bottom() + 1 - 200) -
                       (frame->frameGeometry().size() - frame->size());
    // Each dimension is the smaller of the size hint and the room.
    EXPECT_EQ(frame->size(), frame->sizeHint().boundedTo(room));
    EXPECT_GE(frame->sizeHint().width(), 930);
    // The tabbed pane sits directly in the main window's central widget.
    EXPECT_EQ(frame->centralWidget(), vantrove->getTabbedPane()->parentWidget());
    EXPECT_TRUE(dialogs.calls().isEmpty());
    EXPECT_EQ(vantrove->getQModel()->getRowCount(), 0);
    EXPECT_EQ(vantrove->getTabbedPane()->currentIndex(), 0);
    EXPECT_EQ(vantrove->getRunState(), Vantrove::STOP);
}

TEST_F(WindowTest, WithAFileArgumentItsRowsAreShownNumberedFromOne) {
    const QString path = writeFile("start.ql", header + good);
    start({path});
    EXPECT_TRUE(dialogs.calls().isEmpty());
    EXPECT_EQ(rows(), (QList<QStringList>{row(1, "QEB.Kedrin.Product", "/a/one.img", "QEB_ZIP"),
                                          row(2, "QEB.Ostrel.Product", "/b/two.lbl", "RAW")}));
    auto* table = qobject_cast<QTableView*>(vantrove->getComponent(Vantrove::QTABLE));
    // The table view's model is read only after it shows both rows, because the test waits for it
    // rather than assuming it is already in step with the query model.
    ASSERT_TRUE(waitUntil([&] { return table->model()->rowCount() == 2; }));
    EXPECT_EQ(table->model()->index(0, QueryColumn::Number).data().toString(), "1");
    EXPECT_EQ(table->model()->index(1, QueryColumn::Product).data().toString(), "/b/two.lbl");
    // With rows loaded, these actions must be usable.
    for (const QString& name :
         {Vantrove::NEW, Vantrove::SAVE, Vantrove::START_DOWNLOAD, Vantrove::DELETE_ROW})
        EXPECT_TRUE(vantrove->getAction(name)->isEnabled()) << name.toStdString();
}

TEST_F(WindowTest, WithAMissingPathTheWindowComesFirstThenTheReadError) {
    // A relative path is taken against the working directory and reported as typed.
    const QString before = QDir::currentPath();
    // A relative path resolves against the temporary directory. The directory is restored before
    // any later ASSERT can return early.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    bool windowShownFirst = false;
    // Records, at the moment the dialog is raised, whether the main window is already on show.
    dialogs.onShow([&](const ScriptedDialogs::Call&) {
        windowShownFirst = Vantrove::frame && Vantrove::frame->isVisible();
    });
    start({"missing.ql"});
    QDir::setCurrent(before);
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_EQ(dialogs.messages()[0].first, "Read Error");
    // The path is reported as typed, followed by a line with the error.
    EXPECT_TRUE(dialogs.messages()[0].second.startsWith("Error reading file: missing.ql\nError: "));
    // The error box is parented to the main window.
    EXPECT_EQ(dialogs.calls()[0].parent, Vantrove::frame);
    EXPECT_TRUE(windowShownFirst);
    EXPECT_TRUE(Vantrove::frame->isVisible());
}

TEST_F(WindowTest, OnlyTheFirstArgumentIsRead) {
    const QString first = writeFile("first.ql", header + good);
    const QString second = writeFile("second.ql", "not a list\n");
    // Only the first path is read. The bad list, the option-like "--help" and the absent file
    // after it raise no dialog.
    start({first, second, "--help", dir.filePath("absent.ql")});
    EXPECT_TRUE(dialogs.calls().isEmpty());
    EXPECT_EQ(rows().size(), 2);
}

TEST(WindowExit, ClosingTheWindowEndsTheProcessWithStatusZero) {
    // The threadsafe style runs the child by re-executing the test binary instead of only forking
    // this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Any output is accepted; only the exit code is checked.
    EXPECT_EXIT(
        {
            Vantrove::main({});
            Vantrove::frame->close();
        },
        ::testing::ExitedWithCode(0), "");
}

namespace {
// The executable is looked up relative to the test binary's own directory.
QString programPath() { return QCoreApplication::applicationDirPath() + "/../app/vantrove"; }

// Both tools must be on PATH for the executable tests to run.
bool haveVirtualDisplay() {
    return !QStandardPaths::findExecutable("xvfb-run").isEmpty() &&
           !QStandardPaths::findExecutable("xdotool").isEmpty();
}

struct VirtualRun {
    QString out;
    QString errors;
};

// The real program in a child process on a virtual X display of 1400x900, started in `cwd`
// with `args`: waits up to 60 s for a window titled `title`, prints "found=yes" when it came,
// then the main window's geometry, and ends the program.
VirtualRun runOnVirtualDisplay(const QString& cwd, const QStringList& args, const QString& title) {
    // The program runs in the background with the forwarded arguments. The first visible window
    // whose whole title matches is awaited for up to 60 s. `${box:+yes}` prints "yes" only when
    // that search found a window. `--shell` prints the main window's geometry as X=, Y=, WIDTH=
    // and HEIGHT= lines, which the callers search for.
    const QString script = R"(
        "$VANTROVE_EXE" "$@" & pid=$!
        box=$(timeout 60 xdotool search --sync --onlyvisible --name "^$VANTROVE_TITLE\$" | head -n 1)
        main=$(xdotool search --onlyvisible --name '^Vantrove$' | head -n 1)
        echo "found=${box:+yes}"
        xdotool getwindowgeometry --shell "$main"
        kill $pid
    )";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removed so that the child picks its platform for the virtual X display instead of taking
    // this process's setting.
    env.remove("QT_QPA_PLATFORM");
    env.insert("VANTROVE_EXE", programPath());
    env.insert("VANTROVE_TITLE", title);
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(cwd);
    // `-a` picks a free display number, and `-s` sets a 1400x900 screen of depth 24. "run" becomes
    // the script's $0, so `args` arrive as "$@".
    child.start("xvfb-run",
                QStringList{"-a", "-s", "-screen 0 1400x900x24", "bash", "-c", script, "run"} + args);
    // Leaves room beyond the script's 60 s wait for the server and program to start and stop.
    EXPECT_TRUE(child.waitForFinished(120000));
    return {QString::fromLocal8Bit(child.readAllStandardOutput()),
            QString::fromLocal8Bit(child.readAllStandardError())};
}
}  // namespace

// The window comes up where it belongs, and the file named first is read (its bad line gets its
// box); the second is not.
TEST(WindowExecutable, StartsWithAFileArgumentAndReadsIt) {
    ASSERT_TRUE(QFileInfo::exists(programPath())) << programPath().toStdString();
    if (!haveVirtualDisplay()) GTEST_SKIP() << "needs xvfb-run and xdotool";
    QTemporaryDir dir;
    QFile list(dir.filePath("child.ql"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    // The third query line is the one whose server draws the "Server Error" box that the run waits
    // for.
    list.write(header + good + "object=QEB.Nowhere.Product&keywordQuery=OFSN+%3D+/c+AND+RT+%3D+RAW\n");
    list.close();
    const VirtualRun run = runOnVirtualDisplay(
        dir.path(), {list.fileName(), dir.filePath("second-is-not-read.ql")}, "Server Error");
    EXPECT_TRUE(run.out.contains("found=yes")) << run.out.toStdString();
    // The main window's corner is at 200,200 on the virtual screen.
    EXPECT_TRUE(run.out.contains("X=200\n")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("Y=200\n")) << run.out.toStdString();
    EXPECT_FALSE(run.out.contains("WIDTH=600\n")) << run.out.toStdString();
    // The stored lists were read without falling back to the built-in ones.
    EXPECT_FALSE(run.errors.contains("Error reading properties")) << run.errors.toStdString();
}

// No element of the command line is an option, Qt's own neither: a file named "-reverse" is
// read (its bad line gets its box), and "-style x.ql" reads "-style", which is not there.
TEST(WindowExecutable, TakesTheFirstArgumentAsAPathEvenWhenQtWouldTakeItAsAnOption) {
    if (!haveVirtualDisplay()) GTEST_SKIP() << "needs xvfb-run and xdotool";
    QTemporaryDir dir;
    QFile list(dir.filePath("-reverse"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(header + "object=QEB.Nowhere.Product&keywordQuery=OFSN+%3D+/c+AND+RT+%3D+RAW\n");
    list.close();
    QFile other(dir.filePath("x.ql"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write(header + good);
    other.close();
    struct Case {
        QStringList args;
        QString box;
    } cases[] = {{{"-reverse"}, "Server Error"}, {{"-style", "x.ql"}, "Read Error"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const VirtualRun run = runOnVirtualDisplay(dir.path(), c.args, c.box);
        EXPECT_TRUE(run.out.contains("found=yes")) << run.out.toStdString() << run.errors.toStdString();
    }
}

// Without a display the program says so in one line of its own and ends with status 1.
TEST(WindowExecutable, WithoutADisplayEndsWithOneLineOfItsOwn) {
    ASSERT_TRUE(QFileInfo::exists(programPath())) << programPath().toStdString();
    // Once with no display variable at all, and once with DISPLAY set to ":7777", where the test
    // expects the start to fail as well.
    for (const QString& display : {QString(), QStringLiteral(":7777")}) {
        SCOPED_TRACE(display.toStdString());
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // All display settings are cleared, so only the one set below, if any, can reach the
        // program.
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(name);
        if (!display.isEmpty()) env.insert("DISPLAY", display);
        child.setProcessEnvironment(env);
        child.start(programPath(), {});
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 1);
        const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
        // Empty parts are skipped, so the trailing newline does not count as a second line.
        const QStringList lines = errors.split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 1) << errors.toStdString();
        EXPECT_TRUE(lines[0].startsWith("vantrove: ")) << errors.toStdString();
        // The line points to running the program under `xvfb-run -a`.
        EXPECT_TRUE(lines[0].contains("xvfb-run -a vantrove")) << errors.toStdString();
        if (!display.isEmpty()) {
            // When a display was named, the line repeats it.
            EXPECT_TRUE(lines[0].contains(display)) << errors.toStdString();
        }
        EXPECT_TRUE(child.readAllStandardOutput().isEmpty());
    }
}
