/*
 * Provides the table model for query rows and run-log rows, with each column's value class looked
 * up by its title in Columns and cached when the model is built. Run-log rows take their cells
 * from the caller as given. Query rows get their number from a counter shared by every model, and
 * their Downloaded cell starts false. One atomic switch makes every cell editable or none.
 */
#include "model/MyTableModel.h"

#include "model/Columns.h"

// Starts at 0, so the first addQueryRow after start or after resetRowNumber numbers its row 1.
std::atomic<std::int32_t> MyTableModel::qNumber{0};

namespace {
// A null QString gives an invalid QVariant, so the cell holds no value; an empty but non-null
// QString stays as empty text.
QVariant textOrNone(const QString& s) { return s.isNull() ? QVariant() : QVariant(s); }
}  // namespace

MyTableModel::MyTableModel(const QStringList& columnTitles, int rowCount)
    : DefaultTableModel(columnTitles, rowCount) {
    // The titles never change: each column's class is found once. A sort asks for it at
    // every comparison.
    for (int c = 0; c < columnTitles.size(); ++c) columnClasses.push_back(classOfTitle(getColumnName(c)));
}

bool MyTableModel::isCellEditable(int, int) const { return editable.load(); }

QMetaType MyTableModel::getColumnClass(int column) const {
    // Columns built at construction use the cached class; any other index, such as -1, falls back
    // to a fresh lookup of its title.
    if (column >= 0 && column < static_cast<int>(columnClasses.size()))
        return columnClasses[static_cast<size_t>(column)];
    return classOfTitle(getColumnName(column));
}

QMetaType MyTableModel::classOfTitle(const QString& title) {
    const ColumnSpec* column = Columns::byTitle(title);
    // A title that Columns does not know gets the QString class.
    return QMetaType(column ? column->valueClass : QMetaType::QString);
}

void MyTableModel::setEditable(bool flag) { editable.store(flag); }

void MyTableModel::resetRowNumber() { qNumber.store(0); }

void MyTableModel::addRunlogRow(const QVariant& number, const QVariant& server, const QVariant& product,
                                const QVariant& file, const QVariant& status, const QVariant& startTime,
                                const QVariant& endTime, const QVariant& dlTime, const QVariant& size) {
    // The arguments fill the first columns in order; any column after them starts empty.
    static_assert(RunlogColumn::Number == 0 && RunlogColumn::Server == 1 && RunlogColumn::Product == 2 &&
                  RunlogColumn::File == 3 && RunlogColumn::Status == 4 && RunlogColumn::StartTime == 5 &&
                  RunlogColumn::EndTime == 6 && RunlogColumn::DlTime == 7 && RunlogColumn::Size == 8);
    addRow({number, server, product, file, status, startTime, endTime, dlTime, size});
}

void MyTableModel::addQueryRow(const QString& server, const QString& file, const QString& returnType) {
    // The atomic pre-increment returns the new value, so two models adding at once still get
    // distinct numbers, for example 4 and 5.
    const int number = ++qNumber;
    static_assert(QueryColumn::Number == 0 && QueryColumn::ProductServer == 1 && QueryColumn::Product == 2 &&
                  QueryColumn::ReturnType == 3 && QueryColumn::Downloaded == 4);
    // The file text fills the Product column, and the Downloaded cell starts false.
    addRow({QVariant(number), textOrNone(server), textOrNone(file), textOrNone(returnType), QVariant(false)});
}
