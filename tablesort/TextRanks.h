#pragma once

#include <QStringView>

#include <cstdint>
#include <vector>

// Ranks texts in code-unit order (UTF-16 code units compared as numbers, a text that is the
// beginning of another before it; no collation, no case folding): equal texts share a rank,
// and a smaller text has a smaller rank.
//
// A radix sort on eight code units at a time: every text is read a few times in all, where
// comparing texts in a merge would read two of them at every comparison. Texts added in order
// already (either way) are ranked in one pass.
class TextRanks {
public:
    explicit TextRanks(size_t expected) { items.reserve(expected); }

    // The texts must stay in place until the ranks have been given out.
    void add(QStringView text, std::int32_t id) {
        items.push_back({0, 0, text.utf16(), static_cast<std::int32_t>(text.size()), id});
    }
    // Calls give(id, rank) once for every text added.
    template <typename Give>
    void rank(Give give) {
        rankAll();
        for (const Item& it : items) give(it.id, static_cast<std::uint32_t>(it.high));
    }

private:
    // A text with code units from the current depth packed big-endian (shorter texts padded
    // with 0), so that comparing items compares those units in order. Once ranked, `high`
    // holds the rank.
    struct Item {
        std::uint64_t high;
        std::uint64_t low;
        const char16_t* units;
        std::int32_t size;
        std::int32_t id;
    };

    void rankAll();
    bool rankInOrder();

    std::vector<Item> items;
};
