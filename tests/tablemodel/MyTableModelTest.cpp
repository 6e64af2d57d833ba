#include "MyTableModel.h"
#include "Vantrove.h"

#include <gtest/gtest.h>

TEST(MyTableModel, QueryRowsAreNumberedAcrossModelsAndRestartAfterReset) {
    MyTableModel q(Vantrove::qColNames, 0);
    MyTableModel r(Vantrove::rColNames, 0);
    r.resetRowNumber();  // one counter for the whole class
    q.addQueryRow("S", "F", "T");
    q.addQueryRow(QString(), QString(), QString());
    q.removeRow(0);
    q.addQueryRow("S", "F", "T");
    ASSERT_EQ(q.getRowCount(), 2);
    EXPECT_EQ(q.getValueAt(0, 0).toInt(), 2);
    EXPECT_EQ(q.getValueAt(1, 0).toInt(), 3);
    // A blank row holds no value in its text cells, not empty text, and is not downloaded.
    EXPECT_FALSE(q.getValueAt(0, 1).isValid());
    EXPECT_EQ(q.getValueAt(0, 4), QVariant(false));
    q.resetRowNumber();
    q.addQueryRow("S", "F", "T");
    EXPECT_EQ(q.getValueAt(2, 0).toInt(), 1);
}

TEST(MyTableModel, ColumnClassesFollowTitles) {
    MyTableModel r(Vantrove::rColNames, 0);
    const QList<QMetaType> expected{QMetaType::fromType<int>(),     QMetaType::fromType<QString>(),
                                    QMetaType::fromType<QString>(), QMetaType::fromType<QString>(),
                                    QMetaType::fromType<QString>(), QMetaType::fromType<QString>(),
                                    QMetaType::fromType<QString>(), QMetaType::fromType<double>(),
                                    QMetaType::fromType<qlonglong>()};
    for (int c = 0; c < r.getColumnCount(); ++c) EXPECT_EQ(r.getColumnClass(c), expected[c]) << c;
    MyTableModel odd({"size", "Downloaded", "Status"}, 0);
    EXPECT_EQ(odd.getColumnClass(0), QMetaType::fromType<QString>());
    EXPECT_EQ(odd.getColumnClass(1), QMetaType::fromType<bool>());
    EXPECT_EQ(odd.getColumnClass(7), QMetaType::fromType<QString>());
}

TEST(MyTableModel, EditableSwitchCoversEveryCell) {
    MyTableModel q(Vantrove::qColNames, 2);
    EXPECT_FALSE(q.isCellEditable(0, 0));
    q.setEditable(true);
    EXPECT_TRUE(q.isCellEditable(0, 0));
    EXPECT_TRUE(q.isCellEditable(1, 4));
}

TEST(MyTableModel, WriteForAnEarlierGenerationIsDroppedOnceRowsWereRemoved) {
    MyTableModel r(Vantrove::rColNames, 3);
    const std::uint64_t gen = r.getGeneration();
    EXPECT_TRUE(r.setValueAtIfGeneration(gen, "a", 2, 4));
    r.addRunlogRow(1, "S", "P", {}, "Connecting", {}, {}, {}, {});  // adding keeps row indexes
    EXPECT_TRUE(r.setValueAtIfGeneration(gen, "b", 3, 4));
    r.removeRow(0);
    EXPECT_FALSE(r.setValueAtIfGeneration(gen, "c", 2, 4));
    EXPECT_EQ(r.getValueAt(2, 4).toString(), "b");
    const std::uint64_t afterRemove = r.getGeneration();
    r.setRowCount(0);
    r.addRunlogRow(1, "S", "P", {}, "Connecting", {}, {}, {}, {});
    EXPECT_FALSE(r.setValueAtIfGeneration(afterRemove, "d", 0, 4));
    EXPECT_EQ(r.getValueAt(0, 4).toString(), "Connecting");
    EXPECT_TRUE(r.setValueAtIfGeneration(r.getGeneration(), "e", 0, 4));
    EXPECT_FALSE(r.setValueAtIfGeneration(r.getGeneration(), "f", 5, 4));
}

TEST(MyTableModel, RunlogRowHoldsItsNineCellsInColumnOrder) {
    MyTableModel r(Vantrove::rColNames, 0);
    const int before = MyTableModel::getQNumber();
    r.addRunlogRow(4, "srv", "prod", QVariant(), "Connecting", "12/15/2026 04:00:00", QVariant(),
                   QVariant(), QVariant());
    ASSERT_EQ(r.getRowCount(), 1);
    EXPECT_EQ(r.getValueAt(0, 0), QVariant(4));
    EXPECT_EQ(r.getValueAt(0, 2).toString(), "prod");
    EXPECT_EQ(r.getValueAt(0, 4).toString(), "Connecting");
    EXPECT_EQ(r.getValueAt(0, 5).toString(), "12/15/2026 04:00:00");
    for (int c : {3, 6, 7, 8}) EXPECT_FALSE(r.getValueAt(0, c).isValid()) << c;
    EXPECT_EQ(MyTableModel::getQNumber(), before);  // the run log numbers nothing
    r.setValueAt(1.25, 0, 7);
    r.setValueAt(qlonglong(5000000000LL), 0, 8);
    EXPECT_EQ(r.getValueAt(0, 7), QVariant(1.25));
    EXPECT_EQ(r.getValueAt(0, 8), QVariant(qlonglong(5000000000LL)));
}
