/*
 * Turns one column's cells into Entry keys in a single pass. A number class is keyed by its
 * double's bits, a date by milliseconds since the epoch, and a bool by 0 or 1. Any other class is
 * keyed by its text's rank from TextRanks. An invalid cell, or a row outside the cells, keeps the
 * default kind noValue, which compare puts first.
 */
#include "tablesort/SortKeys.h"

#include "tablesort/TextRanks.h"
#include "toolkit/TableModel.h"

#include <QDateTime>

#include <bit>

namespace {

// The value as a double; the kinds our models hold are read directly, as the general
// conversion is slow.
bool asDouble(const QVariant& v, double& out) {
    // Int, LongLong and Double are read straight from the variant's storage.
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
            // When the conversion fails, the entry becomes notANumber, which compares equal to
            // every number.
            out = v.toDouble(&ok);
            return ok;
        }
    }
}

}  // namespace

// Delegates with rows 0, 1, …, n-1, so entry r is the key of row r.
SortKeys::SortKeys(QMetaType type, const std::vector<QVariant>& cells)
    : SortKeys(type, cells, [&] {
          std::vector<int> rows(cells.size());
          for (size_t r = 0; r < rows.size(); ++r) rows[r] = static_cast<int>(r);
          return rows;
      }()) {}

SortKeys::SortKeys(QMetaType type, const std::vector<QVariant>& cells, const std::vector<int>& rows) {
    const bool isDate = type == QMetaType::fromType<QDateTime>();
    const bool isBool = type == QMetaType::fromType<bool>();
    const bool isNumber = isNumberClass(type);
    // Dates, bools and text ranks compare as signed 64-bit integers, so a date before the epoch
    // (negative milliseconds) sorts before a later one.
    order = isNumber ? Order::Number : Order::Integer;
    entries.resize(rows.size());
    const auto cellOf = [&](size_t i) -> const QVariant* {
        const int r = rows[i];
        // A null result leaves the entry at kind noValue.
        if (r < 0 || r >= static_cast<int>(cells.size()) || !cells[static_cast<size_t>(r)].isValid())
            return nullptr;
        return &cells[static_cast<size_t>(r)];
    };
    for (size_t i = 0; i < rows.size(); ++i) entries[i].row = rows[i];
    if (!isNumber && !isDate && !isBool) {
        // Text, and any other class by its text form: each text's rank is its key.
        std::vector<QString> converted;
        TextRanks ranks(rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            const QVariant* v = cellOf(i);
            // All converted texts are stored before any view into them is taken, because a later
            // push_back could move the strings and leave earlier views dangling. The second loop
            // reads them back in the same order through c.
            if (v && v->metaType() != QMetaType::fromType<QString>()) converted.push_back(v->toString());
        }
        for (size_t i = 0, c = 0; i < rows.size(); ++i) {
            const QVariant* v = cellOf(i);
            if (!v) continue;
            const bool isText = v->metaType() == QMetaType::fromType<QString>();
            ranks.add(isText ? QStringView(*static_cast<const QString*>(v->constData()))
                             : QStringView(converted[c++]),
                      static_cast<std::int32_t>(i));
        }
        // The callback gets an entry's index and its text's rank, which becomes that entry's key.
        ranks.rank([&](std::int32_t i, std::uint32_t rank) {
            Entry& e = entries[static_cast<size_t>(i)];
            e.kind = aValue;
            e.key = rank;
        });
        return;
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        const QVariant* v = cellOf(i);
        if (!v) continue;
        Entry& e = entries[i];
        if (isNumber) {
            double d = 0;
            e.kind = asDouble(*v, d) ? aValue : notANumber;
            // compare bit_casts the key back to a double when the order is Number.
            e.key = std::bit_cast<std::uint64_t>(d);
        } else {
            e.kind = aValue;
            e.key = static_cast<std::uint64_t>(isDate ? v->toDateTime().toMSecsSinceEpoch()
                                                      : qint64(v->toBool()));
        }
    }
}
