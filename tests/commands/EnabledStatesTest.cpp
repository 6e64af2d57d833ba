/*
 * Table-driven checks of which commands are enabled after a sequence of steps. Each Case holds
 * Steps (closures run on the fixture), the exact enabled set expected and, optionally, a run
 * state. When a run state is given, it and its name are checked through getLabelText and through
 * the QLabel itself. Sets are compared through describe, so a failure prints both as sorted names.
 * runStarts switches the state and the commands directly, the way the scheduler does.
 */
#include "model/Columns.h"
#include "tests/commands/CommandsFixture.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>

#include <functional>
#include <optional>
#include <vector>

namespace {
using Step = std::function<void(CommandsTest&)>;

const QString NEW = Vantrove::NEW, OPEN = Vantrove::OPENFILE, SAVE = Vantrove::SAVE, EXIT = Vantrove::EXIT,
              ADD = Vantrove::ADD_ROW, DEL = Vantrove::DELETE_ROW, START = Vantrove::START_DOWNLOAD,
              STOP = Vantrove::STOP_DOWNLOAD, PAUSE = Vantrove::PAUSE_DOWNLOAD,
              RESUME = Vantrove::RESUME_DOWNLOAD, SKIP = Vantrove::SKIP_DOWNLOAD,
              DIR = Vantrove::DOWNLOAD_DIR, ABOUT = Vantrove::ABOUT;

// Defers the fixture's choose until the case runs it.
Step choose(const QString& command) {
    return [command](CommandsTest& t) { t.choose(command); };
}

// Selects the given view rows of the query table, answers OK and deletes them.
Step deleteRows(const std::vector<int>& rows) {
    // rows is captured by value because the Step runs after deleteRows has returned. No selection
    // is cleared first.
    return [rows](CommandsTest& t) {
        auto* table = qobject_cast<QTableView*>(t.vantrove->getComponent(Vantrove::QTABLE));
        ASSERT_NE(table, nullptr);
        ASSERT_TRUE(waitUntil([&] { return table->model()->rowCount() == t.qModel()->getRowCount(); }));
        for (int r : rows)
            table->selectionModel()->select(table->model()->index(r, QueryColumn::Number),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        t.dialogs.answerChoice(Dialogs::OK);
        t.choose(DEL);
    };
}

// Opens a query-list file of the given number of valid lines through "Open File".
Step load(int lines) {
    return [lines](CommandsTest& t) {
        // The folder lasts until the step ends, after choose(OPEN) has read the file.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.path() + "/list.ql";
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
        QTextStream out(&file);
        // A header line, then one query per line; lines = 0 writes the header alone.
        out << "Vantrove Query List v1.2\n";
        for (int i = 0; i < lines; ++i)
            out << "object=QEB.Ostrel.Product&keywordQuery=OFSN+%3D+/data/f" << i << ".img+AND+RT+%3D+RAW\n";
        file.close();
        t.dialogs.answerFile(path);
        t.choose(OPEN);
        EXPECT_EQ(t.qModel()->getRowCount(), lines);
        // A valid file shows no message box.
        EXPECT_TRUE(t.dialogs.messages().isEmpty());
    };
}

// What the scheduler switches when a run starts.
Step runStarts() {
    return [](CommandsTest& t) {
        t.vantrove->setRunState(Vantrove::RUN);
        t.vantrove->enableActions({STOP, SKIP, PAUSE}, true);
        t.vantrove->enableActions({NEW, OPEN, SAVE, ADD, DEL, START, RESUME, DIR}, false);
    };
}

struct Case {
    const char* name;
    std::vector<Step> steps;
    QSet<QString> enabled;
    std::optional<int> runState;
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

// Exit and About are on in every case; idle is the start-up set, and withRows adds what rows
// switch on.
const QSet<QString> always{EXIT, ABOUT};
QSet<QString> plus(QSet<QString> a, const QSet<QString>& b) { return a.unite(b); }

const QSet<QString> idle = plus(always, {OPEN, ADD, DIR});
const QSet<QString> withRows = plus(idle, {NEW, SAVE, START, DEL});

class EnabledStates : public CommandsTest, public ::testing::WithParamInterface<Case> {};

TEST_P(EnabledStates, FollowTheCommands) {
    const Case& c = GetParam();
    for (const Step& step : c.steps) {
        step(*this);
        // An ASSERT inside a Step returns only from that lambda, so the case stops here instead of
        // running later steps on a broken state.
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(describe(enabledCommands()), describe(c.enabled));
    if (c.runState) {
        EXPECT_EQ(vantrove->getRunState(), *c.runState);
        EXPECT_EQ(vantrove->getLabelText(Vantrove::DLRUNSTATUS), Vantrove::runStateNames.at(*c.runState));
        EXPECT_EQ(qobject_cast<QLabel*>(vantrove->getComponent(Vantrove::DLRUNSTATUS))->text(),
                  Vantrove::runStateNames.at(*c.runState));
    }
}

// DeleteAllRows leaves NEW on but SAVE, START and DEL off. Pause swaps PAUSE for RESUME, and a
// skip while paused turns both off.
INSTANTIATE_TEST_SUITE_P(
    Commands, EnabledStates,
    ::testing::Values(
        Case{"StartUp", {}, idle, Vantrove::STOP}, Case{"AddRow", {choose(ADD)}, withRows, {}},
        // "New" leaves itself and "Delete Row" as they were.
        Case{"AddRowThenNew", {choose(ADD), choose(NEW)}, plus(idle, {NEW, DEL}), {}},
        Case{"DeleteAllRows", {choose(ADD), choose(ADD), deleteRows({0, 1})}, plus(idle, {NEW}), {}},
        Case{"DeleteSomeRows", {choose(ADD), choose(ADD), choose(ADD), deleteRows({1})}, withRows, {}},
        Case{"Load", {load(2)}, withRows, {}},
        // A load that gives no rows clears the list but switches nothing.
        Case{"EmptyLoadAfterRows", {choose(ADD), load(0)}, withRows, {}},
        Case{"EmptyLoadAtStart", {load(0)}, idle, {}},
        Case{"RunStarted", {choose(ADD), runStarts()}, plus(always, {STOP, SKIP, PAUSE}), Vantrove::RUN},
        Case{"Pause",
             {choose(ADD), runStarts(), choose(PAUSE)},
             plus(always, {STOP, SKIP, RESUME}),
             Vantrove::PAUSE},
        Case{"PauseResume",
             {choose(ADD), runStarts(), choose(PAUSE), choose(RESUME)},
             plus(always, {STOP, SKIP, PAUSE}),
             Vantrove::RUN},
        Case{"SkipWhilePaused",
             {choose(ADD), runStarts(), choose(PAUSE), choose(SKIP)},
             plus(always, {STOP, SKIP}),
             Vantrove::SKIP},
        Case{"Skip", {choose(ADD), runStarts(), choose(SKIP)}, plus(always, {STOP, SKIP}), Vantrove::SKIP},
        // "Stop Download" leaves "Skip Download" on until the run ends.
        Case{"Stop", {choose(ADD), runStarts(), choose(STOP)}, plus(always, {SKIP}), Vantrove::STOP},
        Case{"StopThenSkip",
             {choose(ADD), runStarts(), choose(STOP), choose(SKIP)},
             plus(always, {SKIP}),
             Vantrove::SKIP},
        Case{"PauseThenStop",
             {choose(ADD), runStarts(), choose(PAUSE), choose(STOP)},
             plus(always, {SKIP}),
             Vantrove::STOP}),
    [](const ::testing::TestParamInfo<Case>& testCase) { return std::string(testCase.param.name); });
}  // namespace
