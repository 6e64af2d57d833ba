/*
 * Keeps the query list and the run log as rows of values, with each column's type worked out from
 * its title. Column types are looked up once in the constructor and read back on every request.
 * Editing is switched on and off for the whole table at once by one atomic flag. Query rows are
 * numbered by a counter shared by all models, which only resetRowNumber sets back to zero.
 */
#include "MyTableModel.h"

// Static, so the numbering runs on across every model; atomic, so two concurrent adds never draw
// the same number.
std::atomic<std::int32_t> MyTableModel::qNumber{0};

namespace {
// A null string becomes an invalid QVariant, read as a missing value; an empty but non-null string
// stays a value.
QVariant textOrNone(const QString& s) { return s.isNull() ? QVariant() : QVariant(s); }
}  // namespace

MyTableModel::MyTableModel(const QStringList& columnTitles, int rowCount)
    : DefaultTableModel(columnTitles, rowCount) {
    // The titles never change: each column's class is found once. A sort asks for it at
    // every comparison.
    for (int c = 0; c < columnTitles.size(); ++c)
        columnClasses.push_back(classOfTitle(getColumnName(c)));
}

bool MyTableModel::isCellEditable(int, int) const { return editable.load(); }

QMetaType MyTableModel::getColumnClass(int column) const {
    if (column >= 0 && column < static_cast<int>(columnClasses.size()))
        return columnClasses[static_cast<size_t>(column)];
    // A column outside the cached range is matched by its title on every call.
    return classOfTitle(getColumnName(column));
}

QMetaType MyTableModel::classOfTitle(const QString& title) {
    if (title == QLatin1String("Size")) return QMetaType::fromType<qlonglong>();
    if (title == QLatin1String("DL Time")) return QMetaType::fromType<double>();
    if (title == QLatin1String("#")) return QMetaType::fromType<int>();
    if (title == QLatin1String("Downloaded")) return QMetaType::fromType<bool>();
    // Any title not listed above, including an empty one, gives a text column.
    return QMetaType::fromType<QString>();
}

void MyTableModel::setEditable(bool flag) { editable.store(flag); }

void MyTableModel::resetRowNumber() { qNumber.store(0); }

void MyTableModel::addRunlogRow(const QVariant& number, const QVariant& server,
                                const QVariant& product, const QVariant& file,
                                const QVariant& status, const QVariant& startTime,
                                const QVariant& endTime, const QVariant& dlTime,
                                const QVariant& size) {
    addRow({number, server, product, file, status, startTime, endTime, dlTime, size});
}

void MyTableModel::addQueryRow(const QString& server, const QString& file,
                               const QString& returnType) {
    // Pre-increment: after resetRowNumber, three calls number their rows 1, 2 and 3.
    const int number = ++qNumber;
    // The row always ends in false, the not-yet-downloaded state.
    addRow({QVariant(number), textOrNone(server), textOrNone(file), textOrNone(returnType),
            QVariant(false)});
}
