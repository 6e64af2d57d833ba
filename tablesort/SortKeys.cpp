#include "SortKeys.h"

#include "TableModel.h"

#include <QDateTime>
#include <QStringView>

#include <algorithm>
#include <bit>
#include <climits>

namespace {

// Number order: no value, a value that is not a number (equal to every number), a number.
constexpr std::int32_t noValue = 0;
constexpr std::int32_t notANumber = 1;
constexpr std::int32_t aValue = 2;
// Text order: the tail of a cell with no value; others hold the length after the common part.
constexpr std::int32_t noText = -1;

template <typename T>
int threeWay(T a, T b) {
    if (a < b) return -1;
    if (a > b) return 1;
    return 0;
}

// The value as a double; the kinds our models hold are read directly, as the general
// conversion is slow.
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

QString textOf(const QVariant& v) {
    if (v.metaType() == QMetaType::fromType<QString>()) return *static_cast<const QString*>(v.constData());
    return v.toString();
}

}  // namespace

SortKeys::SortKeys(QMetaType type, const std::vector<QVariant>& cells) {
    const bool isDate = type == QMetaType::fromType<QDateTime>();
    const bool isBool = type == QMetaType::fromType<bool>();
    order = isNumberClass(type) ? Order::Number : isDate || isBool ? Order::Integer : Order::Text;
    entries.resize(cells.size());
    if (order != Order::Text) {
        for (size_t r = 0; r < cells.size(); ++r) {
            Entry& e = entries[r];
            e.row = static_cast<std::int32_t>(r);
            const QVariant& v = cells[r];
            if (!v.isValid()) continue;
            if (order == Order::Number) {
                double d = 0;
                e.tail = asDouble(v, d) ? aValue : notANumber;
                e.high = std::bit_cast<std::uint64_t>(d);
            } else {
                const qint64 n = isDate ? v.toDateTime().toMSecsSinceEpoch() : qint64(v.toBool());
                e.tail = aValue;
                e.high = static_cast<std::uint64_t>(n);
            }
        }
        return;
    }
    texts.resize(cells.size());
    // The part every text shares decides nothing: packing starts after it.
    const QString* reference = nullptr;
    for (size_t r = 0; r < cells.size(); ++r) {
        if (!cells[r].isValid()) continue;
        texts[r] = textOf(cells[r]);
        if (!reference) {
            reference = &texts[r];
            common = reference->size();
            continue;
        }
        const QChar* a = reference->constData();
        const QChar* b = texts[r].constData();
        const qsizetype n = std::min(common, texts[r].size());
        qsizetype i = 0;
        while (i < n && a[i] == b[i]) ++i;
        common = i;
    }
    for (size_t r = 0; r < cells.size(); ++r) {
        entries[r] = cells[r].isValid() ? textEntry(texts[r], static_cast<int>(r))
                                        : Entry{0, 0, noText, static_cast<std::int32_t>(r)};
    }
}

SortKeys::Entry SortKeys::textEntry(const QString& text, int row) const {
    Entry e;
    e.row = row;
    const qsizetype rest = text.size() - common;
    e.tail = static_cast<std::int32_t>(std::min<qsizetype>(rest, INT32_MAX));
    const char16_t* units = reinterpret_cast<const char16_t*>(text.constData()) + common;
    // Big-endian, shorter texts padded with 0: comparing the packed words compares the first
    // code units in order.
    for (qsizetype i = 0; i < packed; ++i) {
        const std::uint64_t unit = i < rest ? units[i] : 0;
        if (i < 4)
            e.high |= unit << (16 * (3 - i));
        else
            e.low |= unit << (16 * (7 - i));
    }
    return e;
}

SortKeys::Entry SortKeys::entry(int row) const {
    if (row >= 0 && row < static_cast<int>(entries.size())) return entries[static_cast<size_t>(row)];
    return Entry{0, 0, order == Order::Text ? noText : noValue, row};
}

int SortKeys::compare(const Entry& a, const Entry& b) const {
    if (order == Order::Text) {
        if (a.tail == noText || b.tail == noText) return (a.tail != noText) - (b.tail != noText);
        if (a.high != b.high) return a.high < b.high ? -1 : 1;
        if (a.low != b.low) return a.low < b.low ? -1 : 1;
        // The packed units are equal: a text that ends within them is the start of the other.
        if (std::min(a.tail, b.tail) <= packed) return threeWay(a.tail, b.tail);
        const qsizetype from = common + packed;
        const int r = QStringView(texts[static_cast<size_t>(a.row)])
                          .sliced(from)
                          .compare(QStringView(texts[static_cast<size_t>(b.row)]).sliced(from), Qt::CaseSensitive);
        return (r > 0) - (r < 0);
    }
    if (a.tail == noValue || b.tail == noValue) return (a.tail != noValue) - (b.tail != noValue);
    if (order == Order::Integer)
        return threeWay(static_cast<std::int64_t>(a.high), static_cast<std::int64_t>(b.high));
    if (a.tail == notANumber || b.tail == notANumber) return 0;
    return threeWay(std::bit_cast<double>(a.high), std::bit_cast<double>(b.high));
}
