#pragma once

#include "tablesort/TableMap.h"

#include <QObject>
#include <QPointF>
#include <QPointer>

#include <cstdint>
#include <mutex>
#include <vector>

class QTableView;
class QMouseEvent;

// A sorted view of another model: entry v of `indexes` is the model row shown at view row v.
// Any change the wrapped model announces puts the view back into model order.
//
// Threads: `indexes` is guarded by the sorter's own lock, so changes may be announced on any
// thread while the GUI thread reads and sorts. Sorts are serialised among themselves.
class TableSorter : public TableMap, public ReorderingModel {
public:
    explicit TableSorter(TableModel* model = nullptr);

    // A view row beyond `indexes` holds no value; a write there is dropped.
    void setValueAt(const QVariant& value, int row, int column) override;
    QVariant getValueAt(int row, int column) const override;
    // In view order.
    std::vector<QVariant> getColumnValues(int column) const override;
    void tableChanged(const TableModelEvent& e) override;
    void setModel(TableModel* model) override;

    virtual void sortByColumn(int column, bool ascending);
    virtual void sortByColumn(int column);
    // Reads each sort column's cells once and merges on those keys, as shuttlesort does.
    virtual void sort(QObject* sender);
    virtual void shuttlesort(std::vector<int>& from, std::vector<int>& to, int low, int high);
    virtual void reallocateIndexes();
    virtual int compareRowsByColumn(int row1, int row2, int column);
    virtual int compare(int row1, int row2);
    virtual void addMouseListenerToHeaderInTable(QTableView* table);

    // A copy of `indexes`, for code outside the view that translates view rows.
    std::vector<int> getIndexes() const;
    // The model row shown at a view row; -1 beyond `indexes`.
    int modelRow(int viewRow) const;
    // The comparisons the last sort made: n - 1 for a view already in order.
    std::uint64_t getLastSortComparisons() const { return lastComparisons; }

    TableModel* getRowSource() const override { return model; }
    std::vector<int> getViewOrder() const override;

protected:
    mutable std::mutex indexesLock;
    std::vector<int> indexes;
    std::vector<int> sortingColumns;
    bool ascending = true;

private:
    void sortOnKeys(std::vector<int>& order);

    // Set while `indexes` is 0, 1, 2, ...: going back to model order then costs nothing.
    bool identity = true;
    // Counts rebuilds of `indexes`, so a sort that raced a model change is dropped.
    std::uint64_t generation = 0;
    // Held across a whole sort; guards `sortingColumns`, `ascending` and `lastComparisons`.
    std::mutex sortLock;
    std::uint64_t lastComparisons = 0;
};

// Watches a table's column header and sorts the table's sorter on a single click on a title:
// ascending, or descending with Shift held; any mouse button.
class TableSorterHeaderListener : public QObject {
public:
    TableSorterHeaderListener(QTableView* tableView, TableSorter* sorter);

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    virtual void mouseClicked(QMouseEvent* e, int clickCount);

private:
    QPointer<QTableView> tableView;
    TableSorter* sorter;
    int pressCount = 0;
    QPointF pressPosition;
};
