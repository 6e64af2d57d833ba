#pragma once

#include "toolkit/TableModel.h"

#include <QObject>

#include <atomic>

class QTableView;

// Keeps a number column of a table view wide enough to show its widest number whole, and never
// narrower than its preferred width. The column widens when a number with more characters than
// any before comes in, inserted or written; it does not narrow by itself. Each cell inserted or
// written is read once, on the thread that announces it; the column is resized on the view's
// thread. Lives as a child of the view.
class NumberColumnWidth : public QObject, public TableModelListener {
public:
    // `model`: the model whose rows the view shows, in whatever order.
    NumberColumnWidth(QTableView* view, TableModel* model, int column, int preferredWidth);
    ~NumberColumnWidth() override;
    NumberColumnWidth(const NumberColumnWidth&) = delete;
    NumberColumnWidth& operator=(const NumberColumnWidth&) = delete;

    // Any thread.
    void tableChanged(const TableModelEvent& e) override;

    // The width a cell of this view needs for a number of `characters` characters, with the
    // style's margins and the grid's line.
    int widthFor(int characters) const;

private:
    void note(int characters);
    // View's thread.
    void fit();

    QTableView* const view;
    TableModel* const model;
    const int column;
    const int preferredWidth;
    // The characters of the widest number seen so far.
    std::atomic<int> widest{0};
    // The characters the column was last widened for; view's thread only.
    int fitted = 0;
};
