/*
 * Stores a table column by column in TableColumn objects, with the row count kept apart. Cells and
 * the row count are read and written under `lock_`, and events are fired only after the lock is
 * released. `generation_` rises whenever rows are removed. This lets setValueAtIfGeneration refuse
 * a write based on row indices read before rows shifted. Column names are fixed at construction.
 */
#include "toolkit/DefaultTableModel.h"

#include <algorithm>
#include <stdexcept>

DefaultTableModel::DefaultTableModel(const QStringList& columnNames, int rowCount)
    : columnNames_(columnNames), columns_(static_cast<size_t>(columnNames.size())) {
    if (rowCount < 0) throw std::invalid_argument("negative row count");
    rowCount_ = static_cast<size_t>(rowCount);
    for (TableColumn& c : columns_) c.resize(rowCount_);
}

int DefaultTableModel::getRowCount() const {
    std::lock_guard lock(lock_);
    return static_cast<int>(rowCount_);
}

// Read without the lock, as the names are never changed after construction.
int DefaultTableModel::getColumnCount() const { return static_cast<int>(columnNames_.size()); }

QString DefaultTableModel::getColumnName(int column) const {
    // Beyond the given names, the lettered names of the base class are used.
    if (column >= 0 && column < columnNames_.size()) return columnNames_.at(column);
    return AbstractTableModel::getColumnName(column);
}

// Reads `rowCount_`, so callers hold `lock_` while using it.
bool DefaultTableModel::holds(int row, int column) const {
    return row >= 0 && static_cast<size_t>(row) < rowCount_ && column >= 0 &&
           static_cast<size_t>(column) < columns_.size();
}

QVariant DefaultTableModel::getValueAt(int row, int column) const {
    std::lock_guard lock(lock_);
    // A cell outside the table reads as an empty QVariant.
    if (!holds(row, column)) return {};
    return columns_[static_cast<size_t>(column)].get(static_cast<size_t>(row));
}

std::vector<QVariant> DefaultTableModel::getColumnValues(int column) const {
    std::vector<QVariant> cells;
    std::lock_guard lock(lock_);
    // An unknown column reads as one empty QVariant per row.
    if (column < 0 || static_cast<size_t>(column) >= columns_.size()) return std::vector<QVariant>(rowCount_);
    columns_[static_cast<size_t>(column)].appendTo(cells);
    return cells;
}

void DefaultTableModel::setValueAt(const QVariant& value, int row, int column) {
    {
        std::lock_guard lock(lock_);
        if (!holds(row, column)) return;
        columns_[static_cast<size_t>(column)].set(static_cast<size_t>(row), value);
    }
    // Fired after the lock is released, so a listener may read the model again.
    fireTableCellUpdated(row, column);
}

void DefaultTableModel::appendRow(const QVariant* values, size_t count) {
    int index;
    {
        std::lock_guard lock(lock_);
        // Missing values become empty QVariants and surplus ones are dropped: with 5 columns and 3
        // values, the last two cells are empty.
        for (size_t c = 0; c < columns_.size(); ++c) columns_[c].append(c < count ? values[c] : QVariant());
        // The new row's index is the count before the increment.
        index = static_cast<int>(rowCount_++);
    }
    fireTableRowsInserted(index, index);
}

void DefaultTableModel::addRow(const Row& values) { appendRow(values.data(), values.size()); }

void DefaultTableModel::addRow(std::initializer_list<QVariant> values) {
    appendRow(values.begin(), values.size());
}

void DefaultTableModel::removeRow(int row) { removeRows({row}); }

void DefaultTableModel::removeRows(std::vector<int> rows) {
    // Sorting and deduplicating, then trimming to the table, turns {3,1,3,-1,9} on a 5-row table
    // into {1,3}.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    {
        std::lock_guard lock(lock_);
        // The trimming needs `rowCount_`, so it runs under the lock.
        rows.erase(rows.begin(), std::lower_bound(rows.begin(), rows.end(), 0));
        rows.erase(std::lower_bound(rows.begin(), rows.end(), static_cast<int>(rowCount_)), rows.end());
        if (rows.empty()) return;
        const std::vector<size_t> at(rows.begin(), rows.end());
        // One pass per column: erasing the rows one by one moved every later cell once per row.
        for (TableColumn& c : columns_) c.eraseRows(at);
        rowCount_ -= at.size();
        // The generation rises by the number of rows removed.
        generation_ += at.size();
    }
    // Events go from the highest row down, so each index still points at the same row after the
    // deletions announced before it: for rows 1 and 3, row 3 is announced first.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) fireTableRowsDeleted(*row, *row);
}

void DefaultTableModel::setRowCount(int count) {
    if (count < 0) throw std::invalid_argument("negative row count");
    int old;
    {
        std::lock_guard lock(lock_);
        old = static_cast<int>(rowCount_);
        rowCount_ = static_cast<size_t>(count);
        for (TableColumn& c : columns_) c.resize(rowCount_);
        // Only shrinking changes the generation, since growing leaves every existing row at its
        // index.
        if (count < old) ++generation_;
    }
    // Going from 2 to 5 rows announces 2..4 as inserted, from 5 to 2 announces 2..4 as deleted,
    // and an unchanged count announces nothing.
    if (count > old)
        fireTableRowsInserted(old, count - 1);
    else if (count < old)
        fireTableRowsDeleted(count, old - 1);
}

std::uint64_t DefaultTableModel::getGeneration() const {
    std::lock_guard lock(lock_);
    return generation_;
}

// The write happens only if no rows were removed since `gen` was read and the cell exists.
// Otherwise it returns false and fires nothing.
bool DefaultTableModel::setValueAtIfGeneration(std::uint64_t gen, const QVariant& value, int row,
                                               int column) {
    {
        std::lock_guard lock(lock_);
        if (gen != generation_ || !holds(row, column)) return false;
        columns_[static_cast<size_t>(column)].set(static_cast<size_t>(row), value);
    }
    fireTableCellUpdated(row, column);
    return true;
}
