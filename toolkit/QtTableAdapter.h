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
#include <vector>

class QThread;

// Shows one of our table models in a QTableView.
//
// The model may announce changes on any thread; the adapter replays them on the thread it
// lives on (the GUI thread) and tells the view only of rows it has published, so the view
// never reads a row it has not been told of. Changes announced on the GUI thread (the user's
// edits, sorts and commands) are replayed at the next turn of the event loop; changes from
// other threads, which a download makes at every block, at most once per `replayInterval`,
// so the view repaints at a rate of its own however often rows change. A replay tells the view
// only the range of cells that changed. Rows removed on the GUI thread are told at once, or,
// while a HeldRemovals lives, all in one step when it goes.
// Of a model that reorders rows (a sorted view) the adapter publishes the order as well:
// the view sees the order change only where it is told of it, never halfway through a change.
class QtTableAdapter : public QAbstractTableModel, public TableModelListener {
    Q_OBJECT
public:
    explicit QtTableAdapter(TableModel* model, QObject* parent = nullptr);
    ~QtTableAdapter() override;

    // GUI thread. While one lives, the rows removed on the GUI thread are held, and the view is
    // told of them in one step when the last one goes: told one by one, each removal costs the
    // view work in proportion to its rows and its selection.
    class HeldRemovals {
    public:
        // No adapter: holds nothing.
        explicit HeldRemovals(QtTableAdapter* adapter);
        ~HeldRemovals();
        HeldRemovals(const HeldRemovals&) = delete;
        HeldRemovals& operator=(const HeldRemovals&) = delete;

    private:
        QtTableAdapter* const adapter;
    };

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
    // Held removals in more blocks of rows than this are told as one reset, which clears the
    // selection: each block told costs the view a pass over its rows and its selection.
    static constexpr int mostBlocksTold = 16;

private:
    // The cells changed since the last replay, as one box; `all` when every cell may have.
    struct Changed {
        bool all = false;
        // The first row at which rows were inserted or removed: every later row has moved.
        int movedFrom = INT_MAX;
        bool rowsRemoved = false;
        int firstRow = INT_MAX;
        int lastRow = -1;
        int firstColumn = INT_MAX;
        int lastColumn = -1;
    };

    // Rows removed on the GUI thread that the view has not been told of, as a block of the rows
    // of rowSource that it knows.
    struct Removed {
        int first;
        int count;
        // The rows removed in this block and every higher one.
        int fromTop;
    };

    void note(const TableModelEvent& e);
    // GUI thread: a replay now, or when replayInterval has passed since the last one.
    void replayDue();
    void flush();
    // Keeps a removal to be told later; false when the view may not know every earlier change.
    bool holdRemoval(const TableModelEvent& e);
    // The known row of rowSource behind a row of rowSource as it is now.
    int knownRow(int row) const;
    void addRemoved(int known, int count);
    // Tells the view of the held removals block by block, the highest first; false when they
    // must be told by a reset instead.
    bool tellRemovals(const Changed& c, int rows);
    void resetTo(int rows, int cols);
    // The row of rowSource behind a published row; -1 for a row removed.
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
    // Until the view is told of a removal the model has already lost the rows; the view is
    // still shown the rows it knows, those after the removed ones read from their new places.
    // Highest first.
    std::vector<Removed> removed;
    int holds = 0;
    QString headerToolTip;
};
