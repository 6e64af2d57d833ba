/*
 * Defaults for a table model: lettered column names, string cells, nothing editable, and writes
 * ignored. Listeners are kept in a list that is replaced on each change, and every fire helper
 * builds a TableModelEvent and hands it to fireTableChanged.
 */
#include "toolkit/AbstractTableModel.h"

#include <algorithm>

QString AbstractTableModel::getColumnName(int column) const { return generatedColumnName(column); }

QMetaType AbstractTableModel::getColumnClass(int) const { return QMetaType::fromType<QString>(); }

bool AbstractTableModel::isCellEditable(int, int) const { return false; }

void AbstractTableModel::setValueAt(const QVariant&, int, int) {}

void AbstractTableModel::addTableModelListener(TableModelListener* l) {
    std::lock_guard lock(listenersLock_);
    // Copy, change and swap happen under the lock. An announcement already under way keeps the old
    // list alive through its own pointer, so it is not disturbed.
    auto changed = std::make_shared<Listeners>(*listeners_);
    changed->push_back(l);
    listeners_ = std::move(changed);
}

void AbstractTableModel::removeTableModelListener(TableModelListener* l) {
    std::lock_guard lock(listenersLock_);
    auto changed = std::make_shared<Listeners>(*listeners_);
    // Removes every entry equal to `l`; if `l` is absent, the new list equals the old.
    changed->erase(std::remove(changed->begin(), changed->end(), l), changed->end());
    listeners_ = std::move(changed);
}

void AbstractTableModel::fireTableChanged(const TableModelEvent& e) {
    std::shared_ptr<const Listeners> current;
    {
        std::lock_guard lock(listenersLock_);
        // Only taking the pointer needs the lock; the listeners are then called without it.
        current = listeners_;
    }
    // Last registered hears first, always: a listener may rely on the order.
    for (auto it = current->rbegin(); it != current->rend(); ++it) (*it)->tableChanged(e);
}

void AbstractTableModel::fireTableDataChanged() { fireTableChanged(TableModelEvent(this)); }

void AbstractTableModel::fireTableStructureChanged() {
    // A HEADER_ROW event tells listeners that the columns themselves changed.
    fireTableChanged(TableModelEvent(this, TableModelEvent::HEADER_ROW));
}

void AbstractTableModel::fireTableRowsInserted(int firstRow, int lastRow) {
    fireTableChanged(
        TableModelEvent(this, firstRow, lastRow, TableModelEvent::ALL_COLUMNS, TableModelEvent::INSERT));
}

void AbstractTableModel::fireTableRowsUpdated(int firstRow, int lastRow) {
    fireTableChanged(
        TableModelEvent(this, firstRow, lastRow, TableModelEvent::ALL_COLUMNS, TableModelEvent::UPDATE));
}

void AbstractTableModel::fireTableRowsDeleted(int firstRow, int lastRow) {
    fireTableChanged(
        TableModelEvent(this, firstRow, lastRow, TableModelEvent::ALL_COLUMNS, TableModelEvent::DELETE));
}

void AbstractTableModel::fireTableCellUpdated(int row, int column) {
    fireTableChanged(TableModelEvent(this, row, row, column, TableModelEvent::UPDATE));
}

QString AbstractTableModel::generatedColumnName(int column) {
    QString result;
    // Names columns in base 26 with no zero digit. Column 25 gives "Z". Column 26 gives "A" and
    // then 26/26-1=0, so "AA". Column 27 gives "B", then "A", so "AB". A negative column gives an
    // empty string.
    for (; column >= 0; column = column / 26 - 1) result.prepend(QChar('A' + column % 26));
    return result;
}
