#include "tablesort/TextRanks.h"

#include <algorithm>

namespace {

// Code units packed into one item.
constexpr std::int32_t packed = 8;
// Items ahead whose text is fetched while the current one is looked at: once the items are
// sorted, their texts lie anywhere in memory.
constexpr size_t ahead = 8;

}  // namespace

bool TextRanks::rankInOrder() {
    // One pass: each text is compared with the next once, and ranked as it goes.
    int direction = 0;
    std::uint64_t rank = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            if (i + ahead < items.size()) __builtin_prefetch(items[i + ahead].units);
            const int r = QStringView(items[i - 1].units, items[i - 1].size)
                              .compare(QStringView(items[i].units, items[i].size), Qt::CaseSensitive);
            const int d = (r > 0) - (r < 0);
            if (d != 0) {
                if (direction == 0) direction = d;
                if (d != direction) return false;
                ++rank;
            }
        }
        items[i].high = rank;
    }
    // Falling texts: the first is the largest.
    if (direction > 0)
        for (Item& it : items) it.high = rank - it.high;
    return true;
}

void TextRanks::rankAll() {
    if (rankInOrder()) return;
    // Groups still to rank, the smallest texts on top, so that ranks are given out in order.
    // Of an equal group every text gets one rank; any other group, of texts that agree on their
    // first `depth` units, is sorted on the units after those.
    struct Group {
        Item* begin;
        Item* end;
        std::int32_t depth;
        bool equal;
    };
    std::vector<Group> todo;
    std::vector<Group> runs;
    std::uint64_t next = 0;
    todo.push_back({items.data(), items.data() + items.size(), 0, false});
    while (!todo.empty()) {
        const Group g = todo.back();
        todo.pop_back();
        if (g.equal || g.end - g.begin == 1) {
            // These items are sorted no more: the rank takes the place of their packed units.
            for (Item* it = g.begin; it != g.end; ++it) it->high = next;
            ++next;
            continue;
        }
        // What the whole group shares decides nothing: packing starts after it, so every round
        // splits the group or finds its texts equal.
        std::int32_t depth = g.depth;
        {
            const char16_t* first = g.begin->units;
            std::int32_t shared = g.begin->size - depth;
            for (const Item* it = g.begin + 1; it != g.end && shared > 0; ++it) {
                if (g.end - it > static_cast<std::ptrdiff_t>(ahead))
                    __builtin_prefetch(it[ahead].units + depth);
                const std::int32_t n = std::min(shared, it->size - depth);
                std::int32_t i = 0;
                while (i < n && first[depth + i] == it->units[depth + i]) ++i;
                shared = i;
            }
            depth += shared;
        }
        for (Item* it = g.begin; it != g.end; ++it) {
            if (g.end - it > static_cast<std::ptrdiff_t>(ahead)) __builtin_prefetch(it[ahead].units + depth);
            const std::int32_t rest = it->size - depth;
            std::uint64_t word[2] = {0, 0};
            for (std::int32_t i = 0; i < packed && i < rest; ++i)
                word[i / 4] |= std::uint64_t(it->units[depth + i]) << (16 * (3 - i % 4));
            it->high = word[0];
            it->low = word[1];
        }
        // More than `packed` units left: the text goes on past the packed ones.
        const auto left = [depth](const Item& it) { return std::min(it.size - depth, packed + 1); };
        std::sort(g.begin, g.end, [&](const Item& a, const Item& b) {
            if (a.high != b.high) return a.high < b.high;
            if (a.low != b.low) return a.low < b.low;
            return left(a) < left(b);
        });
        runs.clear();
        for (Item* run = g.begin; run != g.end;) {
            Item* runEnd = run + 1;
            while (runEnd != g.end && runEnd->high == run->high && runEnd->low == run->low &&
                   left(*runEnd) == left(*run))
                ++runEnd;
            // Texts that end within the packed units and agree on them are equal.
            runs.push_back({run, runEnd, depth + packed, left(*run) <= packed});
            run = runEnd;
        }
        todo.insert(todo.end(), runs.rbegin(), runs.rend());
    }
}
