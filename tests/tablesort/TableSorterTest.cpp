/*
 * Checks TableSorter, which keeps a list of model rows in view order over a wrapped table model,
 * along with TableMap, which passes calls and events through, and TextRanks, which ranks texts by
 * code unit. Tests fill a TypedModel, sort through sortByColumn or a subclass that sets the sort
 * columns directly, and compare getIndexes() with lists worked out by hand or by std::stable_sort
 * under referenceOrder, a comparison written apart from the sorter. TypedModel's read counters
 * show how a sort reads its data. RecordingListener shows which events reach listeners after a
 * sort or a model change.
 */
#include "tablesort/TableSorter.h"
#include "tablesort/TextRanks.h"
#include "tests/tablesort/TestModels.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <numeric>
#include <random>

namespace {

// Model order of n rows, 0 to n-1: what getIndexes() must equal when the view shows the model
// unsorted.
std::vector<int> identity(int n) {
    std::vector<int> v(static_cast<size_t>(n));
    std::iota(v.begin(), v.end(), 0);
    return v;
}

// Column 0 of every view row, read through the sorter.
QStringList viewColumn(const TableSorter& sorter, int column) {
    QStringList out;
    // Reads by view row, so the list holds the column's cells in the order the sorter shows them.
    for (int r = 0; r < sorter.getRowCount(); ++r) out << sorter.getValueAt(r, column).toString();
    return out;
}

}  // namespace

TEST(TableMap, PassesQuestionsWritesAndEventsThroughUnaltered) {
    // A map with no model reports no rows and no columns.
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

    // A write through the map lands in model row 1, column 0.
    map.setValueAt(7, 1, 0);
    EXPECT_EQ(model.getValueAt(1, 0), QVariant(7));
    model.addRow({1, true});
    const auto events = heard.take();
    ASSERT_EQ(events.size(), 2u);  // the write is told once, by the model itself
    EXPECT_EQ(events[0].getSource(), &model);
    EXPECT_EQ(events[0].getFirstRow(), 1);
    EXPECT_EQ(events[0].getColumn(), 0);
    // The model was built with two rows, so the added row is row 2.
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
    TypedModel model{
        {"Key", "Name", "Flag"},
        {QMetaType::fromType<int>(), QMetaType::fromType<QString>(), QMetaType::fromType<bool>()}};
    TableSorter sorter{&model};
    RecordingListener heard;

    // The listener is added before any row, so add() calls are heard too; tests empty it with
    // take() where only later events count.
    void SetUp() override { sorter.addTableModelListener(&heard); }
    // The flag defaults to an empty QVariant, a cell with no value.
    void add(const QVariant& key, const QVariant& name, const QVariant& flag = QVariant()) {
        model.addRow({key, name, flag});
    }
};

TEST_F(SorterTest, StableInBothDirections) {
    // Keys 2, 1, 2, 1, 3 with names a to e: ascending gives b, d for key 1, a, c for key 2, then
    // e.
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
    // A second descending sort starts from the descending order and, being stable, leaves it as it
    // is.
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
    // Descending by Key gives keys 4, 3, 2, 1, 0; the stable sort by Name then puts the x rows,
    // keys 3, 2, 0, before the y rows, keys 4, 1.
    sorter.sortByColumn(1);
    EXPECT_EQ(viewColumn(sorter, 0), QStringList({"3", "2", "0", "4", "1"}));
}

// One column of a given class, its cells in model order, and the model rows in
// ascending order. Descending is checked as the exact reverse: no case has ties.
struct ClassCase {
    const char* name;
    QMetaType type;
    QList<QVariant> cells;
    // Model rows in ascending order; where a case has an empty cell, it comes first.
    std::vector<int> ascending;
};

TEST(SorterClasses, EachClassOrdersByItsOwnRule) {
    const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1000000000000LL);
    // Text orders by code unit, the empty value before the empty string: "", then 10 before 9, Zet
    // before Zeta, and alpha last because upper case sorts before lower. Mixed numbers compare by
    // value: 1 < 1.5 < 2.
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
        {"number values of mixed kinds", QMetaType::fromType<int>(), {1.5, 1, 2LL, QVariant()}, {3, 1, 0, 2}},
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
    // Each case has its own one-column model and sorter, so model rows are the positions in cells.
    for (const ClassCase& c : cases) {
        SCOPED_TRACE(c.name);
        TypedModel model({"C"}, {c.type});
        for (const QVariant& v : c.cells) model.addRow({v});
        TableSorter sorter(&model);
        sorter.sortByColumn(0, true);
        EXPECT_EQ(sorter.getIndexes(), c.ascending);
        sorter.sortByColumn(0, false);
        // Without ties, descending is the exact reverse, so an empty cell moves from first to
        // last.
        EXPECT_EQ(sorter.getIndexes(), std::vector<int>(c.ascending.rbegin(), c.ascending.rend()));
    }
}

TEST_F(SorterTest, AViewAlreadyInOrderIsFoundSortedInLinearTime) {
    // Keys i / 3 give 0, 0, 0, 1, 1, 1 and so on, already ascending with ties, so the sort takes
    // only n - 1 = 1023 comparisons.
    for (int i = 0; i < 1024; ++i) add(i / 3, QString());
    sorter.sortByColumn(0);
    EXPECT_EQ(sorter.getLastSortComparisons(), 1023u);
    EXPECT_EQ(sorter.getIndexes(), identity(1024));

    // Sorting the sorted view again costs the same and changes nothing.
    sorter.sortByColumn(0, false);
    // The first descending sort reorders the groups and is not measured; the second starts from a
    // view already in that order.
    const std::vector<int> descending = sorter.getIndexes();
    sorter.sortByColumn(0, false);
    EXPECT_EQ(sorter.getLastSortComparisons(), 1023u);
    EXPECT_EQ(sorter.getIndexes(), descending);
}

// A sort reads its column once, as a whole, and never a cell by cell.
TEST_F(SorterTest, ASortReadsItsColumnOnce) {
    std::mt19937 random(7);
    // Keys from 0 to 99 and names of 50 kinds give many ties; column 2 is left empty in every row.
    for (int i = 0; i < 1000; ++i)
        add(static_cast<int>(random() % 100), QStringLiteral("n%1").arg(random() % 50));
    for (const int column : {0, 1, 2}) {
        SCOPED_TRACE(column);
        // Counters reset before each sort, so each column is counted alone.
        model.classQueries = 0;
        model.cellReads = 0;
        model.columnReads = 0;
        // Column 1 sorts descending, the others ascending.
        sorter.sortByColumn(column, column != 1);
        EXPECT_EQ(model.cellReads.load(), 0);
        EXPECT_EQ(model.columnReads.load(), 1);
        EXPECT_EQ(model.classQueries.load(), 1);
    }
}

TEST_F(SorterTest, EveryModelChangeReturnsToModelOrderAndIsRelayedUnaltered) {
    struct Change {
        const char* name;
        std::function<void(TypedModel&, TableSorter&)> apply;
        int rowsAfter;
    };
    const std::vector<Change> changes{
        {"cell written in the model", [](TypedModel& m, TableSorter&) { m.setValueAt(9, 0, 0); }, 4},
        {"cell written through the sorter", [](TypedModel&, TableSorter& s) { s.setValueAt(9, 0, 0); }, 4},
        {"row added",
         [](TypedModel& m, TableSorter&) {
             m.addRow({0, "n"});
         },
         5},
        {"row removed", [](TypedModel& m, TableSorter&) { m.removeRow(1); }, 3},
        {"row count raised", [](TypedModel& m, TableSorter&) { m.setRowCount(6); }, 6},
        {"row count cut", [](TypedModel& m, TableSorter&) { m.setRowCount(2); }, 2},
        {"row count zero", [](TypedModel& m, TableSorter&) { m.setRowCount(0); }, 0},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        // Each change starts from keys 1, 4, 2, 3 with names d, a, c, b; sorted by Name, the view
        // is rows 1, 3, 2, 0.
        model.setRowCount(0);
        add(1, "d");
        add(4, "a");
        add(2, "c");
        add(3, "b");
        sorter.sortByColumn(1);
        ASSERT_EQ(sorter.getIndexes(), std::vector<int>({1, 3, 2, 0}));
        // Drops the insertion and sort events, so only the change's own event is checked.
        heard.take();

        c.apply(model, sorter);
        // A write keeps 4 rows, an addition gives 5, a removal 3, and setRowCount gives its
        // argument.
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
    // View row 2 is model row 0 (key 3), so the edit lands there; the write then returns the
    // sorter to model order, which is why the view reads edited, a, b.
    sorter.setValueAt("edited", 2, 1);
    EXPECT_EQ(model.getValueAt(0, 1).toString(), "edited");
    EXPECT_EQ(viewColumn(sorter, 1), QStringList({"edited", "a", "b"}));
}

TEST_F(SorterTest, SortAnnouncesAnEveryRowUpdateWhateverTheRowCount) {
    for (int rows : {0, 1, 3}) {
        SCOPED_TRACE(rows);
        // setRowCount gives rows of empty cells, so every sort meets only ties and keeps model
        // order.
        model.setRowCount(rows);
        heard.take();
        sorter.sortByColumn(2, rows != 1);
        const auto events = heard.take();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].getSource(), &sorter);
        EXPECT_EQ(events[0].getFirstRow(), 0);
        // The last row is INT_MAX whatever the count, even for no rows.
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
    // Rows outside 0 to count - 1, on either side, map to -1.
    EXPECT_EQ(sorter.modelRow(-1), -1);
    EXPECT_FALSE(sorter.getValueAt(1, 0).isValid());
    heard.take();
    sorter.setValueAt(5, 1, 0);  // dropped
    // A dropped write sends no event.
    EXPECT_TRUE(heard.take().empty());
}

namespace {

// The order of two cells of a column, stated apart from the sorter.
int referenceOrder(QMetaType type, const QVariant& a, const QVariant& b) {
    // An empty cell orders before any value, and two empty cells are equal.
    if (!a.isValid() || !b.isValid()) return int(a.isValid()) - int(b.isValid());
    int r;
    // Every number class compares as double, so int, long long and double values mix in one
    // column.
    if (isNumberClass(type)) {
        const double x = a.toDouble();
        const double y = b.toDouble();
        r = (x > y) - (x < y);
    } else if (type == QMetaType::fromType<QDateTime>()) {
        const qint64 x = a.toDateTime().toMSecsSinceEpoch();
        const qint64 y = b.toDateTime().toMSecsSinceEpoch();
        r = (x > y) - (x < y);
    } else if (type == QMetaType::fromType<bool>()) {
        r = int(a.toBool()) - int(b.toBool());
    } else {
        // Any other class, QByteArray among them, compares by its text case-sensitively, in code
        // unit order.
        r = QString::compare(a.toString(), b.toString(), Qt::CaseSensitive);
    }
    // Reduced to -1, 0 or 1, so it can be set exactly against compareRowsByColumn.
    return (r > 0) - (r < 0);
}

// Cells with many ties and empty cells; texts that share long beginnings, end on either side
// of the part a sort packs, and hold code units at the ends of the range.
QVariant randomCell(QMetaType type, std::mt19937& random) {
    // One cell in ten is empty.
    if (random() % 10 == 0) return {};
    const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1000000000000LL);
    switch (type.id()) {
        case QMetaType::Int:
            // Number values of mixed kinds in one number column.
            switch (random() % 3) {
                case 0:
                    // Values from -10 to 9 in each kind, and halves from -10 to 9.5, so equal
                    // values of different kinds meet.
                    return static_cast<int>(random() % 20) - 10;
                case 1:
                    return static_cast<qlonglong>(random() % 20) - 10;
                default:
                    return (static_cast<double>(random() % 40) - 20) / 2;
            }
        case QMetaType::Double:
            // Values from 0 to 999 divided by 7, less 70, run from -70 to about 72.7.
            return static_cast<double>(random() % 1000) / 7 - 70;
        case QMetaType::Bool:
            return random() % 2 == 0;
        case QMetaType::QDateTime:
            // Within 25 ms before or 24 ms after t0, so many dates tie.
            return t0.addMSecs(static_cast<qint64>(random() % 50) - 25);
        case QMetaType::QByteArray:
            // Numbers 0 to 29 as text, so 10 sorts before 9.
            return QByteArray::number(random() % 30);
        default: {
            static const QString beginnings[] = {"", "/archive/volume_", "/archive/volume_1"};
            // Besides letters and digits, the units include 0 and 0xFFFF, the lowest and highest
            // values a QChar holds.
            static const QChar units[] = {QChar('a'), QChar('b'),    QChar('Z'),    QChar('0'), QChar('9'),
                                          QChar(0),   QChar(0xFFFF), QChar(0xD800), QChar(0xE9)};
            QString s = beginnings[random() % 3];
            // Lengths of 0 to 12, so some texts are only their beginning, and some are empty.
            const int length = static_cast<int>(random() % 13);
            for (int i = 0; i < length; ++i) s += units[random() % std::size(units)];
            return s;
        }
    }
}

// A sorter on several columns at once, as a derived view may use it.
class MultiColumnSorter : public TableSorter {
public:
    using TableSorter::TableSorter;
    // Sets the sort columns and direction TableSorter holds and calls its sort directly, which
    // allows more than one column.
    void sortOn(std::vector<int> columns, bool asc) {
        sortingColumns = std::move(columns);
        ascending = asc;
        sort(nullptr);
    }
};

}  // namespace

// The sort on keys read once gives exactly the stable order the rules define, whatever the
// class, the direction and the order the view had before.
TEST(SorterKeys, AgreeWithTheRulesForEveryClass) {
    // Column A takes each class in turn; column B is always text, used as the second key.
    const QMetaType types[] = {QMetaType::fromType<QString>(),   QMetaType::fromType<int>(),
                               QMetaType::fromType<double>(),    QMetaType::fromType<bool>(),
                               QMetaType::fromType<QDateTime>(), QMetaType::fromType<QByteArray>()};
    std::mt19937 random(11);
    for (const QMetaType type : types) {
        SCOPED_TRACE(type.name());
        TypedModel model({"A", "B"}, {type, QMetaType::fromType<QString>()});
        for (int i = 0; i < 700; ++i)
            model.addRow({randomCell(type, random), randomCell(QMetaType::fromType<QString>(), random)});
        MultiColumnSorter sorter(&model);
        const struct {
            std::vector<int> columns;
            bool ascending;
        } sorts[] = {{{0}, true}, {{0}, false}, {{1}, true}, {{0}, true}, {{0, 1}, false}, {{1, 0}, true}};
        for (const auto& s : sorts) {
            // The expected order is the current view order run through std::stable_sort, so ties
            // keep the order the view had.
            std::vector<int> expected = sorter.getIndexes();
            std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
                for (const int c : s.columns) {
                    const int r = referenceOrder(model.getColumnClass(c), model.getValueAt(a, c),
                                                 model.getValueAt(b, c));
                    // Descending tests r > 0 instead of reversing, so ties stay in their earlier
                    // order, as in the sorter.
                    if (r != 0) return s.ascending ? r < 0 : r > 0;
                }
                return false;
            });
            sorter.sortOn(s.columns, s.ascending);
            ASSERT_EQ(sorter.getIndexes(), expected);
        }
        for (int i = 0; i < 2000; ++i) {
            const int a = static_cast<int>(random() % 700);
            const int b = static_cast<int>(random() % 700);
            // The sample pairs are model rows, and the result must be exactly the sign
            // referenceOrder gives for column 0.
            ASSERT_EQ(sorter.compareRowsByColumn(a, b, 0),
                      referenceOrder(type, model.getValueAt(a, 0), model.getValueAt(b, 0)));
        }
    }
}

// Where a number column holds values that are not numbers, the order is no strict order at
// all: the sort on keys still makes exactly the merge that compares row by row.
TEST(SorterKeys, MatchTheRowByRowMergeWhereTheOrderIsNotStrict) {
    std::mt19937 random(5);
    TypedModel model({"N"}, {QMetaType::fromType<int>()});
    for (int i = 0; i < 500; ++i)
        model.addRow({random() % 4 == 0 ? QVariant(QStringLiteral("x"))
                                        : randomCell(QMetaType::fromType<int>(), random)});
    TableSorter sorter(&model);
    for (const bool ascending : {true, false, true}) {
        // The opposite direction first gives a starting order that the next sort has to change.
        sorter.sortByColumn(0, !ascending);
        std::vector<int> from = sorter.getIndexes();
        std::vector<int> to = from;
        sorter.sortByColumn(0, ascending);
        // The row-by-row merge, from the same starting order and with the same direction.
        sorter.shuttlesort(from, to, 0, static_cast<int>(to.size()));
        EXPECT_EQ(sorter.getIndexes(), to);
    }
}

// Ranks order texts by code unit exactly: equal texts share a rank, and the beginnings of
// texts, units beyond the packed ones and units at the ends of the range all count; texts given
// in order, either way, are ranked alike.
TEST(TextRanks, OrderTextsByCodeUnit) {
    std::mt19937 random(3);
    // Duplicates, a text and the same text ending in a 0 unit, texts that share eight a's, and
    // runs of 0xFFFF of two lengths test equal ranks, prefixes and the top code unit.
    std::vector<QString> texts{"",
                               "",
                               "a",
                               QString("a") + QChar(0),
                               "aaaaaaaa",
                               "aaaaaaaab",
                               "aaaaaaaaa",
                               "Zeta",
                               "alpha",
                               "10",
                               "9",
                               QString(20, QChar(0xFFFF)),
                               QString(19, QChar(0xFFFF))};
    for (int i = 0; i < 3000; ++i)
        texts.push_back(randomCell(QMetaType::fromType<QString>(), random).toString());
    const auto byCodeUnit = [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseSensitive) < 0;
    };
    std::vector<QString> ascending = texts;
    std::stable_sort(ascending.begin(), ascending.end(), byCodeUnit);
    const std::vector<QString> descending(ascending.rbegin(), ascending.rend());
    // Each list is ranked as given: unsorted, ascending and descending.
    for (const std::vector<QString>* order :
         {&std::as_const(texts), &std::as_const(ascending), &descending}) {
        TextRanks ranker(order->size());
        // Each text is added with its position, which the callback gets back with its rank.
        for (size_t i = 0; i < order->size(); ++i) ranker.add((*order)[i], static_cast<std::int32_t>(i));
        std::vector<std::uint32_t> ranks(order->size(), UINT32_MAX);
        ranker.rank([&](std::int32_t i, std::uint32_t r) { ranks[static_cast<size_t>(i)] = r; });
        for (int i = 0; i < 20000; ++i) {
            const size_t a = random() % order->size();
            const size_t b = random() % order->size();
            const int expected = QString::compare((*order)[a], (*order)[b], Qt::CaseSensitive);
            // Only the order of ranks matters: equal texts need equal ranks, and unequal texts
            // ranks in their compare order.
            const int got = (ranks[a] > ranks[b]) - (ranks[a] < ranks[b]);
            ASSERT_EQ(got, (expected > 0) - (expected < 0))
                << (*order)[a].toStdString() << " / " << (*order)[b].toStdString();
        }
    }
}
