#include "app/Vantrove.h"
#include "model/Columns.h"
#include "model/MyTableModel.h"
#include "tablesort/TableSorter.h"
#include "tests/support/TestMain.h"
#include "tests/tablesort/TestModels.h"
#include "toolkit/QtTableAdapter.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

namespace {

// Collects what QAbstractItemModelTester reports, from any thread.
class TesterReports {
public:
    TesterReports() {
        instance = this;
        previous = qInstallMessageHandler(&TesterReports::handle);
    }
    ~TesterReports() {
        qInstallMessageHandler(previous);
        instance = nullptr;
    }
    QStringList take() {
        std::lock_guard lock(mutex);
        return std::exchange(reports, {});
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& msg) {
        if (instance && context.category && QByteArray(context.category) == "qt.modeltest") {
            std::lock_guard lock(instance->mutex);
            instance->reports << msg;
            return;
        }
        if (instance && instance->previous) instance->previous(type, context, msg);
    }
    static inline TesterReports* instance = nullptr;
    QtMessageHandler previous = nullptr;
    std::mutex mutex;
    QStringList reports;
};

class AdapterTest : public ::testing::Test {
protected:
    TesterReports reports;
    MyTableModel model{Vantrove::qColNames, 0};
    TableSorter sorter{&model};
    QtTableAdapter adapter{&sorter};
    QAbstractItemModelTester tester{&adapter, QAbstractItemModelTester::FailureReportingMode::Warning};
    QTableView view;

    void SetUp() override {
        model.resetRowNumber();
        model.setEditable(true);
        view.setModel(&adapter);
        sorter.addMouseListenerToHeaderInTable(&view);
        view.resize(600, 400);
        view.show();
    }
    void expectNoReports() {
        const QStringList found = reports.take();
        EXPECT_TRUE(found.isEmpty()) << found.join('\n').toStdString();
    }
    bool published() {
        return waitUntil([&] { return adapter.rowCount() == model.getRowCount(); });
    }
    // Rows "s0", "s1", ... in the server column, told to the view.
    void fill(int rows) {
        model.setRowCount(0);
        for (int i = 0; i < rows; ++i) model.addQueryRow(QString("s%1").arg(i), "f", "RAW");
        ASSERT_TRUE(published());
    }
    // The model row holding a server now; -1 when it is gone.
    int rowOf(const QString& server) const {
        for (int r = 0; r < model.getRowCount(); ++r)
            if (model.getValueAt(r, QueryColumn::ProductServer).toString() == server) return r;
        return -1;
    }
    // The server column as the view reads it, "-" for a row that reads empty.
    QStringList shown() const {
        QStringList out;
        for (int r = 0; r < adapter.rowCount(); ++r) {
            const QVariant v = adapter.data(adapter.index(r, QueryColumn::ProductServer));
            out << (v.isValid() ? v.toString() : QStringLiteral("-"));
        }
        return out;
    }
    QStringList inModel() const {
        QStringList out;
        for (int r = 0; r < model.getRowCount(); ++r)
            out << model.getValueAt(r, QueryColumn::ProductServer).toString();
        return out;
    }
    // The editor open on the view, if any.
    QLineEdit* editor() const {
        const auto editors = view.viewport()->findChildren<QLineEdit*>();
        for (QLineEdit* e : editors)
            if (e->isVisible()) return e;
        return nullptr;
    }
};

}  // namespace

TEST_F(AdapterTest, ShowsCellsByClass) {
    model.addQueryRow("urn:x", QString(), "RAW");
    ASSERT_TRUE(published());
    adapter.setHeaderToolTip("Click heading to sort on column");

    EXPECT_EQ(adapter.data(adapter.index(0, QueryColumn::Number)).toString(), "1");
    EXPECT_EQ(adapter.data(adapter.index(0, QueryColumn::Number), Qt::TextAlignmentRole).toInt(),
              int(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_EQ(adapter.data(adapter.index(0, QueryColumn::ProductServer)).toString(), "urn:x");
    EXPECT_FALSE(adapter.data(adapter.index(0, QueryColumn::ProductServer), Qt::TextAlignmentRole).isValid());
    EXPECT_FALSE(adapter.data(adapter.index(0, QueryColumn::Product)).isValid());     // no value shows empty
    EXPECT_FALSE(adapter.data(adapter.index(0, QueryColumn::Downloaded)).isValid());  // a check box, no text
    EXPECT_EQ(adapter.data(adapter.index(0, QueryColumn::Downloaded), Qt::CheckStateRole).toInt(),
              int(Qt::Unchecked));

    EXPECT_EQ(adapter.headerData(2, Qt::Horizontal).toString(), "Online File Specification Name");
    for (int c = 0; c < adapter.columnCount(); ++c)
        EXPECT_EQ(adapter.headerData(c, Qt::Horizontal, Qt::ToolTipRole).toString(),
                  "Click heading to sort on column");
    EXPECT_EQ(adapter.tableModel(), &sorter);
    expectNoReports();
}

TEST_F(AdapterTest, EditsGoThroughTheModelWhileEditable) {
    model.addQueryRow("s1", "f1", "RAW");
    model.addQueryRow("s2", "f2", "RAW");
    ASSERT_TRUE(published());
    sorter.sortByColumn(QueryColumn::Number, false);  // view row 0 shows model row 1
    QCoreApplication::sendPostedEvents(&adapter, QEvent::MetaCall);

    EXPECT_TRUE(adapter.flags(adapter.index(0, QueryColumn::Product)) & Qt::ItemIsEditable);
    EXPECT_TRUE(adapter.setData(adapter.index(0, QueryColumn::Product), "edited"));
    EXPECT_EQ(model.getValueAt(1, QueryColumn::Product).toString(), "edited");
    // Until the view is shown model order again, an edit reaches the row it still shows.
    EXPECT_TRUE(adapter.flags(adapter.index(1, QueryColumn::Downloaded)) & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(
        adapter.setData(adapter.index(1, QueryColumn::Downloaded), int(Qt::Checked), Qt::CheckStateRole));
    EXPECT_EQ(model.getValueAt(0, QueryColumn::Downloaded), QVariant(true));
    QCoreApplication::sendPostedEvents(&adapter, QEvent::MetaCall);
    EXPECT_TRUE(
        adapter.setData(adapter.index(1, QueryColumn::Downloaded), int(Qt::Checked), Qt::CheckStateRole));
    EXPECT_EQ(model.getValueAt(1, QueryColumn::Downloaded), QVariant(true));
    EXPECT_TRUE(adapter.setData(adapter.index(0, QueryColumn::Number), QString("42")));
    EXPECT_EQ(model.getValueAt(0, QueryColumn::Number), QVariant(42));
    EXPECT_FALSE(adapter.setData(adapter.index(0, QueryColumn::Number), QString("x")));
    EXPECT_EQ(model.getValueAt(0, QueryColumn::Number), QVariant(42));

    model.setEditable(false);
    EXPECT_FALSE(adapter.flags(adapter.index(0, QueryColumn::Product)) & Qt::ItemIsEditable);
    EXPECT_FALSE(adapter.flags(adapter.index(0, QueryColumn::Downloaded)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(adapter.setData(adapter.index(0, QueryColumn::Product), "again"));
    EXPECT_EQ(model.getValueAt(0, QueryColumn::Product).toString(), "f1");
    ASSERT_TRUE(published());
    expectNoReports();
}

TEST_F(AdapterTest, BurstIsPublishedAsOneInsertion) {
    QSignalSpy inserted(&adapter, &QAbstractItemModel::rowsInserted);
    for (int i = 0; i < 500; ++i) model.addQueryRow("s", "f", "RAW");
    EXPECT_EQ(adapter.rowCount(), 0);  // nothing told before the GUI thread replays it
    ASSERT_TRUE(published());
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 499);
    model.setRowCount(0);
    ASSERT_TRUE(published());
    EXPECT_EQ(adapter.rowCount(), 0);
    expectNoReports();
}

TEST_F(AdapterTest, RemovalOnGuiThreadKeepsTheSelectionOnItsRow) {
    for (int i = 0; i < 5; ++i) model.addQueryRow(QString("s%1").arg(i), "f", "RAW");
    ASSERT_TRUE(published());
    view.selectRow(3);
    model.removeRow(1);
    EXPECT_EQ(adapter.rowCount(), 4);  // replayed at once, exactly
    const auto rows = view.selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].row(), 2);
    EXPECT_EQ(adapter.data(adapter.index(2, QueryColumn::ProductServer)).toString(), "s3");

    model.removeRow(3);
    model.removeRow(0);  // a removal while one is pending is caught up by the flush
    ASSERT_TRUE(published());
    EXPECT_EQ(adapter.data(adapter.index(0, QueryColumn::ProductServer)).toString(), "s2");
    expectNoReports();
}

// Rows removed on the GUI thread while a HeldRemovals lives, in any order: until it goes, the
// view is still shown the rows it knows, each from its own row, the removed ones empty and closed
// to writes; then it is told in one step. Rows in a few blocks are told block by block, and the
// selection and current row stay on their rows; scattered rows by one reset, which clears them.
TEST_F(AdapterTest, HeldRemovalsAreToldInOneStepAndReadExactlyUntilThen) {
    std::vector<int> everyOther;
    for (int r = 0; r < 40; r += 2) everyOther.push_back(r);
    const struct {
        const char* name;
        std::vector<int> rows;
        int removalsTold;
        int resetsTold;
    } cases[] = {
        {"three blocks", {5, 6, 7, 8, 9, 20, 30, 31, 32, 33}, 3, 0},
        {"every other row", everyOther, 0, 1},
        {"one row", {39}, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fill(40);
        view.setCurrentIndex(adapter.index(25, QueryColumn::ProductServer));
        view.selectRow(25);
        QSignalSpy removals(&adapter, &QAbstractItemModel::rowsAboutToBeRemoved);
        QSignalSpy resets(&adapter, &QAbstractItemModel::modelAboutToBeReset);
        std::vector<int> order = c.rows;
        std::shuffle(order.begin(), order.end(), std::mt19937(3));
        QStringList expected;
        for (int r = 0; r < 40; ++r)
            expected << (std::count(c.rows.begin(), c.rows.end(), r) ? QStringLiteral("-")
                                                                     : QString("s%1").arg(r));
        {
            const QtTableAdapter::HeldRemovals held(&adapter);
            for (const int r : order) model.removeRow(rowOf(QString("s%1").arg(r)));
            EXPECT_EQ(removals.count() + resets.count(), 0) << "nothing is told while the removals are held";
            EXPECT_EQ(shown(), expected);
            EXPECT_FALSE(adapter.setData(adapter.index(c.rows.front(), QueryColumn::Product), "late"));
            EXPECT_FALSE(adapter.flags(adapter.index(c.rows.front(), QueryColumn::Product)) &
                         Qt::ItemIsEditable);
            EXPECT_TRUE(adapter.setData(adapter.index(21, QueryColumn::Product), "edited"));
            EXPECT_EQ(model.getValueAt(rowOf("s21"), QueryColumn::Product).toString(), "edited");
        }
        EXPECT_EQ(adapter.rowCount(), 40 - static_cast<int>(c.rows.size()));
        EXPECT_EQ(shown(), inModel());
        EXPECT_EQ(removals.count(), c.removalsTold);
        EXPECT_EQ(resets.count(), c.resetsTold);
        const QModelIndexList selected = view.selectionModel()->selectedRows();
        if (c.resetsTold == 0) {
            ASSERT_EQ(selected.size(), 1);
            EXPECT_EQ(selected[0].row(), rowOf("s25"));
            EXPECT_EQ(view.currentIndex().row(), rowOf("s25"));
        } else {
            EXPECT_TRUE(selected.isEmpty());
        }
        expectNoReports();
    }
}

// Rows removed at once and announced afterwards, one event per row, with no HeldRemovals: the
// view is told by one reset, not by one per row, and no row the user did not choose is left
// selected where the rows moved up.
TEST_F(AdapterTest, RowsRemovedAtOnceWithoutHoldingAreToldByOneReset) {
    fill(30);
    view.selectRow(20);
    QSignalSpy resets(&adapter, &QAbstractItemModel::modelAboutToBeReset);
    model.removeRows({1, 4, 9, 16, 25});
    ASSERT_TRUE(published());
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(), inModel());
    EXPECT_EQ(resets.count(), 1);
    for (const QModelIndex& selected : view.selectionModel()->selectedRows())
        EXPECT_EQ(
            adapter.data(adapter.index(selected.row(), QueryColumn::ProductServer)).toString().toStdString(),
            "s20");
    expectNoReports();
}

// From a sorted view, held rows read through the order shown until the view is told; then the
// view is reset once into the model's order, and sorts again.
TEST_F(AdapterTest, HeldRemovalsFromASortedViewReadThroughTheShownOrder) {
    fill(10);
    sorter.sortByColumn(QueryColumn::Number, false);
    QCoreApplication::sendPostedEvents(&adapter, QEvent::MetaCall);
    ASSERT_EQ(shown().front(), "s9");
    QSignalSpy resets(&adapter, &QAbstractItemModel::modelAboutToBeReset);
    {
        const QtTableAdapter::HeldRemovals held(&adapter);
        model.removeRows({2, 3, 7});
        EXPECT_EQ(shown(), QStringList({"s9", "s8", "-", "s6", "s5", "s4", "-", "-", "s1", "s0"}));
    }
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(shown(), QStringList({"s0", "s1", "s4", "s5", "s6", "s8", "s9"}));
    sorter.sortByColumn(QueryColumn::Number, false);
    QCoreApplication::sendPostedEvents(&adapter, QEvent::MetaCall);
    EXPECT_EQ(shown(), QStringList({"s9", "s8", "s6", "s5", "s4", "s1", "s0"}));
    expectNoReports();
}

// Changes another thread makes while removals are held, and a removal that can then no longer
// be held, all reach the view.
TEST_F(AdapterTest, ChangesFromAnotherThreadAmongHeldRemovalsAreNotLost) {
    fill(20);
    {
        const QtTableAdapter::HeldRemovals held(&adapter);
        model.removeRow(rowOf("s10"));
        model.removeRow(rowOf("s3"));
        std::thread([&] {
            model.setValueAt(QString("w"), rowOf("s15"), QueryColumn::Product);
            model.addQueryRow("t", "f", "RAW");
        }).join();
        model.removeRow(rowOf("s0"));
    }
    ASSERT_TRUE(waitUntil([&] { return shown() == inModel(); }));
    EXPECT_EQ(inModel().size(), 18);
    EXPECT_EQ(inModel().back(), "t");
    EXPECT_EQ(adapter.data(adapter.index(rowOf("s15"), QueryColumn::Product)).toString(), "w");
    expectNoReports();
}

// An editor open on the view when rows go: on a removed row it is closed and writes nowhere; on
// a row that stays it keeps to its row, or is closed when the view cannot follow its row.
TEST_F(AdapterTest, AnOpenEditorWritesIntoNoOtherRow) {
    using Removal = std::function<void(MyTableModel&, QtTableAdapter&)>;
    const struct {
        const char* name;
        bool sorted;
        int editedRow;
        Removal remove;
        bool editorStays;
    } cases[] = {
        {"held, the edited row removed", false, 6,
         [](MyTableModel& m, QtTableAdapter& a) {
             const QtTableAdapter::HeldRemovals held(&a);
             m.removeRows({2, 4, 6});
         },
         false},
        {"held, a row above removed", false, 6,
         [](MyTableModel& m, QtTableAdapter& a) {
             const QtTableAdapter::HeldRemovals held(&a);
             m.removeRows({2});
         },
         true},
        {"held and scattered", false, 7,
         [](MyTableModel& m, QtTableAdapter& a) {
             std::vector<int> rows;
             for (int r = 0; r < 40; r += 2) rows.push_back(r);
             const QtTableAdapter::HeldRemovals held(&a);
             m.removeRows(rows);
         },
         false},
        {"a removal after a change from another thread", false, 6,
         [](MyTableModel& m, QtTableAdapter&) {
             std::thread([&] { m.setValueAt(true, 0, QueryColumn::Downloaded); }).join();
             m.removeRow(2);
         },
         false},
        {"from a sorted view", true, 6, [](MyTableModel& m, QtTableAdapter&) { m.removeRow(2); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fill(40);
        if (c.sorted) {
            sorter.sortByColumn(QueryColumn::Number, false);
            QCoreApplication::sendPostedEvents(&adapter, QEvent::MetaCall);
        }
        view.edit(adapter.index(c.sorted ? 39 - c.editedRow : c.editedRow, QueryColumn::Product));
        QLineEdit* open = editor();
        ASSERT_NE(open, nullptr);
        open->setText("typed");
        c.remove(model, adapter);
        ASSERT_TRUE(published());
        QCoreApplication::processEvents();
        if (QLineEdit* still = editor()) QTest::keyClick(still, Qt::Key_Return);
        QCoreApplication::processEvents();
        QStringList typedIn;
        for (int r = 0; r < model.getRowCount(); ++r)
            if (model.getValueAt(r, QueryColumn::Product).toString() == "typed")
                typedIn << model.getValueAt(r, QueryColumn::ProductServer).toString();
        EXPECT_EQ(typedIn, c.editorStays ? QStringList({QString("s%1").arg(c.editedRow)}) : QStringList());
        EXPECT_EQ(shown(), inModel());
        expectNoReports();
    }
}

TEST_F(AdapterTest, ReadsBeyondTheModelGiveNoValue) {
    model.addQueryRow("s", "f", "RAW");
    model.addQueryRow("s", "f", "RAW");
    ASSERT_TRUE(published());
    std::thread([&] { model.setRowCount(0); }).join();
    // The view still knows two rows until the GUI thread replays the change.
    EXPECT_EQ(adapter.rowCount(), 2);
    EXPECT_FALSE(adapter.data(adapter.index(1, QueryColumn::ProductServer)).isValid());
    EXPECT_FALSE(adapter.data(adapter.index(1, QueryColumn::Downloaded), Qt::CheckStateRole).toBool());
    EXPECT_FALSE(adapter.setData(adapter.index(1, QueryColumn::ProductServer), "late"));
    ASSERT_TRUE(published());
    EXPECT_EQ(adapter.rowCount(), 0);
    expectNoReports();
}

TEST_F(AdapterTest, ViewOrderChangesOnlyWhenTheGuiThreadReplaysIt) {
    model.addQueryRow("b", "f", "RAW");
    model.addQueryRow("a", "f", "RAW");
    ASSERT_TRUE(published());
    sorter.sortByColumn(QueryColumn::ProductServer);
    QCoreApplication::sendPostedEvents(&adapter, QEvent::MetaCall);
    EXPECT_EQ(adapter.data(adapter.index(0, QueryColumn::ProductServer)).toString(), "a");

    // A download thread writes a cell: the sorter is back in model order at once, the view
    // keeps the order it was told of until the GUI thread replays the change.
    std::thread([&] { model.setValueAt(true, 0, QueryColumn::Downloaded); }).join();
    EXPECT_EQ(sorter.getIndexes(), std::vector<int>({0, 1}));
    EXPECT_EQ(adapter.data(adapter.index(0, QueryColumn::ProductServer)).toString(), "a");
    EXPECT_EQ(adapter.data(adapter.index(1, QueryColumn::Downloaded), Qt::CheckStateRole).toInt(),
              int(Qt::Checked));
    QSignalSpy changed(&adapter, &QAbstractItemModel::dataChanged);
    // A change from another thread is replayed a moment later, not at the next event.
    ASSERT_TRUE(waitUntil([&] { return changed.count() > 0; }));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(adapter.data(adapter.index(0, QueryColumn::ProductServer)).toString(), "b");
    expectNoReports();
}

// A second thread appends rows and writes cells through the sorter while the GUI thread
// sorts, reads every published cell and deletes rows.
TEST_F(AdapterTest, StaysConsistentWhileAnotherThreadWritesAndTheGuiThreadSorts) {
    constexpr int rowsToAdd = 1000;
    // The writer keeps in step with the GUI loop, so that both really run at once.
    std::atomic<int> guiRounds{0};
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::mt19937 random(7);
        for (int i = 0; i < rowsToAdd; ++i) {
            while (guiRounds.load() < i / 4 && !done) std::this_thread::yield();
            model.addQueryRow(QString("s%1").arg(i % 17), QString("f%1").arg(i), "RAW");
            for (int k = 0; k < 3; ++k) {
                const int rows = sorter.getRowCount();
                if (rows == 0) continue;
                const int row = static_cast<int>(random() % static_cast<unsigned>(rows));
                // The engine writes every column but "#"; the model tester watches column 0.
                sorter.setValueAt(QString("w%1").arg(i), row, QueryColumn::Product);
                sorter.setValueAt(bool(i % 2), row, QueryColumn::Downloaded);
                (void)sorter.getValueAt(row, QueryColumn::ProductServer);
            }
        }
        done = true;
    });

    std::mt19937 random(11);
    int deleted = 0;
    while (!done) {
        sorter.sortByColumn(static_cast<int>(random() % 5), random() % 2 == 0);
        // What a view shows: a screenful of rows.
        for (int r = 0; r < std::min(adapter.rowCount(), 40); ++r)
            for (int c = 0; c < adapter.columnCount(); ++c) (void)adapter.data(adapter.index(r, c));
        if (random() % 8 == 0) {
            const int row = sorter.modelRow(0);
            if (row >= 0) {
                model.removeRow(row);
                ++deleted;
            }
        }
        QCoreApplication::processEvents();
        ++guiRounds;
    }
    writer.join();
    EXPECT_GT(guiRounds.load(), rowsToAdd / 8);
    ASSERT_TRUE(published());
    EXPECT_EQ(adapter.rowCount(), rowsToAdd - deleted);
    sorter.sortByColumn(QueryColumn::Number);
    QCoreApplication::sendPostedEvents(&adapter, QEvent::MetaCall);
    ASSERT_TRUE(published());
    for (int r = 1; r < adapter.rowCount(); ++r)
        EXPECT_LT(adapter.data(adapter.index(r - 1, QueryColumn::Number)).toInt(),
                  adapter.data(adapter.index(r, QueryColumn::Number)).toInt());
    expectNoReports();
}

// A download thread writes a cell at every block. The view is told at most once per replay
// interval, however often the cell changes, and only of that cell.
TEST_F(AdapterTest, ChangesFromAnotherThreadAreReplayedAtARateOfTheirOwnAndOnlyWhereTheyAre) {
    for (int i = 0; i < 50; ++i) model.addQueryRow("s", "f", "RAW");
    ASSERT_TRUE(published());
    // An adapter of its own, with nothing else listening to it: each replay's time is taken
    // as it tells the view, not after the checks of the model tester.
    QtTableAdapter watched(&sorter);
    std::vector<std::pair<QModelIndex, QModelIndex>> told;
    std::vector<qint64> at;
    std::atomic<int> replays{0};
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&watched, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& a, const QModelIndex& b) {
                         told.emplace_back(a, b);
                         at.push_back(clock.nsecsElapsed());
                         ++replays;
                     });
    std::atomic<bool> done{false};
    std::atomic<bool> timedOut{false};
    std::thread writer([&] {
        // Bursts of writes, each waiting until a replay has told of the one before.
        for (int burst = 0; burst < 6 && !timedOut; ++burst) {
            const int before = replays.load();
            for (int i = 0; i < 300; ++i)
                model.setValueAt(QString("w%1.%2").arg(burst).arg(i), 7, QueryColumn::Product);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (replays.load() == before && !timedOut) {
                if (std::chrono::steady_clock::now() > deadline) timedOut = true;
                std::this_thread::yield();
            }
        }
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    writer.join();
    ASSERT_FALSE(timedOut);
    ASSERT_GE(told.size(), 6u);
    for (const auto& [from, to] : told) {
        EXPECT_EQ(from, watched.index(7, QueryColumn::Product));
        EXPECT_EQ(to, watched.index(7, QueryColumn::Product));
    }
    // The interval runs from the start of one replay, and a replay's own time before it tells
    // the view varies (the writer holds the model's lock at times, a sanitizer slows it down):
    // half the interval still tells replays paced by it from one per write or per event.
    const qint64 least = std::chrono::nanoseconds(QtTableAdapter::replayInterval).count() / 2;
    for (size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], least) << i;
    EXPECT_EQ(watched.data(watched.index(7, QueryColumn::Product)).toString(), "w5.299");
    expectNoReports();
}

// Changes in two rows from another thread are told as one range that holds both, rows
// appended since as an insertion of their own.
TEST_F(AdapterTest, AReplayTellsTheRangeThatChanged) {
    for (int i = 0; i < 20; ++i) model.addQueryRow("s", "f", "RAW");
    ASSERT_TRUE(published());
    QSignalSpy changed(&adapter, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&adapter, &QAbstractItemModel::rowsInserted);
    std::thread([&] {
        model.setValueAt(QString("x"), 12, QueryColumn::ProductServer);
        model.setValueAt(QString("y"), 5, QueryColumn::ReturnType);
        model.addQueryRow("t", "g", "RAW");
    }).join();
    ASSERT_TRUE(waitUntil([&] { return changed.count() > 0; }));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>(), adapter.index(5, QueryColumn::ProductServer));
    EXPECT_EQ(changed[0][1].value<QModelIndex>(), adapter.index(12, QueryColumn::ReturnType));
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 20);
    EXPECT_EQ(adapter.rowCount(), 21);
    expectNoReports();
}
