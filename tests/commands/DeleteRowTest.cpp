#include "model/Columns.h"
#include "tablesort/TableSorter.h"
#include "tests/commands/CommandsFixture.h"
#include "tests/support/TestMain.h"
#include "toolkit/QtTableAdapter.h"

#include <QItemSelectionModel>
#include <QTableView>

#include <numeric>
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
        sorter = dynamic_cast<TableSorter*>(adapter->tableModel());
        ASSERT_NE(sorter, nullptr);
    }

    // Rows 1 to names.size(), as a load gives them, then the commands a load switches on.
    void load(const QStringList& names) {
        for (const QString& n : names) qModel()->addQueryRow("QEB.Ostrel.Product", n, "RAW");
        vantrove->enableActions(
            {Vantrove::NEW, Vantrove::SAVE, Vantrove::START_DOWNLOAD, Vantrove::DELETE_ROW}, true);
        ASSERT_TRUE(waitUntil([&] { return table->model()->rowCount() == names.size(); }));
    }

    void select(const std::vector<int>& viewRows) {
        // The view hears of new rows on the GUI thread, after the model has them.
        ASSERT_TRUE(waitUntil([&] { return table->model()->rowCount() == qModel()->getRowCount(); }));
        table->clearSelection();
        for (int r : viewRows)
            table->selectionModel()->select(table->model()->index(r, QueryColumn::ProductServer),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // "#" and product name of every model row, in model order.
    QStringList rows() const {
        QStringList out;
        for (int r = 0; r < qModel()->getRowCount(); ++r)
            out << qModel()->getValueAt(r, QueryColumn::Number).toString() + " " +
                       qModel()->getValueAt(r, QueryColumn::Product).toString();
        return out;
    }

    QString confirmation() const {
        for (const ScriptedDialogs::Call& c : dialogs.calls())
            if (c.kind == ScriptedDialogs::Kind::Confirm) return c.message;
        return {};
    }

    QTableView* table = nullptr;
    TableSorter* sorter = nullptr;
};

TEST_F(DeleteRow, OnASortedTableRemovesExactlyTheSelectedRows) {
    load({"delta", "alpha", "echo", "charlie", "bravo"});
    sorter->sortByColumn(QueryColumn::Product,
                         true);  // alpha(2) bravo(5) charlie(4) delta(1) echo(3)
    ASSERT_TRUE(waitUntil(
        [&] { return table->model()->index(0, QueryColumn::Product).data().toString() == "alpha"; }));
    select({3, 0, 2});  // delta, alpha, charlie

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
    EXPECT_EQ(indexes, (std::vector<int>{0, 1})) << "the view is back in model order";
    ASSERT_TRUE(waitUntil([&] { return table->model()->rowCount() == 2; }));
    EXPECT_EQ(table->model()->index(0, QueryColumn::Product).data().toString(), "echo");
    EXPECT_TRUE(vantrove->getAction(Vantrove::DELETE_ROW)->isEnabled());

    choose(Vantrove::ADD_ROW);
    EXPECT_EQ(qModel()->getValueAt(2, QueryColumn::Number), QVariant(6)) << "numbers are never reused";
}

TEST_F(DeleteRow, OneRowListsItsNumberAndName) {
    load({"a/one", "a/two", "a/three"});
    tabs()->setCurrentIndex(2);
    select({2});
    dialogs.answerChoice(Dialogs::OK);
    choose(Vantrove::DELETE_ROW);
    EXPECT_EQ(confirmation(), QStringLiteral("Delete the following row:\n3. a/three\n"));
    EXPECT_EQ(tabs()->currentIndex(), 0);
    EXPECT_EQ(rows(), QStringList({"1 a/one", "2 a/two"}));
}

TEST_F(DeleteRow, UnfilledRowIsListedAsNull) {
    choose(Vantrove::ADD_ROW);
    select({0});
    dialogs.answerChoice(Dialogs::CANCEL);
    choose(Vantrove::DELETE_ROW);
    EXPECT_EQ(confirmation(), QStringLiteral("Delete the following row:\n1. null\n"));
}

TEST_F(DeleteRow, CancelOrClosingRemovesNothing) {
    for (int answer : {Dialogs::CANCEL, Dialogs::CLOSED}) {
        SCOPED_TRACE(answer);
        qModel()->setRowCount(0);
        load({"x", "y"});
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
