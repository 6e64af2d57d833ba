#include "TestMain.h"
#include "WindowFixture.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>

namespace {
const QByteArray header = "Vantrove Query List v1.2\n";
const QByteArray good = "object=QEB.Kedrin.Product&keywordQuery=OFSN+%3D+/a/one.img+AND+RT+%3D+QEB_ZIP\n"
                        "object=QEB.Ostrel.Product&keywordQuery=OFSN+%3D+/b/two.lbl+AND+RT+%3D+RAW\n";
}  // namespace

TEST_F(WindowTest, WithoutArgumentsTheWindowIsPlacedFittedAndEmpty) {
    start();
    QMainWindow* frame = Vantrove::getFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->windowTitle(), "Vantrove");
    EXPECT_EQ(frame->pos(), QPoint(200, 200));
    EXPECT_NE(frame->size(), QSize(Vantrove::WIDTH, Vantrove::HEIGHT));
    // Fitted to its content, within the share of the screen that Qt allows a first size.
    const QSize bound = frame->screen()->availableGeometry().size() * 2 / 3;
    EXPECT_EQ(frame->size(), frame->sizeHint().boundedTo(bound));
    EXPECT_GE(frame->sizeHint().width(), 930);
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
    ASSERT_TRUE(waitUntil([&] { return table->model()->rowCount() == 2; }));
    EXPECT_EQ(table->model()->index(0, 0).data().toString(), "1");
    EXPECT_EQ(table->model()->index(1, 2).data().toString(), "/b/two.lbl");
    for (const QString& name : {Vantrove::NEW, Vantrove::SAVE, Vantrove::START_DOWNLOAD, Vantrove::DELETE_ROW})
        EXPECT_TRUE(vantrove->getAction(name)->isEnabled()) << name.toStdString();
}

TEST_F(WindowTest, WithAMissingPathTheWindowComesFirstThenTheReadError) {
    // A relative path is taken against the working directory and reported as typed.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    bool windowShownFirst = false;
    dialogs.onShow([&](const ScriptedDialogs::Call&) {
        windowShownFirst = Vantrove::frame && Vantrove::frame->isVisible();
    });
    start({"missing.ql"});
    QDir::setCurrent(before);
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_EQ(dialogs.messages()[0].first, "Read Error");
    EXPECT_TRUE(dialogs.messages()[0].second.startsWith("Error reading file: missing.ql\nError: "));
    EXPECT_EQ(dialogs.calls()[0].parent, Vantrove::frame);
    EXPECT_TRUE(windowShownFirst);
    EXPECT_TRUE(Vantrove::frame->isVisible());
}

TEST_F(WindowTest, OnlyTheFirstArgumentIsRead) {
    const QString first = writeFile("first.ql", header + good);
    const QString second = writeFile("second.ql", "not a list\n");
    start({first, second, "--help", dir.filePath("absent.ql")});
    EXPECT_TRUE(dialogs.calls().isEmpty());
    EXPECT_EQ(rows().size(), 2);
}

TEST(WindowExit, ClosingTheWindowEndsTheProcessWithStatusZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Vantrove::main({});
            Vantrove::frame->close();
        },
        ::testing::ExitedWithCode(0), "");
}

// The real program in a child process, on a virtual X display: the window comes up where it
// belongs, and the file named first is read (its bad line gets its box); the second is not.
TEST(WindowExecutable, StartsWithAFileArgumentAndReadsIt) {
    const QString exe = QCoreApplication::applicationDirPath() + "/../app/vantrove";
    ASSERT_TRUE(QFileInfo::exists(exe)) << exe.toStdString();
    if (QStandardPaths::findExecutable("xvfb-run").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "needs xvfb-run and xdotool";
    QTemporaryDir dir;
    QFile list(dir.filePath("child.ql"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(header + good + "object=QEB.Nowhere.Product&keywordQuery=OFSN+%3D+/c+AND+RT+%3D+RAW\n");
    list.close();
    const QString script = R"(
        "$0" "$1" "$2" & pid=$!
        box=$(timeout 60 xdotool search --sync --onlyvisible --name '^Server Error$' | head -n 1)
        main=$(xdotool search --onlyvisible --name '^Vantrove$' | head -n 1)
        echo "box=${box:+yes}"
        xdotool getwindowgeometry --shell "$main"
        kill $pid
    )";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    child.setProcessEnvironment(env);
    child.start("xvfb-run", {"-a", "-s", "-screen 0 1400x900x24", "bash", "-c", script, exe, list.fileName(),
                             dir.filePath("second-is-not-read.ql")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    EXPECT_TRUE(out.contains("box=yes")) << out.toStdString();
    EXPECT_TRUE(out.contains("X=200\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("Y=200\n")) << out.toStdString();
    EXPECT_FALSE(out.contains("WIDTH=600\n")) << out.toStdString();
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
    EXPECT_FALSE(errors.contains("Error reading properties")) << errors.toStdString();
}
