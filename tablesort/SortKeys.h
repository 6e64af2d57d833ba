#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <bit>
#include <cstdint>
#include <vector>

// The sort keys of one column, taken from its cells once per sort: how two rows compare in
// that column, ascending, without asking the model again. Empty cells come first; a number
// class compares as doubles, the date class by point in time, yes/no with no before yes,
// text by UTF-16 code unit (no collation, no case folding), any other class by text form.
class SortKeys {
public:
    // A model row with its key beside it, so that a merge over entries compares in place.
    // Texts are keyed by their rank among the column's texts.
    struct Entry {
        std::uint64_t key = 0;
        std::int32_t kind = 0;
        std::int32_t row = 0;
    };

    // type: the column's declared class; cells: its cells in model row order. Entry i is the
    // key of rows[i]; a row beyond the cells (gone since) is an empty cell. A column whose rows
    // are given in order already, either way, is keyed in linear time.
    SortKeys(QMetaType type, const std::vector<QVariant>& cells, const std::vector<int>& rows);
    // Entry r is the key of row r.
    SortKeys(QMetaType type, const std::vector<QVariant>& cells);

    Entry entry(size_t i) const {
        return i < entries.size() ? entries[i] : Entry{0, noValue, static_cast<std::int32_t>(i)};
    }
    // The entries, for a merge that moves them about.
    std::vector<Entry> takeEntries() { return std::move(entries); }
    // -1, 0 or +1, ascending. Inline: a sort calls it n log n times.
    int compare(const Entry& a, const Entry& b) const {
        if (a.kind == noValue || b.kind == noValue) return (a.kind != noValue) - (b.kind != noValue);
        if (order == Order::Integer)
            return threeWay(static_cast<std::int64_t>(a.key), static_cast<std::int64_t>(b.key));
        if (a.kind == notANumber || b.kind == notANumber) return 0;
        return threeWay(std::bit_cast<double>(a.key), std::bit_cast<double>(b.key));
    }
    int compareAt(size_t i, size_t j) const { return compare(entry(i), entry(j)); }

private:
    enum class Order { Number, Integer };
    // Kinds of entry: no value, a value that is not a number (in a number column: equal to
    // every number), a value.
    static constexpr std::int32_t noValue = 0;
    static constexpr std::int32_t notANumber = 1;
    static constexpr std::int32_t aValue = 2;

    template <typename T>
    static int threeWay(T a, T b) {
        return (a > b) - (a < b);
    }

    Order order;
    std::vector<Entry> entries;
};
