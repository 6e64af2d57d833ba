/*
 * Passes every call through to the wrapped model. When no model is set, it answers with no value,
 * zero rows and columns, nothing editable, and the base class's names and classes. Changes the
 * model announces are passed on unchanged to this model's own listeners. The destructor and
 * setModel keep it registered only with the model it currently wraps.
 */
#include "tablesort/TableMap.h"

TableMap::~TableMap() {
    // Unregisters so the model never announces to a destroyed listener.
    if (model) model->removeTableModelListener(this);
}

void TableMap::setValueAt(const QVariant& value, int row, int column) {
    if (model) model->setValueAt(value, row, column);
}

bool TableMap::isCellEditable(int row, int column) const {
    return model && model->isCellEditable(row, column);
}

QVariant TableMap::getValueAt(int row, int column) const {
    return model ? model->getValueAt(row, column) : QVariant();
}

int TableMap::getRowCount() const { return model ? model->getRowCount() : 0; }

QString TableMap::getColumnName(int column) const {
    return model ? model->getColumnName(column) : AbstractTableModel::getColumnName(column);
}

int TableMap::getColumnCount() const { return model ? model->getColumnCount() : 0; }

QMetaType TableMap::getColumnClass(int column) const {
    return model ? model->getColumnClass(column) : AbstractTableModel::getColumnClass(column);
}

std::vector<QVariant> TableMap::getColumnValues(int column) const {
    return model ? model->getColumnValues(column) : std::vector<QVariant>();
}

// Sends the same event on to this model's listeners.
void TableMap::tableChanged(const TableModelEvent& e) { fireTableChanged(e); }

void TableMap::setModel(TableModel* m) {
    // The model wrapped before would otherwise keep announcing to us.
    if (model) model->removeTableModelListener(this);
    model = m;
    if (model) model->addTableModelListener(this);
}
