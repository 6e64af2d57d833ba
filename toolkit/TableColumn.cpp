/*
 * Holds one column's cells in the narrowest alternative of Cells that fits every value written so
 * far, and widens it when a value does not fit. Both set and append call fit first, which may
 * rebuild the cells through become, and then write into whichever alternative is current. The
 * present bits record which rows hold a value and set the column's size, so every alternative but
 * std::monostate is kept exactly as long as present. get and appendTo rebuild QVariants, turning
 * vector<bool> bits and FewTexts indexes back into values.
 */
#include "toolkit/TableColumn.h"

#include <type_traits>

namespace {

// The alternatives of TableColumn::Cells a value of this type is held in: the packed one
// first, then any wider one that also holds it; QVariants hold anything.
template <typename T>
constexpr bool holds(int typeId) {
    // vector<QVariant> fits any type id; each packed vector fits only its own exact id. FewTexts
    // and std::monostate fall through to false, because fit decides those cases itself.
    if constexpr (std::is_same_v<T, std::vector<QVariant>>)
        return true;
    else if constexpr (std::is_same_v<T, std::vector<int>>)
        return typeId == QMetaType::Int;
    else if constexpr (std::is_same_v<T, std::vector<qlonglong>>)
        return typeId == QMetaType::LongLong;
    else if constexpr (std::is_same_v<T, std::vector<double>>)
        return typeId == QMetaType::Double;
    else if constexpr (std::is_same_v<T, std::vector<bool>>)
        return typeId == QMetaType::Bool;
    else if constexpr (std::is_same_v<T, std::vector<QString>>)
        return typeId == QMetaType::QString;
    else
        return false;
}

// Reads the payload without conversion, so the caller must already know the variant holds exactly
// a T; fit and the isValid checks make sure of that before each call.
template <typename T>
const T& valueOf(const QVariant& v) {
    return *static_cast<const T*>(v.constData());
}

}  // namespace

int TableColumn::FewTexts::indexOf(const QString& text) {
    // A text shared with one held is that one, without comparing.
    for (size_t i = 0; i < texts.size(); ++i)
        if (texts[i].constData() == text.constData() && texts[i].size() == text.size() &&
            texts[i].isNull() == text.isNull())
            return static_cast<int>(i);
    // Falls back to comparing contents. Null-ness is compared as well, so QString() and an empty
    // "" get separate slots, for example indexes 0 and 1.
    for (size_t i = 0; i < texts.size(); ++i)
        if (texts[i].isNull() == text.isNull() && texts[i] == text) return static_cast<int>(i);
    // Index 255 is the largest a uint8 cell can hold, so a 257th distinct text gives -1 and the
    // list stays as it is.
    if (texts.size() == most) return -1;
    texts.push_back(text);
    return static_cast<int>(texts.size() - 1);
}

template <typename T>
void TableColumn::become() {
    T wider;
    if constexpr (std::is_same_v<T, FewTexts>) {
        // This is reached only from an empty column, so every row is absent and points at index 0.
        // The caller adds the first text at once, which keeps every index in range.
        wider.cells.resize(size());
    } else {
        wider.reserve(size());
        for (size_t r = 0; r < size(); ++r) {
            // Reading through get turns absent rows into invalid variants, and those become the
            // default value (or an invalid QVariant) in the wider cells.
            const QVariant v = get(r);
            if constexpr (std::is_same_v<T, std::vector<QVariant>>)
                wider.push_back(v);
            else
                wider.push_back(v.isValid() ? valueOf<typename T::value_type>(v) : typename T::value_type());
        }
    }
    // The old cells are replaced only after the copy is built, because get reads from them.
    cells = std::move(wider);
}

void TableColumn::fit(const QVariant& value) {
    const int type = value.metaType().id();
    const bool fits = std::visit(
        [&](auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, FewTexts>) {
                if (type != QMetaType::QString) return false;
                // indexOf adds the text when there is room, so the later indexOf in set or append
                // finds it.
                if (c.indexOf(valueOf<QString>(value)) >= 0) return true;
                // Too many distinct texts to hold once each.
                become<std::vector<QString>>();
                return true;
            } else if constexpr (std::is_same_v<C, std::monostate>) {
                // An empty column never fits, so its first value falls through to the switch and
                // chooses the kind.
                return false;
            } else {
                return holds<C>(type);
            }
        },
        cells);
    if (fits) return;
    // A kind already chosen that does not fit, such as a Double written into a vector<int> column,
    // turns into QVariants for good.
    if (cells.index() != 0) {
        become<std::vector<QVariant>>();
        return;
    }
    // Rows that are already present but absent get zeros; for example, three appended invalid
    // values followed by an Int give vector<int>{0,0,0}.
    switch (type) {
        case QMetaType::Int:
            cells = std::vector<int>(size());
            break;
        case QMetaType::LongLong:
            cells = std::vector<qlonglong>(size());
            break;
        case QMetaType::Double:
            cells = std::vector<double>(size());
            break;
        case QMetaType::Bool:
            cells = std::vector<bool>(size());
            break;
        case QMetaType::QString:
            become<FewTexts>();
            std::get<FewTexts>(cells).indexOf(valueOf<QString>(value));
            break;
        default:
            cells = std::vector<QVariant>(size());
            break;
    }
}

QVariant TableColumn::get(size_t row) const {
    // Rows past the end and absent rows both read as an invalid QVariant.
    if (row >= present.size() || !present[row]) return {};
    return std::visit(
        [row](const auto& c) -> QVariant {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, std::monostate>)
                return {};
            else if constexpr (std::is_same_v<C, FewTexts>)
                return QVariant(c.texts[c.cells[row]]);
            else if constexpr (std::is_same_v<C, std::vector<bool>>)
                return QVariant(bool(c[row]));
            else
                return QVariant(c[row]);
        },
        cells);
}

void TableColumn::set(size_t row, const QVariant& value) {
    // Rows out of range are ignored, and nothing grows.
    if (row >= size()) return;
    const bool valid = value.isValid();
    // An invalid value leaves the kind unchanged and only clears the cell.
    if (valid) fit(value);
    present[row] = valid;
    std::visit(
        [&](auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, FewTexts>)
                c.cells[row] = valid ? static_cast<std::uint8_t>(c.indexOf(valueOf<QString>(value))) : 0;
            else if constexpr (std::is_same_v<C, std::vector<QVariant>>)
                c[row] = valid ? value : QVariant();
            else if constexpr (!std::is_same_v<C, std::monostate>)
                // A cell with no value holds the default, so that what it held goes now.
                c[row] = valid ? valueOf<typename C::value_type>(value) : typename C::value_type();
        },
        cells);
}

// Unlike set, appending to an empty column with an invalid value grows only present; fit later
// sizes the new cells from present.
void TableColumn::append(const QVariant& value) {
    const bool valid = value.isValid();
    if (valid) fit(value);
    present.push_back(valid);
    std::visit(
        [&](auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, FewTexts>)
                c.cells.push_back(valid ? static_cast<std::uint8_t>(c.indexOf(valueOf<QString>(value))) : 0);
            else if constexpr (std::is_same_v<C, std::vector<QVariant>>)
                c.push_back(valid ? value : QVariant());
            else if constexpr (!std::is_same_v<C, std::monostate>)
                c.push_back(valid ? valueOf<typename C::value_type>(value) : typename C::value_type());
        },
        cells);
}

void TableColumn::eraseRows(const std::vector<size_t>& rows) {
    if (rows.empty()) return;
    // Every later cell moves once, however many rows go.
    auto compact = [&rows](auto& v) {
        // Rows before the first erased one stay in place. For size 5 and rows {1,3}, row 2 moves
        // to 1 and row 4 to 2, and the vector is cut to 3.
        size_t to = rows.front();
        size_t next = 0;
        for (size_t from = rows.front(); from < v.size(); ++from) {
            if (next < rows.size() && rows[next] == from) {
                ++next;
                continue;
            }
            v[to++] = std::move(v[from]);
        }
        v.resize(to);
    };
    // present and the cells are compacted with the same rows, so their lengths stay equal.
    compact(present);
    std::visit(
        [&compact](auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, FewTexts>)
                compact(c.cells);
            else if constexpr (!std::is_same_v<C, std::monostate>)
                compact(c);
        },
        cells);
}

void TableColumn::resize(size_t rows) {
    if (rows == 0) {
        // Emptied: the memory goes, and the next values choose the kind afresh.
        cells = std::monostate();
        present = std::vector<bool>();
        return;
    }
    // New rows are absent, and their cells take the default value of the current alternative.
    present.resize(rows, false);
    std::visit(
        [rows](auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, FewTexts>)
                c.cells.resize(rows);
            else if constexpr (!std::is_same_v<C, std::monostate>)
                c.resize(rows);
        },
        cells);
}

// An empty column still yields one invalid QVariant for each row that present counts.
void TableColumn::appendTo(std::vector<QVariant>& out) const {
    out.reserve(out.size() + size());
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            for (size_t r = 0; r < present.size(); ++r) {
                // Two alike branches: a column without cells has nothing to index.
                if constexpr (std::is_same_v<C, std::monostate>)
                    out.emplace_back();  // NOLINT(bugprone-branch-clone)
                else if (!present[r])
                    out.emplace_back();
                else if constexpr (std::is_same_v<C, FewTexts>)
                    out.emplace_back(c.texts[c.cells[r]]);
                else if constexpr (std::is_same_v<C, std::vector<bool>>)
                    out.emplace_back(bool(c[r]));
                else
                    out.emplace_back(c[r]);
            }
        },
        cells);
}
