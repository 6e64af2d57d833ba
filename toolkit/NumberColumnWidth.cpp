#include "toolkit/NumberColumnWidth.h"

#include <QHeaderView>
#include <QStyleOptionViewItem>
#include <QTableView>

#include <algorithm>

namespace {
// The characters a value is shown with; a number's without making its text.
int charactersOf(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong: {
            const qlonglong n = value.toLongLong();
            unsigned long long magnitude = n < 0 ? 0ULL - static_cast<unsigned long long>(n) : n;
            int characters = n < 0 ? 2 : 1;
            for (; magnitude >= 10; magnitude /= 10) ++characters;
            return characters;
        }
        default:
            return value.isValid() ? static_cast<int>(value.toString().size()) : 0;
    }
}

// Past this many rows, one read of the whole column costs less than a read per row.
constexpr int rowsReadOneByOne = 256;
}  // namespace

NumberColumnWidth::NumberColumnWidth(QTableView* tableView, TableModel* tableModel, int numberColumn,
                                     int preferred)
    : QObject(tableView),
      view(tableView),
      model(tableModel),
      column(numberColumn),
      preferredWidth(preferred) {
    // Listening first: a row added while the rows are read is then heard of.
    model->addTableModelListener(this);
    tableChanged(TableModelEvent(model));
}

NumberColumnWidth::~NumberColumnWidth() { model->removeTableModelListener(this); }

void NumberColumnWidth::tableChanged(const TableModelEvent& e) {
    if (e.getType() == TableModelEvent::DELETE) return;
    if (e.getType() == TableModelEvent::UPDATE && e.getColumn() != TableModelEvent::ALL_COLUMNS &&
        e.getColumn() != column)
        return;
    const int first = std::max(e.getFirstRow(), 0);
    int last = e.getLastRow();
    int most = 0;
    // A row past the end reads as no value, so a few rows need not ask for the row count.
    if (last >= first && last - first < rowsReadOneByOne) {
        for (int r = first; r <= last; ++r) most = std::max(most, charactersOf(model->getValueAt(r, column)));
    } else {
        last = std::min(last, model->getRowCount() - 1);
        if (last < first) return;
        const std::vector<QVariant> cells = model->getColumnValues(column);
        const int end = std::min(last + 1, static_cast<int>(cells.size()));
        for (int r = first; r < end; ++r) most = std::max(most, charactersOf(cells[static_cast<size_t>(r)]));
    }
    note(most);
}

void NumberColumnWidth::note(int characters) {
    int seen = widest.load();
    while (characters > seen && !widest.compare_exchange_weak(seen, characters)) {}
    if (characters <= seen) return;
    // Crossing: the announcing thread (a download thread for the run log) only raises the atomic
    // `widest`; the column is resized in fit(), on the view's thread. A number gains a character
    // seldom, so this is posted a few times in a table's life.
    QMetaObject::invokeMethod(this, &NumberColumnWidth::fit, Qt::QueuedConnection);
}

int NumberColumnWidth::widthFor(int characters) const {
    QStyleOptionViewItem option;
    option.initFrom(view);
    // As the view sets up the option for each cell it paints.
    option.font = view->font();
    option.widget = view;
    option.features = QStyleOptionViewItem::HasDisplay;
    option.displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
    // Every place holds the widest digit (or the minus sign, when that is wider).
    QChar widestChar = u'-';
    for (const QChar c : QStringLiteral("0123456789"))
        if (option.fontMetrics.horizontalAdvance(c) > option.fontMetrics.horizontalAdvance(widestChar))
            widestChar = c;
    option.text = QString(characters, widestChar);
    const int cell = view->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), view).width();
    // The grid takes the last pixel of every cell.
    return cell + (view->showGrid() ? 1 : 0);
}

void NumberColumnWidth::fit() {
    const int characters = widest.load();
    QHeaderView* header = view->horizontalHeader();
    if (characters <= fitted || column >= header->count()) return;
    fitted = characters;
    const int width = std::max(preferredWidth, widthFor(characters));
    if (header->sectionSize(column) < width) header->resizeSection(column, width);
}
