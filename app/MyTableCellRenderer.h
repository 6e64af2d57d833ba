#pragma once

#include <QString>
#include <QStyledItemDelegate>

// Draws the cells of one run-log column: alignment by the column's title, durations as
// seconds with three decimals, and the node name of a prefixed product-server name.
class MyTableCellRenderer : public QStyledItemDelegate {
public:
    // "#0.000s": at least one integer digit, three decimals rounded half-even, the locale's
    // decimal separator, no grouping.
    class DoubleFormatter {
    public:
        QString format(double value) const;
    };
    static const DoubleFormatter doubleFormatter;

    explicit MyTableCellRenderer(const QString& colName, QObject* parent = nullptr);

    QString getColName() const { return colName; }
    Qt::Alignment getHorizontalAlignment() const { return alignment; }
    // Sets the option's text from a cell value (an invalid QVariant: no value).
    virtual void setValue(QStyleOptionViewItem* option, const QVariant& value) const;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    const QString colName;
    // The "Server" column shows the short form of a server's name; told once, not per cell.
    const bool shortensServers;
    Qt::Alignment alignment = Qt::AlignLeading;
};
