#include "tablesort/TableSorter.h"

#include "tablesort/SortKeys.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTableView>

#include <algorithm>
#include <climits>

namespace {

// The merge of shuttlesort: from[low..high) in order into to[low..high), the two arrays
// swapping roles at every level; a slice of four or more whose halves are already in order is
// copied at the cost of one comparison; ties take the left entry.
template <typename T, typename Compare>
void shuttle(T* from, T* to, int low, int high, Compare& compare) {
    if (high - low < 2) return;
    const int middle = low + (high - low) / 2;
    shuttle(to, from, low, middle, compare);
    shuttle(to, from, middle, high, compare);

    if (high - low >= 4 && compare(from[middle - 1], from[middle]) <= 0) {
        std::copy(from + low, from + high, to + low);
        return;
    }
    int p = low;
    int q = middle;
    for (int i = low; i < high; ++i) {
        if (q >= high || (p < middle && compare(from[p], from[q]) <= 0))
            to[i] = from[p++];
        else
            to[i] = from[q++];
    }
}

// The view order sorted on its entries: the rows in order back into `order`.
template <typename Compare>
void mergeOnKeys(std::vector<int>& order, std::vector<SortKeys::Entry> to, Compare& compare) {
    const int n = static_cast<int>(order.size());
    // A view already in order is what the merge would give back: found in n - 1 comparisons.
    int v = 1;
    while (v < n && compare(to[static_cast<size_t>(v - 1)], to[static_cast<size_t>(v)]) <= 0) ++v;
    if (v == n) return;
    std::vector<SortKeys::Entry> from(to);
    shuttle(from.data(), to.data(), 0, n, compare);
    for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = to[static_cast<size_t>(i)].row;
}

}  // namespace

TableSorter::TableSorter(TableModel* source) { setModel(source); }

void TableSorter::setValueAt(const QVariant& value, int row, int column) {
    const int r = modelRow(row);
    if (r >= 0 && model) model->setValueAt(value, r, column);
}

QVariant TableSorter::getValueAt(int row, int column) const {
    const int r = modelRow(row);
    if (r < 0 || !model) return {};
    return model->getValueAt(r, column);
}

void TableSorter::tableChanged(const TableModelEvent& e) {
    reallocateIndexes();
    fireTableChanged(e);
}

void TableSorter::setModel(TableModel* m) {
    TableMap::setModel(m);
    reallocateIndexes();
}

void TableSorter::sortByColumn(int column, bool asc) {
    {
        std::lock_guard lock(sortLock);
        ascending = asc;
        sortingColumns.clear();
        sortingColumns.push_back(column);
        sort(nullptr);
    }
    fireTableChanged(
        TableModelEvent(this, 0, INT_MAX, TableModelEvent::ALL_COLUMNS, TableModelEvent::UPDATE));
}

void TableSorter::sortByColumn(int column) { sortByColumn(column, true); }

void TableSorter::sort(QObject*) {
    // Sorted outside the index lock, so a model change on another thread never waits for
    // a sort; a sort overtaken by such a change is dropped, as the view is back in model order.
    std::vector<int> order;
    std::uint64_t startGeneration;
    {
        std::lock_guard lock(indexesLock);
        order = indexes;
        startGeneration = generation;
    }
    lastComparisons = 0;
    if (model && !sortingColumns.empty() && order.size() >= 2) sortOnKeys(order);
    std::lock_guard lock(indexesLock);
    if (generation != startGeneration) return;
    indexes.swap(order);
    identity = std::is_sorted(indexes.begin(), indexes.end());
}

void TableSorter::sortOnKeys(std::vector<int>& order) {
    // Each sort column's cells are read once, each column under one lock of the model; a row
    // removed since the order was taken reads as an empty cell, and the sort is dropped anyway.
    // The first column's keys come in view order, to be merged; any further column's by row.
    SortKeys first(model->getColumnClass(sortingColumns.front()),
                   model->getColumnValues(sortingColumns.front()), order);
    std::vector<SortKeys> more;
    for (size_t k = 1; k < sortingColumns.size(); ++k)
        more.emplace_back(model->getColumnClass(sortingColumns[k]),
                          model->getColumnValues(sortingColumns[k]));

    std::uint64_t comparisons = 0;
    const int direction = ascending ? 1 : -1;
    auto byOneColumn = [&](const SortKeys::Entry& a, const SortKeys::Entry& b) {
        ++comparisons;
        return direction * first.compare(a, b);
    };
    auto byColumns = [&](const SortKeys::Entry& a, const SortKeys::Entry& b) {
        ++comparisons;
        int r = first.compare(a, b);
        for (size_t k = 0; r == 0 && k < more.size(); ++k)
            r = more[k].compareAt(static_cast<size_t>(a.row), static_cast<size_t>(b.row));
        return direction * r;
    };
    if (more.empty())
        mergeOnKeys(order, first.takeEntries(), byOneColumn);
    else
        mergeOnKeys(order, first.takeEntries(), byColumns);
    lastComparisons = comparisons;
}

void TableSorter::shuttlesort(std::vector<int>& from, std::vector<int>& to, int low, int high) {
    auto compareRows = [this](int row1, int row2) { return compare(row1, row2); };
    shuttle(from.data(), to.data(), low, high, compareRows);
}

void TableSorter::reallocateIndexes() {
    std::lock_guard lock(indexesLock);
    // The count is read under the lock, so the last rebuild always sees the latest count.
    const int n = model ? model->getRowCount() : 0;
    if (identity) {
        const int old = static_cast<int>(indexes.size());
        if (n < old) indexes.resize(static_cast<size_t>(n));
        for (int i = old; i < n; ++i) indexes.push_back(i);
    } else {
        indexes.resize(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) indexes[static_cast<size_t>(i)] = i;
        identity = true;
    }
    ++generation;
}

int TableSorter::compareRowsByColumn(int row1, int row2, int column) {
    if (!model) return 0;
    const QMetaType type = model->getColumnClass(column);
    return SortKeys(type, {model->getValueAt(row1, column), model->getValueAt(row2, column)}).compareAt(0, 1);
}

int TableSorter::compare(int row1, int row2) {
    for (const int column : sortingColumns) {
        const int result = compareRowsByColumn(row1, row2, column);
        if (result != 0) return ascending ? result : -result;
    }
    return 0;
}

void TableSorter::addMouseListenerToHeaderInTable(QTableView* table) {
    // Rows are selected; a click on a title sorts and never selects a column.
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSortingEnabled(false);
    QHeaderView* header = table->horizontalHeader();
    auto* listener = new TableSorterHeaderListener(table, this);
    header->viewport()->installEventFilter(listener);
}

std::vector<QVariant> TableSorter::getColumnValues(int column) const {
    if (!model) return {};
    const std::vector<int> order = getIndexes();
    const std::vector<QVariant> cells = model->getColumnValues(column);
    std::vector<QVariant> shown;
    shown.reserve(order.size());
    for (const int r : order)
        shown.push_back(r < static_cast<int>(cells.size()) ? cells[static_cast<size_t>(r)] : QVariant());
    return shown;
}

std::vector<int> TableSorter::getIndexes() const {
    std::lock_guard lock(indexesLock);
    return indexes;
}

std::vector<int> TableSorter::getViewOrder() const {
    std::lock_guard lock(indexesLock);
    return identity ? std::vector<int>() : indexes;
}

int TableSorter::modelRow(int viewRow) const {
    std::lock_guard lock(indexesLock);
    if (viewRow < 0 || viewRow >= static_cast<int>(indexes.size())) return -1;
    return indexes[static_cast<size_t>(viewRow)];
}

TableSorterHeaderListener::TableSorterHeaderListener(QTableView* view, TableSorter* s)
    : QObject(view->horizontalHeader()), tableView(view), sorter(s) {}

bool TableSorterHeaderListener::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* me = static_cast<QMouseEvent*>(event);
            pressCount = event->type() == QEvent::MouseButtonPress ? 1 : 2;
            pressPosition = me->position();
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* me = static_cast<QMouseEvent*>(event);
            const int count = pressCount;
            pressCount = 0;
            // A drag (moving or resizing a column) is no click.
            if (count > 0 &&
                (me->position() - pressPosition).manhattanLength() <= QApplication::startDragDistance())
                mouseClicked(me, count);
            break;
        }
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

void TableSorterHeaderListener::mouseClicked(QMouseEvent* e, int clickCount) {
    if (!tableView) return;
    // The section under the click is a model column whatever order the view shows them in.
    const int column = tableView->horizontalHeader()->logicalIndexAt(e->position().toPoint());
    if (clickCount == 1 && column != -1) sorter->sortByColumn(column, !(e->modifiers() & Qt::ShiftModifier));
}
