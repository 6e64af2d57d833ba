#pragma once

#include <QString>
#include <QVariant>

#include <cstdint>
#include <variant>
#include <vector>

// The cells of one column of a row-vector model, kept compactly. While every value in the
// column is of one kind (integer, long integer, double, yes/no, text) the column holds that
// kind packed, and one bit per cell says whether the cell holds a value at all; a column of few
// distinct texts holds each text once. The first value of another kind turns the column into
// one of QVariants for good (until it is emptied). A cell reads back exactly the value
// written, of its own kind.
//
// Not thread-safe: the model guards its columns with its own lock.
class TableColumn {
public:
    size_t size() const { return present.size(); }
    QVariant get(size_t row) const;
    void set(size_t row, const QVariant& value);
    void append(const QVariant& value);
    // Erases the given rows (ascending, each once, each within the column) in one pass.
    void eraseRows(const std::vector<size_t>& rows);
    // Cells added hold no value. Emptied, the column gives its memory back.
    void resize(size_t rows);
    // Every cell, in row order, appended to `out`.
    void appendTo(std::vector<QVariant>& out) const;

private:
    // Few distinct texts, each held once: a cell is an index into them.
    struct FewTexts {
        static constexpr size_t most = 256;
        std::vector<QString> texts;
        std::vector<std::uint8_t> cells;

        // The index of an equal text (null-ness counts), added if need be; -1 when full.
        int indexOf(const QString& text);
    };

    // std::monostate: no cell has held a value yet.
    using Cells = std::variant<std::monostate, std::vector<int>, std::vector<qlonglong>, std::vector<double>,
                               std::vector<bool>, FewTexts, std::vector<QString>, std::vector<QVariant>>;

    // Makes the cells able to hold the value: on the first value, they take its kind; a text
    // too many for FewTexts makes them plain texts; any other kind makes them QVariants.
    void fit(const QVariant& value);
    template <typename T>
    void become();

    Cells cells;
    std::vector<bool> present;
};
