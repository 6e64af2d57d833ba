#include "TableSorter.h"

#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTableView>

#include <algorithm>
#include <climits>

namespace {

int sign(int value) { return (value > 0) - (value < 0); }

// The value as a double; the kinds our models hold are read directly, as the general
// conversion is most of the cost of sorting a large table.
bool asDouble(const QVariant& v, double& out) {
    switch (v.metaType().id()) {
    case QMetaType::Int:
        out = *static_cast<const int*>(v.constData());
        return true;
    case QMetaType::LongLong:
        out = static_cast<double>(*static_cast<const qlonglong*>(v.constData()));
        return true;
    case QMetaType::Double:
        out = *static_cast<const double*>(v.constData());
        return true;
    default: {
        bool ok = false;
        out = v.toDouble(&ok);
        return ok;
    }
    }
}

int compareText(const QVariant& a, const QVariant& b) {
    const QMetaType text = QMetaType::fromType<QString>();
    if (a.metaType() == text && b.metaType() == text)
        return sign(QString::compare(*static_cast<const QString*>(a.constData()),
                                     *static_cast<const QString*>(b.constData()),
                                     Qt::CaseSensitive));
    return sign(QString::compare(a.toString(), b.toString(), Qt::CaseSensitive));
}

template <typename T>
int order(T a, T b) {
    if (a < b) return -1;
    if (a > b) return 1;
    return 0;
}

}  // namespace

TableSorter::TableSorter(TableModel* model) { setModel(model); }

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
    fireTableChanged(TableModelEvent(this, 0, INT_MAX, TableModelEvent::ALL_COLUMNS,
                                     TableModelEvent::UPDATE));
}

void TableSorter::sortByColumn(int column) { sortByColumn(column, true); }

void TableSorter::sort(QObject*) {
    // Sorted outside the index lock, so a model change on another thread never waits for
    // a sort; a sort overtaken by such a change is dropped, as the view is back in model order.
    std::vector<int> to;
    std::uint64_t startGeneration;
    {
        std::lock_guard lock(indexesLock);
        to = indexes;
        startGeneration = generation;
    }
    std::vector<int> from(to);
    shuttlesort(from, to, 0, static_cast<int>(to.size()));
    std::lock_guard lock(indexesLock);
    if (generation != startGeneration) return;
    indexes.swap(to);
    identity = std::is_sorted(indexes.begin(), indexes.end());
}

void TableSorter::shuttlesort(std::vector<int>& from, std::vector<int>& to, int low, int high) {
    if (high - low < 2) return;
    const int middle = (low + high) / 2;
    shuttlesort(to, from, low, middle);
    shuttlesort(to, from, middle, high);

    if (high - low >= 4 && compare(from[middle - 1], from[middle]) <= 0) {
        std::copy(from.begin() + low, from.begin() + high, to.begin() + low);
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
    const QVariant a = model->getValueAt(row1, column);
    const QVariant b = model->getValueAt(row2, column);

    if (!a.isValid() && !b.isValid()) return 0;
    if (!a.isValid()) return -1;
    if (!b.isValid()) return 1;

    if (isNumberClass(type)) {
        double d1 = 0;
        double d2 = 0;
        if (!asDouble(a, d1) || !asDouble(b, d2)) return 0;
        return order(d1, d2);
    }
    if (type == QMetaType::fromType<QDateTime>())
        return order(a.toDateTime().toMSecsSinceEpoch(), b.toDateTime().toMSecsSinceEpoch());
    if (type == QMetaType::fromType<QString>()) return compareText(a, b);
    if (type == QMetaType::fromType<bool>()) return order(a.toBool(), b.toBool());
    return compareText(a, b);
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
        if (count > 0 && (me->position() - pressPosition).manhattanLength() <=
                             QApplication::startDragDistance())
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
    if (clickCount == 1 && column != -1)
        sorter->sortByColumn(column, !(e->modifiers() & Qt::ShiftModifier));
}
