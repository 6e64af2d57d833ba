#include "TableSorter.h"
#include "TestModels.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <numeric>

namespace {

std::vector<int> identity(int n) {
    std::vector<int> v(static_cast<size_t>(n));
    std::iota(v.begin(), v.end(), 0);
    return v;
}

// Column 0 of every view row, read through the sorter.
QStringList viewColumn(const TableSorter& sorter, int column) {
    QStringList out;
    for (int r = 0; r < sorter.getRowCount(); ++r)
        out << sorter.getValueAt(r, column).toString();
    return out;
}

}  // namespace

TEST(TableMap, PassesQuestionsWritesAndEventsThroughUnaltered) {
    TableMap empty;
    EXPECT_EQ(empty.getRowCount(), 0);
    EXPECT_EQ(empty.getColumnCount(), 0);

    TypedModel model({"N", "Flag"}, {QMetaType::fromType<int>(), QMetaType::fromType<bool>()}, 2);
    TypedModel other({"N"}, {QMetaType::fromType<int>()});
    TableMap map;
    map.setModel(&model);
    RecordingListener heard;
    map.addTableModelListener(&heard);
    EXPECT_EQ(map.getColumnName(1), "Flag");
    EXPECT_EQ(map.getColumnClass(1), QMetaType::fromType<bool>());

    map.setValueAt(7, 1, 0);
    EXPECT_EQ(model.getValueAt(1, 0), QVariant(7));
    model.addRow({1, true});
    const auto events = heard.take();
    ASSERT_EQ(events.size(), 2u);  // the write is told once, by the model itself
    EXPECT_EQ(events[0].getSource(), &model);
    EXPECT_EQ(events[0].getFirstRow(), 1);
    EXPECT_EQ(events[0].getColumn(), 0);
    EXPECT_EQ(events[1].getType(), TableModelEvent::INSERT);
    EXPECT_EQ(events[1].getFirstRow(), 2);

    // A model wrapped before no longer reaches the listeners.
    map.setModel(&other);
    model.addRow({2});
    EXPECT_TRUE(heard.take().empty());
}

class SorterTest : public ::testing::Test {
protected:
    // Key (int), name (text), flag (yes/no).
    TypedModel model{{"Key", "Name", "Flag"},
                     {QMetaType::fromType<int>(), QMetaType::fromType<QString>(),
                      QMetaType::fromType<bool>()}};
    TableSorter sorter{&model};
    RecordingListener heard;

    void SetUp() override { sorter.addTableModelListener(&heard); }
    void add(const QVariant& key, const QVariant& name, const QVariant& flag = QVariant()) {
        model.addRow({key, name, flag});
    }
};

TEST_F(SorterTest, StableInBothDirections) {
    add(2, "a");
    add(1, "b");
    add(2, "c");
    add(1, "d");
    add(3, "e");
    sorter.sortByColumn(0);
    EXPECT_EQ(viewColumn(sorter, 1), QStringList({"b", "d", "a", "c", "e"}));
    sorter.sortByColumn(0, false);
    // Ties keep their order, so this is not the reverse of the ascending order.
    EXPECT_EQ(viewColumn(sorter, 1), QStringList({"e", "a", "c", "b", "d"}));
    sorter.sortByColumn(0, false);
    EXPECT_EQ(viewColumn(sorter, 1), QStringList({"e", "a", "c", "b", "d"}));
}

TEST_F(SorterTest, SortOnSecondColumnKeepsFirstColumnOrderAmongTies) {
    add(3, "x");
    add(1, "y");
    add(2, "x");
    add(4, "y");
    add(0, "x");
    sorter.sortByColumn(0, false);
    sorter.sortByColumn(1);
    EXPECT_EQ(viewColumn(sorter, 0), QStringList({"3", "2", "0", "4", "1"}));
}

// One column of a given class, its cells in model order, and the model rows in
// ascending order. Descending is checked as the exact reverse: no case has ties.
struct ClassCase {
    const char* name;
    QMetaType type;
    QList<QVariant> cells;
    std::vector<int> ascending;
};

TEST(SorterClasses, EachClassOrdersByItsOwnRule) {
    const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1000000000000LL);
    const std::vector<ClassCase> cases{
        {"text by character code",
         QMetaType::fromType<QString>(),
         {"alpha", "Zeta", "9", "10", QVariant(), "", "Zet"},
         {4, 5, 3, 2, 6, 1, 0}},
        {"integer", QMetaType::fromType<int>(), {10, 9, -1, QVariant()}, {3, 2, 1, 0}},
        {"long integer beyond int",
         QMetaType::fromType<qlonglong>(),
         {5000000000LL, 3LL, QVariant(), -5000000000LL},
         {2, 3, 1, 0}},
        {"double", QMetaType::fromType<double>(), {0.5, -2.25, 1e10, 0.25}, {1, 3, 0, 2}},
        {"number values of mixed kinds",
         QMetaType::fromType<int>(),
         {1.5, 1, 2LL, QVariant()},
         {3, 1, 0, 2}},
        {"yes/no: no before yes", QMetaType::fromType<bool>(), {true, QVariant(), false}, {1, 2, 0}},
        {"date by point in time",
         QMetaType::fromType<QDateTime>(),
         {t0.addSecs(60), t0, QVariant(), t0.addMSecs(1)},
         {2, 1, 3, 0}},
        {"other class by text form",
         QMetaType::fromType<QByteArray>(),
         {QByteArray("b"), QByteArray("B"), QByteArray("a")},
         {1, 2, 0}},
    };
    for (const ClassCase& c : cases) {
        SCOPED_TRACE(c.name);
        TypedModel model({"C"}, {c.type});
        for (const QVariant& v : c.cells) model.addRow({v});
        TableSorter sorter(&model);
        sorter.sortByColumn(0, true);
        EXPECT_EQ(sorter.getIndexes(), c.ascending);
        sorter.sortByColumn(0, false);
        EXPECT_EQ(sorter.getIndexes(), std::vector<int>(c.ascending.rbegin(), c.ascending.rend()));
    }
}

TEST_F(SorterTest, OrderedRunsShortcutMakesAnOrderedViewCheap) {
    // 1024 rows already in order: 512 merges of two entries at one comparison each, and one
    // comparison for each of the 511 larger slices.
    for (int i = 0; i < 1024; ++i) add(i / 3, QString());
    model.classQueries = 0;
    sorter.sortByColumn(0);
    EXPECT_EQ(model.classQueries.load(), 1023);
    EXPECT_EQ(sorter.getIndexes(), identity(1024));

    // Sorting the sorted view again costs the same and changes nothing.
    sorter.sortByColumn(0, false);
    const std::vector<int> descending = sorter.getIndexes();
    model.classQueries = 0;
    sorter.sortByColumn(0, false);
    EXPECT_EQ(model.classQueries.load(), 1023);
    EXPECT_EQ(sorter.getIndexes(), descending);
}

TEST_F(SorterTest, EveryModelChangeReturnsToModelOrderAndIsRelayedUnaltered) {
    struct Change {
        const char* name;
        std::function<void(TypedModel&, TableSorter&)> apply;
        int rowsAfter;
    };
    const std::vector<Change> changes{
        {"cell written in the model", [](TypedModel& m, TableSorter&) { m.setValueAt(9, 0, 0); }, 4},
        {"cell written through the sorter",
         [](TypedModel&, TableSorter& s) { s.setValueAt(9, 0, 0); },
         4},
        {"row added", [](TypedModel& m, TableSorter&) { m.addRow({0, "n"}); }, 5},
        {"row removed", [](TypedModel& m, TableSorter&) { m.removeRow(1); }, 3},
        {"row count raised", [](TypedModel& m, TableSorter&) { m.setRowCount(6); }, 6},
        {"row count cut", [](TypedModel& m, TableSorter&) { m.setRowCount(2); }, 2},
        {"row count zero", [](TypedModel& m, TableSorter&) { m.setRowCount(0); }, 0},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        model.setRowCount(0);
        add(1, "d");
        add(4, "a");
        add(2, "c");
        add(3, "b");
        sorter.sortByColumn(1);
        ASSERT_EQ(sorter.getIndexes(), std::vector<int>({1, 3, 2, 0}));
        heard.take();

        c.apply(model, sorter);
        EXPECT_EQ(sorter.getIndexes(), identity(c.rowsAfter));
        const auto events = heard.take();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].getSource(), &model);
    }
}

TEST_F(SorterTest, EditThroughSortedViewReachesModelRowShown) {
    add(3, "c");
    add(1, "a");
    add(2, "b");
    sorter.sortByColumn(0);  // view rows show model rows 1, 2, 0
    sorter.setValueAt("edited", 2, 1);
    EXPECT_EQ(model.getValueAt(0, 1).toString(), "edited");
    EXPECT_EQ(viewColumn(sorter, 1), QStringList({"edited", "a", "b"}));
}

TEST_F(SorterTest, SortAnnouncesAnEveryRowUpdateWhateverTheRowCount) {
    for (int rows : {0, 1, 3}) {
        SCOPED_TRACE(rows);
        model.setRowCount(rows);
        heard.take();
        sorter.sortByColumn(2, rows != 1);
        const auto events = heard.take();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].getSource(), &sorter);
        EXPECT_EQ(events[0].getFirstRow(), 0);
        EXPECT_EQ(events[0].getLastRow(), INT_MAX);
        EXPECT_EQ(events[0].getColumn(), TableModelEvent::ALL_COLUMNS);
        EXPECT_EQ(events[0].getType(), TableModelEvent::UPDATE);
        EXPECT_EQ(sorter.getIndexes(), identity(rows));
    }
}

TEST_F(SorterTest, ViewRowBeyondIndexesHoldsNoValue) {
    add(1, "a");
    EXPECT_EQ(sorter.modelRow(0), 0);
    EXPECT_EQ(sorter.modelRow(1), -1);
    EXPECT_EQ(sorter.modelRow(-1), -1);
    EXPECT_FALSE(sorter.getValueAt(1, 0).isValid());
    heard.take();
    sorter.setValueAt(5, 1, 0);  // dropped
    EXPECT_TRUE(heard.take().empty());
}
