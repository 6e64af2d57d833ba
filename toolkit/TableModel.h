#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <climits>
#include <vector>

class TableModel;

// The value classes that hold a number (integer, long integer, floating point and the like):
// sorted as numbers, shown right-aligned.
inline bool isNumberClass(const QMetaType& type) {
    switch (type.id()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::SChar:
        case QMetaType::UChar:
            return true;
        default:
            return false;
    }
}

// One change of a table model: which rows, which column, what kind.
class TableModelEvent {
public:
    enum Type { DELETE = -1, UPDATE = 0, INSERT = 1 };
    static constexpr int ALL_COLUMNS = -1;
    static constexpr int HEADER_ROW = -1;
    // "every row from firstRow on"
    static constexpr int EVERY_ROW = INT_MAX;

    // Everything may have changed, the structure included.
    explicit TableModelEvent(TableModel* source)
        : source_(source), firstRow_(0), lastRow_(EVERY_ROW), column_(ALL_COLUMNS), type_(UPDATE) {}
    TableModelEvent(TableModel* source, int row)
        : source_(source), firstRow_(row), lastRow_(row), column_(ALL_COLUMNS), type_(UPDATE) {}
    TableModelEvent(TableModel* source, int firstRow, int lastRow, int column = ALL_COLUMNS,
                    Type type = UPDATE)
        : source_(source), firstRow_(firstRow), lastRow_(lastRow), column_(column), type_(type) {}

    TableModel* getSource() const { return source_; }
    int getFirstRow() const { return firstRow_; }
    int getLastRow() const { return lastRow_; }
    int getColumn() const { return column_; }
    Type getType() const { return type_; }

private:
    TableModel* source_;
    int firstRow_;
    int lastRow_;
    int column_;
    Type type_;
};

class TableModelListener {
public:
    virtual ~TableModelListener() = default;
    virtual void tableChanged(const TableModelEvent& e) = 0;
};

// A row-and-column model. A cell holds no value (an invalid QVariant) or one value;
// a column's value class is a QMetaType.
class TableModel {
public:
    virtual ~TableModel() = default;
    virtual int getRowCount() const = 0;
    virtual int getColumnCount() const = 0;
    virtual QString getColumnName(int column) const = 0;
    virtual QMetaType getColumnClass(int column) const = 0;
    virtual bool isCellEditable(int row, int column) const = 0;
    virtual QVariant getValueAt(int row, int column) const = 0;
    virtual void setValueAt(const QVariant& value, int row, int column) = 0;
    // Every cell of a column in row order, at once: a model that guards its rows reads them
    // under one hold of its lock.
    virtual std::vector<QVariant> getColumnValues(int column) const {
        std::vector<QVariant> cells;
        const int rows = getRowCount();
        cells.reserve(static_cast<size_t>(std::max(rows, 0)));
        for (int r = 0; r < rows; ++r) cells.push_back(getValueAt(r, column));
        return cells;
    }
    virtual void addTableModelListener(TableModelListener* l) = 0;
    virtual void removeTableModelListener(TableModelListener* l) = 0;
};

// A model that shows the rows of another model in an order of its own. A view that reads
// from another thread than the one that changes the order takes a copy of the order and
// reads the other model's rows through it.
class ReorderingModel {
public:
    virtual ~ReorderingModel() = default;
    // The model whose rows are shown.
    virtual TableModel* getRowSource() const = 0;
    // The row of getRowSource() shown at each row; empty while that is the model's order.
    virtual std::vector<int> getViewOrder() const = 0;
};
