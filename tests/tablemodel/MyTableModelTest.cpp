/*
 * Tests MyTableModel's class-wide query row counter, its column value classes chosen from titles,
 * its editable switch and its generation-guarded writes. It also tests DefaultTableModel's storage
 * by driving every kind of cell value through add, overwrite, remove and resize, and comparing
 * each cell with a parallel vector. A last case checks that removing several rows at once matches
 * removing them one by one, both in contents and in announced events.
 */
#include "app/Vantrove.h"
#include "model/Columns.h"
#include "model/MyTableModel.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

TEST(MyTableModel, QueryRowsAreNumberedAcrossModelsAndRestartAfterReset) {
    MyTableModel q(Vantrove::qColNames, 0);
    MyTableModel r(Vantrove::rColNames, 0);
    // Trace: after the reset the first row gets 1 and the blank row gets 2. Removing row 0 leaves
    // 2 at index 0, and the next add gets 3, because numbers are never reused or renumbered.
    r.resetRowNumber();  // one counter for the whole class
    q.addQueryRow("S", "F", "T");
    q.addQueryRow(QString(), QString(), QString());
    q.removeRow(0);
    q.addQueryRow("S", "F", "T");
    ASSERT_EQ(q.getRowCount(), 2);
    EXPECT_EQ(q.getValueAt(0, QueryColumn::Number).toInt(), 2);
    EXPECT_EQ(q.getValueAt(1, QueryColumn::Number).toInt(), 3);
    // A blank row holds no value in its text cells, not empty text, and is not downloaded.
    EXPECT_FALSE(q.getValueAt(0, QueryColumn::ProductServer).isValid());
    EXPECT_EQ(q.getValueAt(0, QueryColumn::Downloaded), QVariant(false));
    // After the reset the next query row is numbered 1 again while rows 2 and 3 remain, so numbers
    // may repeat within one table.
    q.resetRowNumber();
    q.addQueryRow("S", "F", "T");
    EXPECT_EQ(q.getValueAt(2, QueryColumn::Number).toInt(), 1);
}

TEST(MyTableModel, ColumnClassesFollowTitles) {
    MyTableModel r(Vantrove::rColNames, 0);
    MyTableModel q(Vantrove::qColNames, 0);
    ASSERT_EQ(r.getColumnCount(), RunlogColumn::Count);
    for (int c = 0; c < r.getColumnCount(); ++c)
        EXPECT_EQ(r.getColumnClass(c), QMetaType(Columns::runlog[c].valueClass)) << c;
    ASSERT_EQ(q.getColumnCount(), QueryColumn::Count);
    for (int c = 0; c < q.getColumnCount(); ++c)
        EXPECT_EQ(q.getColumnClass(c), QMetaType(Columns::query[c].valueClass)) << c;
    EXPECT_EQ(r.getColumnClass(RunlogColumn::Size), QMetaType::fromType<qlonglong>());
    // Title lookup is exact, so "size" falls back to QString while "Downloaded" still maps to
    // bool. Index 7 is past this model's three columns and also reads as QString.
    MyTableModel odd({"size", "Downloaded", "Status"}, 0);
    EXPECT_EQ(odd.getColumnClass(0), QMetaType::fromType<QString>());
    EXPECT_EQ(odd.getColumnClass(1), QMetaType::fromType<bool>());
    EXPECT_EQ(odd.getColumnClass(7), QMetaType::fromType<QString>());
}

// Editability is one model-wide switch: off by default, and once on, every cell accepts edits,
// including the row number and Downloaded.
TEST(MyTableModel, EditableSwitchCoversEveryCell) {
    MyTableModel q(Vantrove::qColNames, 2);
    EXPECT_FALSE(q.isCellEditable(0, QueryColumn::Number));
    q.setEditable(true);
    EXPECT_TRUE(q.isCellEditable(0, QueryColumn::Number));
    EXPECT_TRUE(q.isCellEditable(1, QueryColumn::Downloaded));
}

// A write lands only when the caller's generation is current and the row exists. Adding rows keeps
// the generation, since existing indexes stay valid. Removing a row, or clearing with
// setRowCount(0), advances it, so "c" and "d" are dropped. A current generation with row 5 of 1 is
// refused too.
TEST(MyTableModel, WriteForAnEarlierGenerationIsDroppedOnceRowsWereRemoved) {
    MyTableModel r(Vantrove::rColNames, 3);
    const std::uint64_t gen = r.getGeneration();
    EXPECT_TRUE(r.setValueAtIfGeneration(gen, "a", 2, RunlogColumn::Status));
    r.addRunlogRow(1, "S", "P", {}, "Connecting", {}, {}, {}, {});  // adding keeps row indexes
    EXPECT_TRUE(r.setValueAtIfGeneration(gen, "b", 3, RunlogColumn::Status));
    r.removeRow(0);
    EXPECT_FALSE(r.setValueAtIfGeneration(gen, "c", 2, RunlogColumn::Status));
    // Row 2 still holds "b", written at index 3 before row 0 went, so the refused write left it
    // alone.
    EXPECT_EQ(r.getValueAt(2, RunlogColumn::Status).toString(), "b");
    const std::uint64_t afterRemove = r.getGeneration();
    r.setRowCount(0);
    r.addRunlogRow(1, "S", "P", {}, "Connecting", {}, {}, {}, {});
    EXPECT_FALSE(r.setValueAtIfGeneration(afterRemove, "d", 0, RunlogColumn::Status));
    EXPECT_EQ(r.getValueAt(0, RunlogColumn::Status).toString(), "Connecting");
    EXPECT_TRUE(r.setValueAtIfGeneration(r.getGeneration(), "e", 0, RunlogColumn::Status));
    EXPECT_FALSE(r.setValueAtIfGeneration(r.getGeneration(), "f", 5, RunlogColumn::Status));
}

// The nine arguments become the nine cells in column order; QVariant() arguments stay invalid
// rather than turning into empty text.
TEST(MyTableModel, RunlogRowHoldsItsNineCellsInColumnOrder) {
    MyTableModel r(Vantrove::rColNames, 0);
    const int before = MyTableModel::getQNumber();
    r.addRunlogRow(4, "srv", "prod", QVariant(), "Connecting", "12/15/2026 04:00:00", QVariant(), QVariant(),
                   QVariant());
    ASSERT_EQ(r.getRowCount(), 1);
    EXPECT_EQ(r.getValueAt(0, RunlogColumn::Number), QVariant(4));
    EXPECT_EQ(r.getValueAt(0, RunlogColumn::Product).toString(), "prod");
    EXPECT_EQ(r.getValueAt(0, RunlogColumn::Status).toString(), "Connecting");
    EXPECT_EQ(r.getValueAt(0, RunlogColumn::StartTime).toString(), "12/15/2026 04:00:00");
    for (int c : {RunlogColumn::File, RunlogColumn::EndTime, RunlogColumn::DlTime, RunlogColumn::Size})
        EXPECT_FALSE(r.getValueAt(0, c).isValid()) << c;
    // Only query rows draw on the shared counter.
    EXPECT_EQ(MyTableModel::getQNumber(), before);  // the run log numbers nothing
    r.setValueAt(1.25, 0, RunlogColumn::DlTime);
    // 5000000000 is larger than a 32-bit int, so Size must keep a qlonglong without narrowing it.
    r.setValueAt(qlonglong(5000000000LL), 0, RunlogColumn::Size);
    EXPECT_EQ(r.getValueAt(0, RunlogColumn::DlTime), QVariant(1.25));
    EXPECT_EQ(r.getValueAt(0, RunlogColumn::Size), QVariant(qlonglong(5000000000LL)));
}

namespace {
// Same kind, same value; for text also the same null-ness.
bool same(const QVariant& a, const QVariant& b) {
    if (a.isValid() != b.isValid()) return false;
    if (!a.isValid()) return true;
    // The kinds are compared first, so 7 and 7u never count as the same even if QVariant's own
    // equality would accept them.
    if (a.metaType() != b.metaType() || a != b) return false;
    // A null QString and an empty one compare equal, so for text null-ness is checked on its own.
    return a.metaType() != QMetaType::fromType<QString>() || a.toString().isNull() == b.toString().isNull();
}

std::string show(const QVariant& v) {
    return v.isValid() ? std::string(v.metaType().name()) + " " + v.toString().toStdString() : "no value";
}

// No value, and a value of every kind a cell may hold, some of them twice.
const std::vector<QVariant>& everyKind() {
    // Holds int and unsigned 7, a value past 32 bits, and both null and empty text, so that
    // storage by kind meets close mismatches.
    static const std::vector<QVariant> values = {QVariant(),
                                                 QVariant(7),
                                                 QVariant(-5000000000LL),
                                                 QVariant(2.5),
                                                 QVariant(true),
                                                 QVariant(false),
                                                 QVariant(QStringLiteral("text")),
                                                 QVariant(QString()),
                                                 QVariant(QStringLiteral("")),
                                                 QVariant(QDateTime::fromMSecsSinceEpoch(1000)),
                                                 QVariant(QByteArray("b")),
                                                 QVariant(7u)};
    return values;
}

// Every event a model announces, as (first row, last row, kind).
class EventLog : public TableModelListener {
public:
    void tableChanged(const TableModelEvent& e) override {
        // Keeps every announcement in order, so a test can compare the whole sequence at once.
        events.emplace_back(e.getFirstRow(), e.getLastRow(), e.getType());
    }
    std::vector<std::tuple<int, int, int>> events;
};
}  // namespace

// Cells are stored compactly by kind; every cell still reads back exactly what was written,
// whatever the kinds a column is given and whatever rows come and go.
TEST(DefaultTableModel, CellsReadBackExactlyWhateverTheirKinds) {
    // Each column gets one kind first, then, from the given row on, a value of every kind.
    for (const QVariant& first : everyKind()) {
        for (const QVariant& later : everyKind()) {
            SCOPED_TRACE(show(first) + " then " + show(later));
            DefaultTableModel model({"A", "B"}, 0);
            std::vector<QVariant> expected;
            for (int r = 0; r < 6; ++r) {
                // Rows 0–2 and 4 get first, and rows 3 and 5 get later, so the column starts in
                // one kind before others are mixed in.
                const QVariant v = r < 3 || r == 4 ? first : later;
                model.addRow({v, QVariant(r)});
                expected.push_back(v);
            }
            model.setValueAt(later, 1, 0);
            expected[1] = later;
            model.setValueAt(QVariant(), 2, 0);
            expected[2] = QVariant();
            model.removeRow(0);
            expected.erase(expected.begin());
            // Growing to 7 adds rows with no value, matched by resize filling expected with
            // invalid QVariants.
            model.setRowCount(7);
            expected.resize(7);
            // The bulk read must agree with per-cell reads, so both are checked against expected.
            const std::vector<QVariant> bulk = model.getColumnValues(0);
            ASSERT_EQ(bulk.size(), expected.size());
            for (size_t r = 0; r < expected.size(); ++r) {
                EXPECT_TRUE(same(model.getValueAt(static_cast<int>(r), 0), expected[r]))
                    << r << ": " << show(model.getValueAt(static_cast<int>(r), 0));
                EXPECT_TRUE(same(bulk[r], expected[r])) << r;
            }
            // Column B held r, so after row 0 was removed index 4 holds 5; row 6 came from
            // setRowCount and holds nothing.
            EXPECT_EQ(model.getValueAt(4, 1), QVariant(5));
            EXPECT_FALSE(model.getValueAt(6, 1).isValid());
            // Emptied, a column takes any kind afresh.
            model.setRowCount(0);
            model.addRow({later});
            EXPECT_TRUE(same(model.getValueAt(0, 0), later));
        }
    }
}

// A column of few distinct texts holds each once; many distinct texts, and texts written over
// others, still read back one by one.
TEST(DefaultTableModel, ManyDistinctTextsReadBackExactly) {
    DefaultTableModel model({"A"}, 0);
    std::vector<QString> expected;
    for (int r = 0; r < 600; ++r) {
        // Even rows give 300 distinct texts, and odd rows repeat one text.
        const QString text = r % 2 ? QStringLiteral("same") : QStringLiteral("t%1").arg(r);
        model.addRow({text});
        expected.push_back(text);
        // A null text is written over row 3 while the column is still growing.
        if (r == 100) {
            model.setValueAt(QString(), 3, 0);
            expected[3] = QString();
        }
    }
    model.setValueAt(QStringLiteral("late"), 0, 0);
    expected[0] = QStringLiteral("late");
    for (size_t r = 0; r < expected.size(); ++r) {
        const QVariant v = model.getValueAt(static_cast<int>(r), 0);
        ASSERT_EQ(v.metaType(), QMetaType::fromType<QString>()) << r;
        EXPECT_EQ(v.toString(), expected[r]) << r;
        // Checked separately, because QString equality does not tell null from empty.
        EXPECT_EQ(v.toString().isNull(), expected[r].isNull()) << r;
    }
}

// Rows removed at once leave what removing them one at a time from the highest leaves, cell for
// cell and event for event, in columns of every kind: packed, few texts, many texts.
TEST(DefaultTableModel, RowsRemovedAtOnceLeaveWhatRemovingThemOneByOneLeaves) {
    constexpr int rows = 300;
    // Unordered, twice, outside the rows; adjacent and scattered, the first and the last.
    const std::vector<int> asked = {150, 0, 7, 299, 9, 8, 42, 42, -3, 300, 1000, 298, 151};
    const std::vector<int> highestFirst = {299, 298, 151, 150, 42, 9, 8, 7, 0};
    for (const QVariant& first : everyKind()) {
        for (const QVariant& later : everyKind()) {
            SCOPED_TRACE(show(first) + " then " + show(later));
            DefaultTableModel model({"A", "B", "C"}, 0);
            std::vector<std::vector<QVariant>> expected(3);
            for (int r = 0; r < rows; ++r) {
                const std::vector<QVariant> row = {r % 3 ? first : later, QVariant(r),
                                                   QVariant(QStringLiteral("t%1").arg(r))};
                model.addRow(row);
                for (size_t c = 0; c < row.size(); ++c) expected[c].push_back(row[c]);
            }
            std::vector<std::tuple<int, int, int>> expectedEvents;
            for (int r : highestFirst) {
                // Erasing from the highest index down keeps the lower indexes still waiting to be
                // erased valid; one DELETE event per row is expected, in that order.
                for (auto& column : expected) column.erase(column.begin() + r);
                expectedEvents.emplace_back(r, r, TableModelEvent::DELETE);
            }
            EventLog log;
            model.addTableModelListener(&log);

            model.removeRows(asked);

            EXPECT_EQ(log.events, expectedEvents);
            // A fresh model starts at generation 0 and adding rows keeps it there, so nine removed
            // rows give nine.
            EXPECT_EQ(model.getGeneration(), highestFirst.size()) << "a row index taken before is stale";
            ASSERT_EQ(model.getRowCount(), static_cast<int>(expected[0].size()));
            for (int c = 0; c < 3; ++c)
                for (int r = 0; r < model.getRowCount(); ++r)
                    ASSERT_TRUE(same(model.getValueAt(r, c),
                                     expected[static_cast<size_t>(c)][static_cast<size_t>(r)]))
                        << r << ", " << c << ": " << show(model.getValueAt(r, c));
            // Nothing to remove announces nothing.
            model.removeRows({-1, static_cast<int>(expected[0].size())});
            model.removeRows({});
            EXPECT_EQ(log.events.size(), highestFirst.size());
            // Detached before log goes out of scope at the end of the iteration.
            model.removeTableModelListener(&log);
        }
    }
}
