#pragma once

#include "TableModel.h"

#include <QAbstractTableModel>
#include <QString>

#include <atomic>

class QThread;

// Shows one of our table models in a QTableView.
//
// The model may announce changes on any thread; the adapter replays them on the thread it
// lives on (the GUI thread) and tells the view only of rows it has published, so the view
// never reads a row it has not been told of. Bursts of changes are coalesced into one update.
// Of a model that reorders rows (a sorted view) the adapter publishes the order as well:
// the view sees the order change only where it is told of it, never halfway through a change.
class QtTableAdapter : public QAbstractTableModel, public TableModelListener {
    Q_OBJECT
public:
    explicit QtTableAdapter(TableModel* model, QObject* parent = nullptr);
    ~QtTableAdapter() override;

    TableModel* tableModel() const { return model; }
    // The tool tip of every column title.
    void setHeaderToolTip(const QString& text);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Any thread.
    void tableChanged(const TableModelEvent& e) override;

private:
    void flush();
    bool replayRemoval(const TableModelEvent& e);
    // The row of rowSource behind a published row; -1 for a row being removed.
    int sourceRow(int row) const;

    TableModel* const model;
    ReorderingModel* const reordering;
    TableModel* const rowSource;
    QThread* const guiThread;
    std::atomic<bool> pending{false};
    // GUI thread only.
    int published = 0;
    int columns = 0;
    // The published order of a reordering model; empty for the model's own order.
    std::vector<int> shownOrder;
    // While a removal is announced the model has already lost the rows; the view is still
    // shown the rows it knows, those after the removed ones read from their new places.
    int removingFirst = -1;
    int removingCount = 0;
    QString headerToolTip;
};
