/*
 * These tests check the menu bar against a table of expected menus, and check how a command runs
 * its delegate, its built-in handling, or neither. The checks cover titles, items, enabled state,
 * tool tips and delegate types. They drive the CommandsTest fixture's frame, vantrove, dialogs,
 * choose, tabs and qModel. A test that installs a local RecordingListener as a delegate clears it
 * again before returning.
 */
#include "app/DeleteRowAction.h"
#include "app/DownloadDirAction.h"
#include "app/MenuItems.h"
#include "app/OpenFileAction.h"
#include "app/SaveQueriesAction.h"
#include "app/StartDownloadAction.h"
#include "model/Columns.h"
#include "tests/commands/CommandsFixture.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolTip>

#include <typeinfo>
#include <vector>

namespace {
// Holds one expected menu entry. Empty text stands for a separator, and only isSeparator is
// checked for it.
struct Item {
    QString text;  // empty: a separator
    QString toolTip;
    bool enabled = false;
    // The expected dynamic type of the command's delegate. When this is null, the delegate is not
    // checked at all, so null does not mean that no delegate is allowed.
    const std::type_info* delegate = nullptr;
};

struct Menu {
    QString title;
    std::vector<Item> items;
};

// The menu bar as the user first sees it.
const std::vector<Menu> expectedMenus{
    {"File",
     {{"New", "Clear query list", false, nullptr},
      {"Open File", "Read queries from a file", true, &typeid(OpenFileAction)},
      {"Save File", "Save queries to a file", false, &typeid(SaveQueriesAction)},
      {"", "", false, nullptr},
      {"Exit", "Exit Vantrove", true, nullptr}}},
    {"Edit",
     {{"Add Row", "Append blank row to query list", true, nullptr},
      {"Delete Row", "Delete selected row from query list", false, &typeid(DeleteRowAction)}}},
    {"Actions",
     {{"Start Download", "Start downloading queries", false, &typeid(StartDownloadAction)},
      {"Stop Download", "Stop downloading queries", false, nullptr},
      {"Pause Download", "Pause downloading queries", false, nullptr},
      {"Resume Download", "Resume downloading after pause", false, nullptr},
      {"Skip Download", "Skip current download", false, nullptr}}},
    {"Options", {{"Download Dir", "Change download directory", true, &typeid(DownloadDirAction)}}},
};

// True only when the action has no shortcut and no icon, and its text has no mnemonic marker. For
// example, "&Open" would yield Alt+O, so it would not count as plain.
bool plain(const QAction* a) {
    return a->shortcut().isEmpty() && a->shortcuts().isEmpty() && a->icon().isNull() &&
           QKeySequence::mnemonic(a->text()).isEmpty();
}

// The tool tip the menu shows over an item, or empty text when it shows none.
QString shownToolTip(QWidget* widget, const QRect& itemGeometry) {
    // Hides any tip left from the previous item and waits until it is gone. Otherwise isVisible
    // could report that stale tip and its text.
    QToolTip::hideText();
    waitUntil([] { return !QToolTip::isVisible(); }, std::chrono::seconds(10));
    const QPoint at = itemGeometry.center();
    // The position is local to the widget, and the global point is mapped from it. sendEvent is
    // synchronous, so the tool tip state can be read right after it returns.
    QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

TEST_F(CommandsTest, MenuBarMatchesTheTable) {
    const QList<QAction*> top = frame->menuBar()->actions();
    // The one extra top-level action is About, which has no menu; it is checked after the loop as
    // top.last().
    ASSERT_EQ(top.size(), static_cast<qsizetype>(expectedMenus.size() + 1));

    for (std::size_t m = 0; m < expectedMenus.size(); ++m) {
        const Menu& want = expectedMenus[m];
        SCOPED_TRACE(want.title.toStdString());
        QMenu* menu = top[static_cast<qsizetype>(m)]->menu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->title(), want.title);
        EXPECT_TRUE(top[m]->isEnabled());
        EXPECT_TRUE(plain(top[m]));
        EXPECT_TRUE(menu->toolTipsVisible());

        // Each menu is opened before its items are checked, so actionGeometry and the help event
        // refer to a menu that is shown.
        menu->popup(frame->mapToGlobal(QPoint(0, 0)));
        ASSERT_TRUE(waitUntil([menu] { return menu->isVisible(); }));

        const QList<QAction*> items = menu->actions();
        ASSERT_EQ(items.size(), static_cast<qsizetype>(want.items.size()));
        for (std::size_t i = 0; i < want.items.size(); ++i) {
            const Item& item = want.items[i];
            QAction* got = items[static_cast<qsizetype>(i)];
            SCOPED_TRACE(item.text.isEmpty() ? std::string("separator") : item.text.toStdString());
            if (item.text.isEmpty()) {
                EXPECT_TRUE(got->isSeparator());
                continue;
            }
            // Every item is the shared command of its name, so it follows that command.
            ASSERT_EQ(got, vantrove->getAction(item.text));
            EXPECT_EQ(got->text(), item.text);
            EXPECT_EQ(got->isEnabled(), item.enabled);
            EXPECT_TRUE(plain(got));
            EXPECT_EQ(got->toolTip(), item.toolTip);
            // Both must match: the tool tip stored on the action and the one the open menu
            // actually displays, which toolTipsVisible allows.
            EXPECT_EQ(shownToolTip(menu, menu->actionGeometry(got)), item.toolTip);
            ActionListener* delegate = vantrove->getAction(item.text)->getDelegate();
            if (item.delegate) {
                ASSERT_NE(delegate, nullptr);
                // Compares the delegate's dynamic type, so a delegate of another ActionListener
                // subclass fails here.
                EXPECT_EQ(typeid(*delegate), *item.delegate);
            }
        }
        // Closes this menu before the next one pops up at the same point.
        menu->hide();
    }

    QAction* about = top.last();
    EXPECT_EQ(about, vantrove->getAction(Vantrove::ABOUT));
    EXPECT_EQ(about->menu(), nullptr);
    EXPECT_EQ(about->text(), QStringLiteral("About"));
    EXPECT_TRUE(about->isEnabled());
    EXPECT_TRUE(plain(about));
    // No tool tip of its own (Qt falls back to the text) and none shown on the bar.
    EXPECT_EQ(about->toolTip(), about->text());
    // On the menu bar, a help event over About shows no tip, so shownToolTip returns empty text.
    EXPECT_EQ(shownToolTip(frame->menuBar(), frame->menuBar()->actionGeometry(about)), QString());
}

// A command registered but left out of the menu table, or given neither a delegate nor
// built-in handling, could never do more than print its name.
TEST_F(CommandsTest, EveryCommandHasOneItemAndSomethingToRun) {
    // Collects everything a user can reach. That means the contents of each menu, plus any
    // top-level action that has no menu, such as About.
    QList<QAction*> items;
    for (QAction* top : frame->menuBar()->actions())
        if (QMenu* menu = top->menu())
            items += menu->actions();
        else
            items += top;
    for (const QString& name : Vantrove::commandNames) {
        SCOPED_TRACE(name.toStdString());
        ActionManager* action = vantrove->getAction(name);
        // Exactly one: a command missing from the menus gives 0, and a command listed twice gives
        // 2.
        EXPECT_EQ(items.count(action), 1);
        // Inequality of two bools acts as exclusive or here. A command needs either a delegate or
        // built-in handling, and having both fails just as having neither does.
        EXPECT_NE(action->getDelegate() == nullptr, MenuItem::builtInFor(name) == nullptr);
    }
}

// The home path must appear both through getLabelText and in the QLabel widget that shows it.
TEST_F(CommandsTest, DownloadDirectoryStartsAtTheChoosersDefault) {
    const QString home = QDir::homePath();
    EXPECT_EQ(vantrove->getLabelText(Vantrove::DLDIR), home);
    EXPECT_EQ(qobject_cast<QLabel*>(vantrove->getComponent(Vantrove::DLDIR))->text(), home);
    EXPECT_TRUE(QDir::isAbsolutePath(home));
}

class RecordingListener : public ActionListener {
public:
    // Keeps a copy of each event in arrival order, so later checks can read the events after the
    // call.
    void actionPerformed(const ::ActionEvent& e) override { events.push_back(e); }
    std::vector<::ActionEvent> events;
};

// The delegate gets the command's own name in place of the event's "ignored". The source and
// modifiers pass through unchanged, and the time comes through as 0.
TEST_F(CommandsTest, DelegateGetsTheCommandNameWithSourceAndModifiers) {
    RecordingListener listener;
    ActionManager* save = vantrove->getAction(Vantrove::SAVE);
    save->setDelegate(&listener);
    QObject source;
    save->actionPerformed(::ActionEvent(&source, ::ActionEvent::ACTION_PERFORMED, QStringLiteral("ignored"),
                                        Qt::ShiftModifier | Qt::ControlModifier, 123456));
    ASSERT_EQ(listener.events.size(), 1u);
    const ::ActionEvent& e = listener.events.front();
    EXPECT_EQ(e.getSource(), &source);
    EXPECT_EQ(e.getID(), ::ActionEvent::ACTION_PERFORMED);
    EXPECT_EQ(e.getActionCommand(), Vantrove::SAVE);
    EXPECT_EQ(e.getModifiers(), Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(e.getWhen(), 0);
    // A delegate replaces the built-in handling, whatever the name.
    ActionManager* add = vantrove->getAction(Vantrove::ADD_ROW);
    add->setDelegate(&listener);
    add->trigger();
    // Zero rows shows that Add Row's built-in row append did not run once a delegate was set.
    EXPECT_EQ(qModel()->getRowCount(), 0);
    ASSERT_EQ(listener.events.size(), 2u);
    EXPECT_EQ(listener.events.back().getActionCommand(), Vantrove::ADD_ROW);
    // The listener is local. Clearing the delegates leaves the actions with no pointer to it after
    // the test ends.
    save->setDelegate(nullptr);
    add->setDelegate(nullptr);
}

TEST_F(CommandsTest, ChoosingAMenuItemRunsItsCommand) {
    RecordingListener listener;
    vantrove->getAction(Vantrove::OPENFILE)->setDelegate(&listener);
    QMenu* file = frame->menuBar()->actions().first()->menu();
    file->popup(frame->mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(waitUntil([file] { return file->isVisible(); }));
    QAction* open = vantrove->getAction(Vantrove::OPENFILE);
    // The click carries Shift, so the check at the end shows that the modifier reaches the
    // delegate from a real menu choice.
    QTest::mouseClick(file, Qt::LeftButton, Qt::ShiftModifier, file->actionGeometry(open).center());
    // The event may arrive after mouseClick returns, so the test waits with the event loop
    // running.
    ASSERT_TRUE(waitUntil([&] { return !listener.events.empty(); }));
    EXPECT_EQ(listener.events.front().getActionCommand(), Vantrove::OPENFILE);
    EXPECT_TRUE(listener.events.front().getModifiers().testFlag(Qt::ShiftModifier));
    vantrove->getAction(Vantrove::OPENFILE)->setDelegate(nullptr);
}

TEST_F(CommandsTest, CommandWithoutHandlerWritesItsNameToStandardOutput) {
    ActionManager* save = vantrove->getAction(Vantrove::SAVE);
    save->setDelegate(nullptr);
    ::testing::internal::CaptureStdout();
    save->actionPerformed(::ActionEvent(save, ::ActionEvent::ACTION_PERFORMED, Vantrove::SAVE));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Action: Save File\n");
    EXPECT_TRUE(dialogs.calls().isEmpty());
}

TEST_F(CommandsTest, AboutShowsNameVersionAndNotice) {
    tabs()->setCurrentIndex(1);
    choose(Vantrove::ABOUT);
    ASSERT_EQ(dialogs.calls().size(), 1);
    const ScriptedDialogs::Call& box = dialogs.calls().front();
    EXPECT_EQ(box.kind, ScriptedDialogs::Kind::Message);
    EXPECT_EQ(box.parent, frame);
    EXPECT_EQ(box.title, QStringLiteral("About the Vantrove"));
    EXPECT_EQ(box.icon, Dialogs::Icon::Information);
    const QStringList lines = box.message.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("Vantrove v1.2.1"));
    EXPECT_FALSE(lines[1].isEmpty());
    EXPECT_FALSE(lines[2].isEmpty());
    EXPECT_EQ(tabs()->currentIndex(), 1);
    EXPECT_TRUE(vantrove->getAction(Vantrove::ABOUT)->isEnabled());
}

TEST_F(CommandsTest, NewAndAddRowShowTheQueryListAndEditIt) {
    // Starting on tab 2 makes the switch to the query list (tab 0) observable.
    tabs()->setCurrentIndex(2);
    choose(Vantrove::ADD_ROW);
    EXPECT_EQ(tabs()->currentIndex(), 0);
    ASSERT_EQ(qModel()->getRowCount(), 1);
    // The first row is numbered 1. Its server, product and type cells are left invalid, and
    // Downloaded starts as false.
    EXPECT_EQ(qModel()->getValueAt(0, QueryColumn::Number), QVariant(1));
    for (int c : {QueryColumn::ProductServer, QueryColumn::Product, QueryColumn::ReturnType})
        EXPECT_FALSE(qModel()->getValueAt(0, c).isValid()) << c;
    EXPECT_EQ(qModel()->getValueAt(0, QueryColumn::Downloaded), QVariant(false));
    choose(Vantrove::ADD_ROW);
    // Fills a run-log row, the product counter and both labels so that New has state to reset. The
    // download directory serves as the control that New must leave as it is.
    vantrove->getRModel()->addRunlogRow(1, "S", "P", {}, "Complete", "t", {}, {}, {});
    Vantrove::totalProducts = 4;
    vantrove->setLabelText(Vantrove::TOTALPRODUCTS, "4");
    vantrove->setLabelText(Vantrove::DLDIR, "/some/dir");

    tabs()->setCurrentIndex(2);
    choose(Vantrove::NEW);
    EXPECT_TRUE(dialogs.calls().isEmpty()) << "New asks nothing";
    EXPECT_EQ(tabs()->currentIndex(), 0);
    EXPECT_EQ(qModel()->getRowCount(), 0);
    EXPECT_EQ(vantrove->getRModel()->getRowCount(), 0);
    EXPECT_EQ(Vantrove::totalProducts.load(), 0);
    EXPECT_EQ(vantrove->getLabelText(Vantrove::TOTALPRODUCTS), "0");
    EXPECT_EQ(vantrove->getLabelText(Vantrove::DLDIR), "/some/dir");

    // After New, the next Add Row numbers its row 1 again, not 3.
    choose(Vantrove::ADD_ROW);
    EXPECT_EQ(qModel()->getValueAt(0, QueryColumn::Number), QVariant(1)) << "numbering restarts after New";
}
}  // namespace
