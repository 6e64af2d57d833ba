/*
 * Test doubles for table-sorting code. TypedModel reports a fixed value class per column and makes
 * every cell editable. It also counts class queries, single-cell reads and whole-column reads.
 * RecordingListener keeps each event it receives behind a mutex until take() hands the batch over
 * and empties it.
 */
#pragma once

#include "toolkit/DefaultTableModel.h"

#include <QList>
#include <QMetaType>

#include <atomic>
#include <mutex>
#include <vector>

// A row-vector model with a value class per column; counts how often it is asked for a
// column's class and for its cells.
class TypedModel : public DefaultTableModel {
public:
    TypedModel(const QStringList& titles, QList<QMetaType> classes, int rows = 0)
        : DefaultTableModel(titles, rows), classes_(std::move(classes)) {}

    QMetaType getColumnClass(int column) const override {
        ++classQueries;
        // Any column outside the given list, negative ones included, reports QString.
        return column >= 0 && column < classes_.size() ? classes_[column] : QMetaType::fromType<QString>();
    }
    bool isCellEditable(int, int) const override { return true; }
    QVariant getValueAt(int row, int column) const override {
        ++cellReads;
        return DefaultTableModel::getValueAt(row, column);
    }
    std::vector<QVariant> getColumnValues(int column) const override {
        ++columnReads;
        return DefaultTableModel::getColumnValues(column);
    }

    // The counters are mutable atomics so the const overrides can count, and counts stay exact
    // when reads come from several threads.
    mutable std::atomic<int> classQueries{0};
    mutable std::atomic<int> cellReads{0};
    mutable std::atomic<int> columnReads{0};

private:
    QList<QMetaType> classes_;
};

// Records every event it hears.
class RecordingListener : public TableModelListener {
public:
    void tableChanged(const TableModelEvent& e) override {
        std::lock_guard lock(mutex);
        events.push_back(e);
    }
    std::vector<TableModelEvent> take() {
        std::lock_guard lock(mutex);
        // Swaps in an empty vector under the lock, so each event is returned by exactly one
        // take().
        return std::exchange(events, {});
    }

private:
    std::mutex mutex;
    std::vector<TableModelEvent> events;
};
