#include "app/MyTableCellRenderer.h"

#include "model/Columns.h"

#include <QLocale>

#include <cmath>
#include <cstdio>

const MyTableCellRenderer::DoubleFormatter MyTableCellRenderer::doubleFormatter;

namespace {
const QString serverPrefix = QStringLiteral("urn:tov:rmi:");
const QString serverSuffix = QStringLiteral("Product");
// "urn:tov:rmi:QEB." in front and ".Product" at the end.
constexpr qsizetype cutFront = 16;
constexpr qsizetype cutBack = 8;
}  // namespace

QString MyTableCellRenderer::DoubleFormatter::format(double value) const {
    if (!std::isfinite(value)) return QLocale().toString(value) + u's';
    // printf rounds the exact binary value, ties to even, as the pattern asks.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.3f", value);
    QString text = QString::fromLatin1(buf);
    const QLocale locale;
    text.replace(u'.', locale.decimalPoint());
    if (text.startsWith(u'-')) text.replace(0, 1, locale.negativeSign());
    return text + u's';
}

MyTableCellRenderer::MyTableCellRenderer(const QString& columnName, QObject* parent)
    : QStyledItemDelegate(parent),
      colName(columnName),
      shortensServers(columnName == Columns::runlog[RunlogColumn::Server].title) {
    if (const ColumnSpec* column = Columns::byTitle(columnName)) alignment = column->alignment;
}

void MyTableCellRenderer::setValue(QStyleOptionViewItem* option, const QVariant& value) const {
    QVariant v = value;
    if (v.typeId() == QMetaType::Double) v = doubleFormatter.format(v.toDouble());
    if (shortensServers && v.typeId() == QMetaType::QString) {
        const QString s = v.toString();
        // A name too short for both cuts is shown whole.
        if (s.endsWith(serverSuffix) && s.startsWith(serverPrefix) && s.size() >= cutFront + cutBack)
            v = s.mid(cutFront, s.size() - cutBack - cutFront);
    }
    option->text = v.isValid() ? v.toString() : QString();
}

void MyTableCellRenderer::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // The display role tells whether the cell holds a value; the edit role keeps its type.
    const bool hasValue = index.data(Qt::DisplayRole).isValid();
    setValue(option, hasValue ? index.data(Qt::EditRole) : QVariant());
    option->features |= QStyleOptionViewItem::HasDisplay;
    option->displayAlignment = alignment | Qt::AlignVCenter;
}
