#pragma once

#include "toolkit/AbstractTableModel.h"
#include "toolkit/TableColumn.h"

#include <QStringList>

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <vector>

// A model that keeps rows of cell values under column titles, stored column by column.
// Safe to use from any thread: the cells are guarded by the model's own lock, and every
// change is announced after that lock has been released.
class DefaultTableModel : public AbstractTableModel {
public:
    using Row = std::vector<QVariant>;

    DefaultTableModel(const QStringList& columnNames, int rowCount);

    int getRowCount() const override;
    int getColumnCount() const override;
    QString getColumnName(int column) const override;
    // No value for a cell outside the rows, so that a reader racing a removal gets nothing.
    QVariant getValueAt(int row, int column) const override;
    std::vector<QVariant> getColumnValues(int column) const override;
    // A write to a cell outside the rows is dropped: the row it meant is gone.
    void setValueAt(const QVariant& value, int row, int column) override;

    // Appends a row (missing cells get no value, extra values are dropped).
    void addRow(const Row& values);
    void addRow(std::initializer_list<QVariant> values);
    // Removes a row; an index outside the rows changes nothing.
    void removeRow(int row);
    // Removes the given rows in one step (any order; an index outside the rows, or given twice,
    // counts once or not at all), then announces each as removing them one at a time from the
    // highest would: one event per row, the highest first.
    void removeRows(std::vector<int> rows);
    // Cuts the model to count rows or adds rows of cells with no value.
    void setRowCount(int count);

    // Grows whenever rows are removed, so that a row index taken earlier can be told stale.
    std::uint64_t getGeneration() const;
    // setValueAt, but only while the generation is still gen: a late write from a thread that
    // took its row index before rows were removed is dropped. True when written.
    bool setValueAtIfGeneration(std::uint64_t gen, const QVariant& value, int row, int column);

private:
    void appendRow(const QVariant* values, size_t count);
    bool holds(int row, int column) const;

    const QStringList columnNames_;
    mutable std::mutex lock_;
    std::vector<TableColumn> columns_;
    size_t rowCount_ = 0;
    std::uint64_t generation_ = 0;
};
