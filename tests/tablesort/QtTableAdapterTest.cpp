#include "app/Vantrove.h"
#include "model/Columns.h"
#include "model/MyTableModel.h"
#include "tablesort/TableSorter.h"
#include "tests/support/TestMain.h"
#include "tests/tablesort/TestModels.h"
#include "toolkit/QtTableAdapter.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTableView>

#include <gtest/gtest.h>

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
