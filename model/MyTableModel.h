#pragma once

#include "toolkit/DefaultTableModel.h"

#include <atomic>
#include <cstdint>
#include <vector>

// The model of both tables: a query row or a run-log row per row, a value class per column
// derived from its title, one editing switch for the whole table.
class MyTableModel : public DefaultTableModel {
public:
    MyTableModel(const QStringList& columnTitles, int rowCount);

    bool isCellEditable(int row, int column) const override;
    QMetaType getColumnClass(int column) const override;

    virtual void setEditable(bool flag);
    // Restarts the query-row numbering of the whole class: the next query row is 1.
    virtual void resetRowNumber();
    virtual void addRunlogRow(const QVariant& number, const QVariant& server, const QVariant& product,
                              const QVariant& file, const QVariant& status, const QVariant& startTime,
                              const QVariant& endTime, const QVariant& dlTime, const QVariant& size);
    // No value in a text cell when its argument is a null QString.
    virtual void addQueryRow(const QString& server, const QString& file, const QString& returnType);

    static int getQNumber() { return qNumber.load(); }

private:
    static QMetaType classOfTitle(const QString& title);

    std::vector<QMetaType> columnClasses;
    std::atomic<bool> editable{false};
    // The number given to the last query row; shared by every model.
    static std::atomic<std::int32_t> qNumber;
};
