#include "toolkit/QtTableAdapter.h"

#include <QThread>

#include <algorithm>
#include <climits>
#include <iterator>

QtTableAdapter::QtTableAdapter(TableModel* m, QObject* parent)
    : QAbstractTableModel(parent),
      model(m),
      reordering(dynamic_cast<ReorderingModel*>(m)),
      rowSource(reordering ? reordering->getRowSource() : m),
      guiThread(thread()) {
    replayTimer.setSingleShot(true);
    // Never early: the interval is the least time between two replays.
    replayTimer.setTimerType(Qt::PreciseTimer);
    connect(&replayTimer, &QTimer::timeout, this, &QtTableAdapter::flush);
    // Listening first: a row added before the count is read is then caught by a flush.
    model->addTableModelListener(this);
    published = model->getRowCount();
    columns = model->getColumnCount();
    if (reordering) shownOrder = reordering->getViewOrder();
}

QtTableAdapter::~QtTableAdapter() { model->removeTableModelListener(this); }

void QtTableAdapter::setHeaderToolTip(const QString& text) {
    headerToolTip = text;
    if (columns > 0) emit headerDataChanged(Qt::Horizontal, 0, columns - 1);
}

int QtTableAdapter::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : published; }

int QtTableAdapter::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns; }

int QtTableAdapter::sourceRow(int row) const {
    // Rows added since the order was published show in the model's order.
    if (!shownOrder.empty() && row < static_cast<int>(shownOrder.size()))
        row = shownOrder[static_cast<size_t>(row)];
    if (removed.empty()) return row;
    // The highest block at or below the row.
    const auto block = std::partition_point(removed.begin(), removed.end(),
                                            [row](const Removed& r) { return r.first > row; });
    if (block == removed.end()) return row;
    if (row < block->first + block->count) return -1;
    const int above = block == removed.begin() ? 0 : std::prev(block)->fromTop;
    return row - (removed.back().fromTop - above);
}

int QtTableAdapter::knownRow(int row) const {
    // From the lowest block up: a removal below the lowest, as a command makes them, stops at once.
    for (auto block = removed.rbegin(); block != removed.rend() && block->first <= row; ++block)
        row += block->count;
    return row;
}

void QtTableAdapter::addRemoved(int known, int count) {
    const auto below = std::partition_point(removed.begin(), removed.end(),
                                            [known](const Removed& r) { return r.first > known; });
    auto at = static_cast<size_t>(below - removed.begin());
    const bool joinsAbove = at > 0 && removed[at - 1].first == known + count;
    const bool joinsBelow = below != removed.end() && below->first + below->count == known;
    if (joinsAbove && joinsBelow) {
        removed[at - 1].first = below->first;
        removed[at - 1].count += count + below->count;
        removed.erase(below);
        --at;
    } else if (joinsAbove) {
        removed[at - 1].first = known;
        removed[at - 1].count += count;
        --at;
    } else if (joinsBelow) {
        below->count += count;
    } else {
        removed.insert(below, Removed{known, count, 0});
    }
    for (size_t i = at; i < removed.size(); ++i)
        removed[i].fromTop = (i > 0 ? removed[i - 1].fromTop : 0) + removed[i].count;
}

QVariant QtTableAdapter::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= published || index.column() >= columns) return {};
    const int row = sourceRow(index.row());
    const int column = index.column();
    if (row < 0) return {};
    const QMetaType type = model->getColumnClass(column);
    const bool isBool = type == QMetaType::fromType<bool>();
    switch (role) {
        case Qt::DisplayRole: {
            if (isBool) return {};
            const QVariant value = rowSource->getValueAt(row, column);
            return value.isValid() ? QVariant(value.toString()) : QVariant();
        }
        case Qt::EditRole: {
            const QVariant value = rowSource->getValueAt(row, column);
            // An empty cell is edited with the editor of its column's class.
            return value.isValid() || isBool ? value : QVariant(type);
        }
        case Qt::CheckStateRole:
            if (!isBool) return {};
            return static_cast<int>(rowSource->getValueAt(row, column).toBool() ? Qt::Checked
                                                                                : Qt::Unchecked);
        case Qt::TextAlignmentRole:
            if (isNumberClass(type)) return static_cast<int>(Qt::AlignRight | Qt::AlignVCenter);
            return {};
        default:
            return {};
    }
}

bool QtTableAdapter::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.row() >= published || index.column() >= columns) return false;
    // The edit reaches the model row the view shows there.
    const int row = sourceRow(index.row());
    const int column = index.column();
    // A row published but gone from the model (removed on another thread) takes no write.
    if (row < 0 || row >= rowSource->getRowCount() || !rowSource->isCellEditable(row, column)) return false;
    const QMetaType type = model->getColumnClass(column);
    if (type == QMetaType::fromType<bool>()) {
        if (role != Qt::CheckStateRole && role != Qt::EditRole) return false;
        const bool checked = role == Qt::CheckStateRole ? value.toInt() == Qt::Checked : value.toBool();
        rowSource->setValueAt(QVariant(checked), row, column);
        return true;
    }
    if (role != Qt::EditRole) return false;
    QVariant converted = value;
    if (converted.isValid() && converted.metaType() != type && !converted.convert(type)) return false;
    // The view hears of the change through the model's own announcement.
    rowSource->setValueAt(converted, row, column);
    return true;
}

Qt::ItemFlags QtTableAdapter::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const int row = index.row() < published ? sourceRow(index.row()) : -1;
    if (row >= 0 && rowSource->isCellEditable(row, index.column())) {
        if (model->getColumnClass(index.column()) == QMetaType::fromType<bool>())
            f |= Qt::ItemIsUserCheckable;
        else
            f |= Qt::ItemIsEditable;
    }
    return f;
}

QVariant QtTableAdapter::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && section >= 0 && section < columns) {
        if (role == Qt::DisplayRole) return model->getColumnName(section);
        if (role == Qt::ToolTipRole) return headerToolTip.isEmpty() ? QVariant() : QVariant(headerToolTip);
        return {};
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

void QtTableAdapter::tableChanged(const TableModelEvent& e) {
    const bool onGuiThread = QThread::currentThread() == guiThread;
    if (onGuiThread && e.getType() == TableModelEvent::DELETE && holdRemoval(e)) {
        if (holds == 0) flush();
        return;
    }
    note(e);
    if (onGuiThread) {
        if (!flushPosted) {
            flushPosted = true;
            QMetaObject::invokeMethod(this, &QtTableAdapter::flush, Qt::QueuedConnection);
        }
        return;
    }
    // Here changes cross from the announcing thread to the GUI thread: the announcer only
    // records what changed and, once per replay, posts a call; the view hears of the change
    // in flush() alone. Changes from a download thread come at every block.
    if (pending.exchange(true)) return;
    QMetaObject::invokeMethod(this, &QtTableAdapter::replayDue, Qt::QueuedConnection);
}

void QtTableAdapter::note(const TableModelEvent& e) {
    std::lock_guard lock(changedLock);
    // A reordering model's own announcement is a new order: every row may show another row.
    if ((reordering && e.getSource() == model) || e.getFirstRow() == TableModelEvent::HEADER_ROW) {
        changed.all = true;
        return;
    }
    const int first = std::max(e.getFirstRow(), 0);
    if (e.getType() != TableModelEvent::UPDATE) {
        changed.movedFrom = std::min(changed.movedFrom, first);
        changed.rowsRemoved = changed.rowsRemoved || e.getType() == TableModelEvent::DELETE;
        return;
    }
    const bool allColumns = e.getColumn() == TableModelEvent::ALL_COLUMNS;
    changed.firstRow = std::min(changed.firstRow, first);
    changed.lastRow = std::max(changed.lastRow, e.getLastRow());
    changed.firstColumn = std::min(changed.firstColumn, allColumns ? 0 : e.getColumn());
    changed.lastColumn = std::max(changed.lastColumn, allColumns ? INT_MAX : e.getColumn());
}

void QtTableAdapter::replayDue() {
    const qint64 intervalNs = std::chrono::nanoseconds(replayInterval).count();
    const qint64 waitNs = sinceFlush.isValid() ? intervalNs - sinceFlush.nsecsElapsed() : 0;
    if (waitNs <= 0)
        flush();
    else if (!replayTimer.isActive())
        replayTimer.start(static_cast<int>((waitNs + 999999) / 1000000));
}

bool QtTableAdapter::holdRemoval(const TableModelEvent& e) {
    const int first = e.getFirstRow();
    const int last = e.getLastRow();
    // Only while the view knows every earlier change, but for removals held here, can the
    // removal be told as it is.
    if (pending.load() || flushPosted || first < 0 || last < first || model->getColumnCount() != columns)
        return false;
    const int count = last - first + 1;
    // Told at once, a removal must be the model's latest change; held, the count is checked
    // once all are in, as a model may announce rows it removed in one step.
    if (holds == 0 && model->getRowCount() != published - count) return false;
    const int known = knownRow(first);
    // Rows the view knows, in one block.
    if (known + count > published || knownRow(last) != known + count - 1) return false;
    addRemoved(known, count);
    return true;
}

bool QtTableAdapter::tellRemovals(const Changed& c, int rows) {
    // Rows still shown in an order of their own all move, back into the model's order.
    if (!shownOrder.empty() || removed.size() > static_cast<size_t>(mostBlocksTold) || c.all ||
        c.movedFrom != INT_MAX || rows != published - removed.back().fromTop)
        return false;
    while (!removed.empty()) {
        const Removed block = removed.front();
        beginRemoveRows(QModelIndex(), block.first, block.first + block.count - 1);
        removed.erase(removed.begin());
        for (Removed& r : removed) r.fromTop -= block.count;
        published -= block.count;
        endRemoveRows();
    }
    return true;
}

void QtTableAdapter::resetTo(int rows, int cols) {
    beginResetModel();
    columns = cols;
    published = rows;
    removed.clear();
    if (reordering) shownOrder = reordering->getViewOrder();
    endResetModel();
}

void QtTableAdapter::flush() {
    // First, so that a change announced from here on asks for a replay of its own.
    flushPosted = false;
    pending.store(false);
    replayTimer.stop();
    sinceFlush.start();
    Changed c;
    {
        std::lock_guard lock(changedLock);
        std::swap(c, changed);
    }
    const int n = model->getRowCount();
    const int cols = model->getColumnCount();
    if (cols != columns || (!removed.empty() && !tellRemovals(c, n))) {
        resetTo(n, cols);
        return;
    }
    // Rows the view had already: only these may have changed under it.
    const int known = std::min(published, n);
    // Rows the view knows moved up: told only as rows gone at the end, other rows would take
    // their places under the view's selection and its open editor.
    if (c.rowsRemoved && c.movedFrom < known) {
        resetTo(n, cols);
        return;
    }
    if (n > published) {
        beginInsertRows(QModelIndex(), published, n - 1);
        published = n;
        endInsertRows();
    } else if (n < published) {
        beginRemoveRows(QModelIndex(), n, published - 1);
        published = n;
        endRemoveRows();
    }
    if (reordering) {
        std::vector<int> order = reordering->getViewOrder();
        // While rows are shown in an order of their own, a changed model row may be at any
        // view row.
        if (order != shownOrder || !order.empty()) c.all = true;
        shownOrder = std::move(order);
    }
    if (known == 0 || columns == 0) return;
    // Rows the view knows that moved show other cells now.
    if (c.movedFrom < known) {
        c.firstRow = std::min(c.firstRow, c.movedFrom);
        c.lastRow = INT_MAX;
        c.firstColumn = 0;
        c.lastColumn = INT_MAX;
    }
    if (c.all) {
        emit dataChanged(index(0, 0), index(known - 1, columns - 1));
        return;
    }
    const int lastRow = std::min(c.lastRow, known - 1);
    const int lastColumn = std::min(c.lastColumn, columns - 1);
    if (c.firstRow <= lastRow && c.firstColumn <= lastColumn)
        emit dataChanged(index(c.firstRow, c.firstColumn), index(lastRow, lastColumn));
}

QtTableAdapter::HeldRemovals::HeldRemovals(QtTableAdapter* a) : adapter(a) {
    if (adapter) ++adapter->holds;
}

QtTableAdapter::HeldRemovals::~HeldRemovals() {
    if (adapter && --adapter->holds == 0 && !adapter->removed.empty()) adapter->flush();
}
