#pragma once

#include "toolkit/TableModel.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <climits>
#include <mutex>

class QThread;

// Shows one of our table models in a QTableView.
//
// The model may announce changes on any thread; the adapter replays them on the thread it
// lives on (the GUI thread) and tells the view only of rows it has published, so the view
// never reads a row it has not been told of. Changes announced on the GUI thread (the user's
// edits, sorts and commands) are replayed at the next turn of the event loop; changes from
// other threads, which a download makes at every block, at most once per `replayInterval`,
// so the view repaints at a rate of its own however often rows change. A replay tells the view
// only the range of cells that changed.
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
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Any thread.
    void tableChanged(const TableModelEvent& e) override;

    static constexpr std::chrono::milliseconds replayInterval{35};

private:
    // The cells changed since the last replay, as one box; `all` when every cell may have.
    struct Changed {
        bool all = false;
        // The first row at which rows were inserted or removed: every later row has moved.
        int movedFrom = INT_MAX;
        int firstRow = INT_MAX;
        int lastRow = -1;
        int firstColumn = INT_MAX;
        int lastColumn = -1;
    };

    void note(const TableModelEvent& e);
    // GUI thread: a replay now, or when replayInterval has passed since the last one.
    void replayDue();
    void flush();
    bool replayRemoval(const TableModelEvent& e);
    // The row of rowSource behind a published row; -1 for a row being removed.
    int sourceRow(int row) const;

    TableModel* const model;
    ReorderingModel* const reordering;
    TableModel* const rowSource;
    QThread* const guiThread;
    // A replay has been asked for from another thread.
    std::atomic<bool> pending{false};
    std::mutex changedLock;
    Changed changed;
    // GUI thread only.
    bool flushPosted = false;
    QElapsedTimer sinceFlush;
    QTimer replayTimer;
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
