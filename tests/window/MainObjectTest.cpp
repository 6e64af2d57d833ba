/*
 * Tests the main window object after the fixture's start(). The checks cover validity of the query
 * table across edits, the command and widget registries, the run state, and the rule that content
 * and menu bar are built once only. Each test changes vantrove through its public calls and
 * compares the result with values captured before the change.
 */
#include "model/Columns.h"
#include "tests/window/WindowFixture.h"

#include <QLabel>
#include <QMenuBar>
#include <QTabWidget>

#include <functional>
#include <stdexcept>

// The cases are cumulative on row 0 and on the rows added. Clearing Number and Downloaded makes
// the table invalid, and restoring only Downloaded makes it valid again, so a missing Number does
// not decide validity. A single space counts as present, while a null string does not.
TEST_F(WindowTest, ValidQTableLooksAtEveryFieldButTheNumber) {
    start();
    MyTableModel* q = vantrove->getQModel();
    EXPECT_TRUE(vantrove->validQTable());
    struct Case {
        const char* name;
        std::function<void()> change;
        bool valid;
    } cases[] = {
        {"single blanks count as present", [&] { q->addQueryRow(" ", " ", " "); }, true},
        {"no number, not downloaded",
         [&] {
             q->setValueAt(QVariant(), 0, QueryColumn::Number);
             q->setValueAt(QVariant(), 0, QueryColumn::Downloaded);
         },
         false},
        {"number missing only", [&] { q->setValueAt(true, 0, QueryColumn::Downloaded); }, true},
        {"name emptied while editing", [&] { q->setValueAt(QString(""), 0, QueryColumn::Product); }, false},
        {"filled again", [&] { q->setValueAt(QString("/x"), 0, QueryColumn::Product); }, true},
        {"blank row from Add Row", [&] { q->addQueryRow(QString(), QString(), QString()); }, false},
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(vantrove->validQTable(), c.valid) << c.name;
    }
}

TEST_F(WindowTest, RegistriesAndRunState) {
    start();
    // All 13 command names have an action, and "new" has none.
    for (const QString& name : Vantrove::commandNames)
        EXPECT_NE(vantrove->getAction(name), nullptr) << name.toStdString();
    EXPECT_EQ(Vantrove::commandNames.size(), 13);
    EXPECT_EQ(vantrove->getAction("new"), nullptr);

    QList<bool> before;
    for (const QString& name : Vantrove::commandNames) before << vantrove->getAction(name)->isEnabled();
    // An empty list changes nothing. Enabling and then disabling SAVE and START_DOWNLOAD leaves
    // those two disabled and every other action as it was.
    vantrove->enableActions({}, false);
    vantrove->enableActions({Vantrove::SAVE, Vantrove::START_DOWNLOAD}, true);
    vantrove->enableActions({Vantrove::SAVE, Vantrove::START_DOWNLOAD}, false);
    for (int i = 0; i < Vantrove::commandNames.size(); ++i) {
        const QString& name = Vantrove::commandNames[i];
        const bool expected =
            (name == Vantrove::SAVE || name == Vantrove::START_DOWNLOAD) ? false : before[i];
        EXPECT_EQ(vantrove->getAction(name)->isEnabled(), expected) << name.toStdString();
    }

    // Widgets are registered only while the content is built.
    Vantrove fresh;
    // fresh was never started, so registration is still open. A repeated name keeps the later
    // label. The labels have no parent, so they are deleted here.
    QLabel* first = fresh.makeJLabel("extra", "one");
    QLabel* second = fresh.makeJLabel("extra", "two");
    EXPECT_EQ(fresh.getComponent("extra"), second);
    delete first;
    delete second;
    // After start, registration is refused with logic_error and nothing is stored under the name.
    EXPECT_THROW(vantrove->makeJLabel("extra", "late"), std::logic_error);
    EXPECT_EQ(vantrove->getComponent("extra"), nullptr);

    EXPECT_EQ(vantrove->getRunState(), Vantrove::STOP);
    // The run state indexes runStateNames, and each setRunState updates the status label's text.
    for (int state : {Vantrove::RUN, Vantrove::SKIP, Vantrove::PAUSE, Vantrove::STOP}) {
        vantrove->setRunState(state);
        EXPECT_EQ(vantrove->getRunState(), state);
        EXPECT_EQ(qobject_cast<QLabel*>(vantrove->getComponent(Vantrove::DLRUNSTATUS))->text(),
                  Vantrove::runStateNames[state]);
    }
}

// The window's content and its menu bar are built once: a second call is refused and leaves
// the registered widgets, the command delegates and the download directory as they were.
TEST_F(WindowTest, ContentAndMenuBarAreBuiltOnceOnly) {
    start();
    QTabWidget* tabs = vantrove->getTabbedPane();
    MyTableModel* queries = vantrove->getQModel();
    ActionListener* openFile = vantrove->getAction(Vantrove::OPENFILE)->getDelegate();
    ASSERT_NE(openFile, nullptr);
    vantrove->setLabelText(Vantrove::DLDIR, dir.path());

    const struct {
        const char* call;
        std::function<void()> build;
    } cases[] = {
        {"getContent", [&] { delete vantrove->getContent(); }},
        {"getMenuBar", [&] { delete vantrove->getMenuBar(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        try {
            // Deleting the returned widget matters only if no exception was thrown, and it avoids
            // a leak in that case. The error message must begin with the name of the call that
            // refused.
            c.build();
            ADD_FAILURE() << "built a second time";
        } catch (const std::logic_error& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(c.call)) << e.what();
        }
        EXPECT_EQ(vantrove->getTabbedPane(), tabs);
        EXPECT_EQ(vantrove->getComponent(Vantrove::TABBEDPANE), tabs);
        EXPECT_EQ(vantrove->getQModel(), queries);
        EXPECT_EQ(vantrove->getAction(Vantrove::OPENFILE)->getDelegate(), openFile);
        EXPECT_EQ(vantrove->getLabelText(Vantrove::DLDIR), dir.path());
    }
}
