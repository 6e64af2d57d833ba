#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <vector>

// The sort keys of one column, taken from its cells once per sort: how two rows compare in
// that column, ascending, without asking the model again. Empty cells come first; a number
// class compares as doubles, the date class by point in time, yes/no with no before yes,
// text by UTF-16 code unit (no collation, no case folding), any other class by text form.
class SortKeys {
public:
    // A model row with its key packed beside it: a merge over entries compares in place, and
    // looks at the row's whole text only where the packed part cannot decide.
    struct Entry {
        std::uint64_t high = 0;
        std::uint64_t low = 0;
        std::int32_t tail = 0;
        std::int32_t row = 0;
    };

    // type: the column's declared class; cells: its cells in model row order.
    SortKeys(QMetaType type, const std::vector<QVariant>& cells);

    // The entry of a model row; a row beyond the cells (gone since) is an empty cell.
    Entry entry(int row) const;
    // -1, 0 or +1, ascending.
    int compare(const Entry& a, const Entry& b) const;
    int compareRows(int row1, int row2) const { return compare(entry(row1), entry(row2)); }

private:
    enum class Order { Number, Integer, Text };
    // Code units of text packed into an entry.
    static constexpr std::int32_t packed = 8;

    Entry textEntry(const QString& text, int row) const;

    Order order;
    std::vector<Entry> entries;
    // Text order: each row's text, read where the packed units tie.
    std::vector<QString> texts;
    // Text order: the code units every text of the column begins with; packing starts after them.
    qsizetype common = 0;
};
