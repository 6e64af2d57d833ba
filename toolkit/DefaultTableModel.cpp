#include "DefaultTableModel.h"

#include <stdexcept>

DefaultTableModel::DefaultTableModel(const QStringList& columnNames, int rowCount)
    : columnNames_(columnNames) {
    if (rowCount < 0) throw std::invalid_argument("negative row count");
    rows_.assign(static_cast<size_t>(rowCount), Row(static_cast<size_t>(columnNames_.size())));
}

int DefaultTableModel::getRowCount() const {
    std::lock_guard lock(lock_);
    return static_cast<int>(rows_.size());
}

int DefaultTableModel::getColumnCount() const { return static_cast<int>(columnNames_.size()); }

QString DefaultTableModel::getColumnName(int column) const {
    if (column >= 0 && column < columnNames_.size()) return columnNames_.at(column);
    return AbstractTableModel::getColumnName(column);
}

QVariant DefaultTableModel::getValueAt(int row, int column) const {
    std::lock_guard lock(lock_);
    if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 ||
        column >= static_cast<int>(columnNames_.size()))
        return {};
    return rows_[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

std::vector<QVariant> DefaultTableModel::getColumnValues(int column) const {
    std::vector<QVariant> cells;
    std::lock_guard lock(lock_);
    if (column < 0 || column >= static_cast<int>(columnNames_.size())) return std::vector<QVariant>(rows_.size());
    cells.reserve(rows_.size());
    for (const Row& row : rows_) cells.push_back(row[static_cast<size_t>(column)]);
    return cells;
}

void DefaultTableModel::setValueAt(const QVariant& value, int row, int column) {
    {
        std::lock_guard lock(lock_);
        if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 ||
            column >= static_cast<int>(columnNames_.size()))
            return;
        rows_[static_cast<size_t>(row)][static_cast<size_t>(column)] = value;
    }
    fireTableCellUpdated(row, column);
}

void DefaultTableModel::addRow(const Row& values) {
    int index;
    {
        std::lock_guard lock(lock_);
        Row row(values);
        row.resize(static_cast<size_t>(columnNames_.size()));
        rows_.push_back(std::move(row));
        index = static_cast<int>(rows_.size()) - 1;
    }
    fireTableRowsInserted(index, index);
}

void DefaultTableModel::removeRow(int row) {
    {
        std::lock_guard lock(lock_);
        if (row < 0 || row >= static_cast<int>(rows_.size())) return;
        rows_.erase(rows_.begin() + row);
        ++generation_;
    }
    fireTableRowsDeleted(row, row);
}

void DefaultTableModel::setRowCount(int count) {
    if (count < 0) throw std::invalid_argument("negative row count");
    int old;
    {
        std::lock_guard lock(lock_);
        old = static_cast<int>(rows_.size());
        rows_.resize(static_cast<size_t>(count), Row(static_cast<size_t>(columnNames_.size())));
        if (count < old) ++generation_;
    }
    if (count > old)
        fireTableRowsInserted(old, count - 1);
    else if (count < old)
        fireTableRowsDeleted(count, old - 1);
}

std::uint64_t DefaultTableModel::getGeneration() const {
    std::lock_guard lock(lock_);
    return generation_;
}

bool DefaultTableModel::setValueAtIfGeneration(std::uint64_t gen, const QVariant& value, int row,
                                               int column) {
    {
        std::lock_guard lock(lock_);
        if (gen != generation_ || row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 ||
            column >= static_cast<int>(columnNames_.size()))
            return false;
        rows_[static_cast<size_t>(row)][static_cast<size_t>(column)] = value;
    }
    fireTableCellUpdated(row, column);
    return true;
}
