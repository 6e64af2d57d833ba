/*
 * Declares the pass-through model, which acts as a TableModel for views and as a listener of the
 * model it wraps. The wrapped model is not deleted here.
 */
#pragma once

#include "toolkit/AbstractTableModel.h"

// A model that stands in front of another and passes every question and change through.
class TableMap : public AbstractTableModel, public TableModelListener {
public:
    TableMap() = default;
    ~TableMap() override;

    void setValueAt(const QVariant& value, int row, int column) override;
    bool isCellEditable(int row, int column) const override;
    QVariant getValueAt(int row, int column) const override;
    int getRowCount() const override;
    QString getColumnName(int column) const override;
    int getColumnCount() const override;
    QMetaType getColumnClass(int column) const override;
    std::vector<QVariant> getColumnValues(int column) const override;

    void tableChanged(const TableModelEvent& e) override;
    virtual void setModel(TableModel* model);
    TableModel* getModel() const { return model; }

protected:
    // Null until setModel; subclasses read it directly and must check for null.
    TableModel* model = nullptr;
};
