/*
 * Drives a shown QTableView, whose header carries the sorter's mouse listener, with synthetic
 * mouse events and checks which clicks sort and in which direction. The view reads a
 * QtTableAdapter, the adapter reads a TableSorter's view order, and the sorter reads a three-row
 * TypedModel. The listener is added only after setup, so sorts() counts just the sorter's
 * whole-table announcements that clicks cause, and each call empties the record.
 */
#include "tablesort/TableSorter.h"
#include "tests/support/TestMain.h"
#include "tests/tablesort/TestModels.h"
#include "toolkit/QtTableAdapter.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <climits>

namespace {

class HeaderClickTest : public ::testing::Test {
protected:
    TypedModel model{
        {"Key", "Name", "Flag"},
        {QMetaType::fromType<int>(), QMetaType::fromType<QString>(), QMetaType::fromType<bool>()}};
    TableSorter sorter{&model};
    QtTableAdapter adapter{&sorter};
    QTableView view;
    RecordingListener heard;

    void SetUp() override {
        // Keys 2, 3, 1 and names b, a, c give each column its own order, so an expected index list
        // shows which column was sorted.
        model.addRow({2, "b", true});
        model.addRow({3, "a", false});
        model.addRow({1, "c", true});
        view.setModel(&adapter);
        sorter.addMouseListenerToHeaderInTable(&view);
        view.resize(800, 300);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        // The adapter tells the view of rows only on a replay, so clicks wait until all three rows
        // are published.
        ASSERT_TRUE(waitUntil([&] { return adapter.rowCount() == 3; }));
        sorter.addTableModelListener(&heard);
    }
    QHeaderView* header() { return view.horizontalHeader(); }
    // Middle of a section's title in header-viewport coordinates, found by logical column, so it
    // follows a column that has been moved.
    QPoint titleOf(int logical) {
        return QPoint(header()->sectionViewportPosition(logical) + header()->sectionSize(logical) / 2,
                      header()->height() / 2);
    }
    int sorts() {
        int n = 0;
        for (const auto& e : heard.take())
            if (e.getSource() == &sorter && e.getLastRow() == INT_MAX) ++n;
        return n;
    }
};

}  // namespace

TEST_F(HeaderClickTest, ClickSortsAscendingShiftDescendingAnyButton) {
    // A plain left click on Name sorts ascending: a, b, c are model rows 1, 0, 2.
    QTest::mouseClick(header()->viewport(), Qt::LeftButton, Qt::NoModifier, titleOf(1));
    EXPECT_EQ(sorts(), 1);
    EXPECT_EQ(sorter.getIndexes(), std::vector<int>({1, 0, 2}));
    // The view is shown the new order when the adapter replays the sort.
    EXPECT_EQ(adapter.data(adapter.index(0, 1)).toString(), "b");
    // The adapter keeps the old order until its posted meta-call events run.
    QCoreApplication::sendPostedEvents(&adapter, QEvent::MetaCall);
    EXPECT_EQ(adapter.data(adapter.index(0, 1)).toString(), "a");

    // Shift sorts descending by Key: keys 3, 2, 1 are rows 1, 0, 2.
    QTest::mouseClick(header()->viewport(), Qt::LeftButton, Qt::ShiftModifier, titleOf(0));
    EXPECT_EQ(sorter.getIndexes(), std::vector<int>({1, 0, 2}));
    // The right button without Shift still sorts ascending: keys 1, 2, 3 are rows 2, 0, 1.
    QTest::mouseClick(header()->viewport(), Qt::RightButton, Qt::NoModifier, titleOf(0));
    EXPECT_EQ(sorter.getIndexes(), std::vector<int>({2, 0, 1}));
    QTest::mouseClick(header()->viewport(), Qt::MiddleButton, Qt::ShiftModifier, titleOf(2));
    EXPECT_EQ(sorter.getIndexes(), std::vector<int>({2, 0, 1}));  // yes first, stable
    // The shift-click, the right click and the middle click since the last take.
    EXPECT_EQ(sorts(), 3);

    // Rows are selected; a click on a title never selects a column.
    EXPECT_FALSE(view.selectionModel()->hasSelection());
    EXPECT_EQ(view.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_FALSE(view.isSortingEnabled());
}

TEST_F(HeaderClickTest, DoubleClickSortsOnce) {
    // What a platform delivers for a double click: a click, then a double-click press and
    // its release.
    QTest::mouseClick(header()->viewport(), Qt::LeftButton, Qt::ShiftModifier, titleOf(1));
    QTest::mouseDClick(header()->viewport(), Qt::LeftButton, Qt::ShiftModifier, titleOf(1));
    QTest::mouseRelease(header()->viewport(), Qt::LeftButton, Qt::ShiftModifier, titleOf(1));
    // Only one sort happens, descending by Name: c, b, a are rows 2, 0, 1.
    EXPECT_EQ(sorts(), 1);
    EXPECT_EQ(sorter.getIndexes(), std::vector<int>({2, 0, 1}));
}

TEST_F(HeaderClickTest, ClickBesideTheColumnsOrADragDoesNothing) {
    // The header needs free space right of its last column so the next click hits no section.
    ASSERT_LT(header()->length() + 20, header()->viewport()->width());
    QTest::mouseClick(header()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header()->length() + 10, header()->height() / 2));
    // A press on Key released over Flag is a drag and sorts nothing.
    QTest::mousePress(header()->viewport(), Qt::LeftButton, Qt::NoModifier, titleOf(0));
    QTest::mouseRelease(header()->viewport(), Qt::LeftButton, Qt::NoModifier, titleOf(2));
    EXPECT_EQ(sorts(), 0);
    EXPECT_EQ(sorter.getIndexes(), std::vector<int>({0, 1, 2}));
}

TEST_F(HeaderClickTest, MovedColumnSortsByTheModelColumnUnderTheClick) {
    header()->moveSection(1, 0);  // view shows Name, Key, Flag
    ASSERT_EQ(header()->logicalIndex(0), 1);
    const QPoint firstTitle(header()->sectionSize(1) / 2, header()->height() / 2);
    QTest::mouseClick(header()->viewport(), Qt::LeftButton, Qt::NoModifier, firstTitle);
    EXPECT_EQ(sorter.getIndexes(), std::vector<int>({1, 0, 2}));  // by Name
    // titleOf finds Key by its logical index at its new second place; ascending keys give rows 2,
    // 0, 1.
    QTest::mouseClick(header()->viewport(), Qt::LeftButton, Qt::NoModifier, titleOf(0));
    EXPECT_EQ(sorter.getIndexes(), std::vector<int>({2, 0, 1}));  // by Key, now second
}
