/*
 * Tests of the "Delete Row" command on the real window. Each test loads rows into the shared query
 * model, selects rows by their place in the table view (sometimes after sorting through the
 * TableSorter behind the view), scripts the answer to the confirmation box and chooses the
 * command. It then checks the recorded dialogs, the model's numbers and names, the view's
 * selection and tab, and the commands left on. SetUp reaches the sorter through the view's
 * QtTableAdapter, so every test stops early if that chain is not in place.
 */
#include "model/Columns.h"
#include "tablesort/TableSorter.h"
#include "tests/commands/CommandsFixture.h"
#include "tests/support/TestMain.h"
#include "toolkit/QtTableAdapter.h"

#include <QItemSelectionModel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <numeric>
#include <utility>
#include <vector>

namespace {
class DeleteRow : public CommandsTest {
public:
    void SetUp() override {
        CommandsTest::SetUp();
        table = qobject_cast<QTableView*>(vantrove->getComponent(Vantrove::QTABLE));
        ASSERT_NE(table, nullptr);
        auto* adapter = dynamic_cast<QtTableAdapter*>(table->model());
        ASSERT_NE(adapter, nullptr);
        // The sorter is the table model the adapter wraps. Sorting through it reorders what the
        // view shows, while the query model keeps its own order.
        sorter = dynamic_cast<TableSorter*>(adapter->tableModel());
        ASSERT_NE(sorter, nullptr);
    }

    // Rows 1 to names.size(), as a load gives them, then the commands a load switches on.
    void load(const QStringList& names) {
        // Each row takes the next number from the model's counter, which the fixture resets.
        // Loading delta, alpha, echo gives them 1, 2 and 3, so alpha is listed as "2. alpha"
        // whatever the sort.
        for (const QString& n : names) qModel()->addQueryRow("QEB.Ostrel.Product", n, "RAW");
        // The command must be on, because choose asserts that DELETE_ROW is enabled before
        // triggering it.
        vantrove->enableActions(
            {Vantrove::NEW, Vantrove::SAVE, Vantrove::START_DOWNLOAD, Vantrove::DELETE_ROW}, true);
        ASSERT_TRUE(waitUntil([&] { return table->model()->rowCount() == names.size(); }));
    }

    void select(const std::vector<int>& viewRows) {
        // The view hears of new rows on the GUI thread, after the model has them.
        ASSERT_TRUE(waitUntil([&] { return table->model()->rowCount() == qModel()->getRowCount(); }));
        // The selection is cleared first so that rows selected earlier are not added to this one;
        // Select | Rows takes each whole row from one cell.
        table->clearSelection();
        // These are view rows, so in a sorted table row 0 is the smallest name, not the first row
        // loaded.
        for (int r : viewRows)
            table->selectionModel()->select(table->model()->index(r, QueryColumn::ProductServer),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // "#" and product name of every model row, in model order.
    QStringList rows() const {
        QStringList out;
        // Reads the query model, not the view, so the list is in model order whether or not the
        // table is sorted.
        for (int r = 0; r < qModel()->getRowCount(); ++r)
            out << qModel()->getValueAt(r, QueryColumn::Number).toString() + " " +
                       qModel()->getValueAt(r, QueryColumn::Product).toString();
        return out;
    }

    QString confirmation() const {
        // Returns the first Confirm call, or an empty text when the command asked nothing.
        for (const ScriptedDialogs::Call& c : dialogs.calls())
            if (c.kind == ScriptedDialogs::Kind::Confirm) return c.message;
        return {};
    }

    QTableView* table = nullptr;
    TableSorter* sorter = nullptr;
};

// Numbers are delta 1, alpha 2, echo 3, charlie 4, bravo 5. Sorted by name, view rows 0 to 4 are
// alpha, bravo, charlie, delta, echo, so view rows 3, 0 and 2 are delta, alpha and charlie.
TEST_F(DeleteRow, OnASortedTableRemovesExactlyTheSelectedRows) {
    load({"delta", "alpha", "echo", "charlie", "bravo"});
    sorter->sortByColumn(QueryColumn::Product,
                         true);  // alpha(2) bravo(5) charlie(4) delta(1) echo(3)
    ASSERT_TRUE(waitUntil(
        [&] { return table->model()->index(0, QueryColumn::Product).data().toString() == "alpha"; }));
    select({3, 0, 2});  // delta, alpha, charlie

    // The answer is queued before the command, because the box is shown while the command runs.
    dialogs.answerChoice(Dialogs::OK);
    choose(Vantrove::DELETE_ROW);

    ASSERT_EQ(dialogs.calls().size(), 1);
    const ScriptedDialogs::Call& ask = dialogs.calls().front();
    EXPECT_EQ(ask.title, QStringLiteral("Delete Row"));
    EXPECT_EQ(ask.icon, Dialogs::Icon::Question);
    EXPECT_EQ(ask.parent, frame);
    // Top to bottom as the sorted table showed them.
    EXPECT_EQ(ask.message, QStringLiteral("Delete the following rows:\n2. alpha\n4. charlie\n1. delta\n"));

    EXPECT_EQ(rows(), QStringList({"3 echo", "5 bravo"}));
    const std::vector<int> indexes = sorter->getIndexes();
    // {0, 1} is the identity order for the two rows left.
    EXPECT_EQ(indexes, (std::vector<int>{0, 1})) << "the view is back in model order";
    ASSERT_TRUE(waitUntil([&] { return table->model()->rowCount() == 2; }));
    // echo comes first because that is model order; sorted by name, bravo would come first.
    EXPECT_EQ(table->model()->index(0, QueryColumn::Product).data().toString(), "echo");
    EXPECT_TRUE(table->selectionModel()->selectedIndexes().isEmpty()) << "no row the user left is selected";
    EXPECT_TRUE(vantrove->getAction(Vantrove::DELETE_ROW)->isEnabled());

    choose(Vantrove::ADD_ROW);
    // The added row becomes model row 2 and is numbered 6, following 5, not the row count of 3.
    EXPECT_EQ(qModel()->getValueAt(2, QueryColumn::Number), QVariant(6)) << "numbers are never reused";
}

// Every other row of a long list: the model loses the rows in one step and then announces
// each, highest first, and the view is told once, by a reset that clears the selection.
TEST_F(DeleteRow, ScatteredRowsGoInOneStepAndTheViewIsToldOnce) {
    QStringList names;
    std::vector<int> everyOther;
    // 400 rows, p/0 to p/399, numbered 1 to 400; the 200 even view rows are selected.
    for (int r = 0; r < 400; ++r) {
        names << QString("p/%1").arg(r);
        if (r % 2 == 0) everyOther.push_back(r);
    }
    load(names);
    select(everyOther);
    // (row announced, rows the model holds then) for each removal.
    struct Removals : TableModelListener {
        // For each DELETE event, records the row announced and the rows the model holds at that
        // moment. Since every entry reads 200, all rows were gone before the first announcement.
        MyTableModel* model = nullptr;
        std::vector<std::pair<int, int>> seen;
        void tableChanged(const TableModelEvent& e) override {
            if (e.getType() == TableModelEvent::DELETE)
                seen.emplace_back(e.getFirstRow(), model->getRowCount());
        }
    } removals;
    removals.model = qModel();
    qModel()->addTableModelListener(&removals);
    QSignalSpy removalsTold(table->model(), &QAbstractItemModel::rowsAboutToBeRemoved);
    QSignalSpy resetsTold(table->model(), &QAbstractItemModel::modelAboutToBeReset);

    dialogs.answerChoice(Dialogs::OK);
    choose(Vantrove::DELETE_ROW);
    // Detached right after the command, so the sort and reads below add nothing to seen.
    qModel()->removeTableModelListener(&removals);

    std::vector<std::pair<int, int>> expected;
    // Expected is (398, 200), (396, 200) … (0, 200), highest row first.
    for (auto r = everyOther.rbegin(); r != everyOther.rend(); ++r) expected.emplace_back(*r, 200);
    EXPECT_EQ(removals.seen, expected);
    // Told before the command returns, in one step.
    EXPECT_EQ(table->model()->rowCount(), 200);
    EXPECT_EQ(removalsTold.count(), 0);
    EXPECT_EQ(resetsTold.count(), 1);
    EXPECT_TRUE(table->selectionModel()->selectedIndexes().isEmpty());
    QStringList left;
    // The odd rows are left, each keeping its number, from "2 p/1" to "400 p/399".
    for (int r = 1; r < 400; r += 2) left << QString("%1 p/%2").arg(r + 1).arg(r);
    EXPECT_EQ(rows(), left);
    for (int r = 0; r < 200; ++r)
        ASSERT_EQ(table->model()->index(r, QueryColumn::Product).data().toString(),
                  QString("p/%1").arg(2 * r + 1));

    // And the table sorts again.
    sorter->sortByColumn(QueryColumn::Number, false);
    // With false, the highest number comes first: p/399 (400) lands at view row 0 and p/1 (2) at
    // row 199.
    ASSERT_TRUE(waitUntil(
        [&] { return table->model()->index(0, QueryColumn::Product).data().toString() == "p/399"; }));
    EXPECT_EQ(table->model()->index(199, QueryColumn::Product).data().toString(), "p/1");
}

// An edit under way in a row the command removes ends with the row: what was typed reaches no
// other row, in a sorted table too.
TEST_F(DeleteRow, AnEditInARemovedRowReachesNoOtherRow) {
    for (const bool sorted : {false, true}) {
        SCOPED_TRACE(sorted ? "sorted" : "in model order");
        // Each round clears the rows and the counter so that both rounds number the same five
        // names 1 to 5.
        qModel()->setRowCount(0);
        qModel()->resetRowNumber();
        load({"delta", "alpha", "echo", "charlie", "bravo"});
        if (sorted) {
            sorter->sortByColumn(QueryColumn::Product, true);  // alpha bravo charlie delta echo
            ASSERT_TRUE(waitUntil(
                [&] { return table->model()->index(0, QueryColumn::Product).data().toString() == "alpha"; }));
        }
        // Unsorted, view rows 0 and 2 are delta (1) and echo (3). Sorted, they are alpha (2) and
        // charlie (4). The rows left match the two expected lists.
        select({0, 2});
        // The editor opens on a row the command removes, and its text is never committed before
        // the command.
        table->edit(table->model()->index(0, QueryColumn::Product));
        auto* editor = table->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        editor->setText("typed");

        dialogs.answerChoice(Dialogs::OK);
        choose(Vantrove::DELETE_ROW);
        ASSERT_TRUE(waitUntil([&] { return table->model()->rowCount() == 3; }));
        // Any editor still visible is committed with Return; the expected rows show that "typed"
        // landed nowhere.
        for (QLineEdit* open : table->viewport()->findChildren<QLineEdit*>())
            if (open->isVisible()) QTest::keyClick(open, Qt::Key_Return);
        QCoreApplication::processEvents();

        EXPECT_EQ(rows(), sorted ? QStringList({"1 delta", "3 echo", "5 bravo"})
                                 : QStringList({"2 alpha", "4 charlie", "5 bravo"}));
    }
}

TEST_F(DeleteRow, OneRowListsItsNumberAndName) {
    // The third row, a/three, is numbered 3 and is listed alone, with the singular "row".
    load({"a/one", "a/two", "a/three"});
    tabs()->setCurrentIndex(2);
    select({2});
    dialogs.answerChoice(Dialogs::OK);
    choose(Vantrove::DELETE_ROW);
    EXPECT_EQ(confirmation(), QStringLiteral("Delete the following row:\n3. a/three\n"));
    // The command brings tab 0 to the front after it was set to 2.
    EXPECT_EQ(tabs()->currentIndex(), 0);
    EXPECT_EQ(rows(), QStringList({"1 a/one", "2 a/two"}));
}

TEST_F(DeleteRow, UnfilledRowIsListedAsNull) {
    // Without a load, the added row has no product and is listed as "null"; only the message is
    // checked.
    choose(Vantrove::ADD_ROW);
    select({0});
    dialogs.answerChoice(Dialogs::CANCEL);
    choose(Vantrove::DELETE_ROW);
    EXPECT_EQ(confirmation(), QStringLiteral("Delete the following row:\n1. null\n"));
}

TEST_F(DeleteRow, CancelOrClosingRemovesNothing) {
    // Cancel and closing the box are both checked to leave the rows, the commands and the front
    // tab as they were.
    for (int answer : {Dialogs::CANCEL, Dialogs::CLOSED}) {
        SCOPED_TRACE(answer);
        qModel()->setRowCount(0);
        load({"x", "y"});
        // Taken after the load, so the set compared is the one the loaded rows switched on.
        const QSet<QString> before = enabledCommands();
        tabs()->setCurrentIndex(2);
        select({0, 1});
        dialogs.answerChoice(answer);
        choose(Vantrove::DELETE_ROW);
        EXPECT_EQ(qModel()->getRowCount(), 2);
        EXPECT_EQ(describe(enabledCommands()), describe(before));
        EXPECT_EQ(tabs()->currentIndex(), 0) << "the Query List stays in front";
    }
}

TEST_F(DeleteRow, NothingSelectedOnlyShowsTheSelectionError) {
    load({"x"});
    tabs()->setCurrentIndex(2);
    table->clearSelection();
    // With nothing selected, only the error box appears and tab 2 stays in front, unlike the cases
    // that reach the confirmation.
    choose(Vantrove::DELETE_ROW);
    ASSERT_EQ(dialogs.calls().size(), 1);
    const ScriptedDialogs::Call& box = dialogs.calls().front();
    EXPECT_EQ(box.kind, ScriptedDialogs::Kind::Message);
    EXPECT_EQ(box.title, QStringLiteral("Selection Error"));
    EXPECT_EQ(box.message, QStringLiteral("No row has been selected for deleting."));
    EXPECT_EQ(box.icon, Dialogs::Icon::Error);
    EXPECT_EQ(tabs()->currentIndex(), 2);
    EXPECT_EQ(qModel()->getRowCount(), 1);
}
}  // namespace
