#pragma once

#include "toolkit/TableModel.h"

#include <memory>
#include <mutex>
#include <vector>

// Keeps the listeners of a model and announces events to them.
// Listeners may be added from any thread; an event is announced on the caller's thread,
// never while the list's lock is held, so a listener may call back into the model.
class AbstractTableModel : public TableModel {
public:
    QString getColumnName(int column) const override;
    QMetaType getColumnClass(int column) const override;
    bool isCellEditable(int row, int column) const override;
    void setValueAt(const QVariant& value, int row, int column) override;
    void addTableModelListener(TableModelListener* l) override;
    void removeTableModelListener(TableModelListener* l) override;

    void fireTableChanged(const TableModelEvent& e);
    void fireTableDataChanged();
    void fireTableStructureChanged();
    void fireTableRowsInserted(int firstRow, int lastRow);
    void fireTableRowsUpdated(int firstRow, int lastRow);
    void fireTableRowsDeleted(int firstRow, int lastRow);
    void fireTableCellUpdated(int row, int column);

    // "A", "B", ..., "Z", "AA", ...: the name of a column that has no title of its own.
    static QString generatedColumnName(int column);

private:
    using Listeners = std::vector<TableModelListener*>;

    mutable std::mutex listenersLock_;
    // Replaced, never changed, when a listener comes or goes: an announcement takes the list
    // as it is without copying it, as a model announces a change per cell written.
    std::shared_ptr<const Listeners> listeners_ = std::make_shared<const Listeners>();
};
