#pragma once

#include <QString>
#include <QStyledItemDelegate>
#include <QValidator>

// A cell's text is one line. A line break (LF, CR or CR LF) at either end of the text goes; one
// inside it becomes a blank, CR LF one blank like the others. Text without a line break comes
// back as it is. When `cursor` is given, it is moved along with the text it stood in.
QString toSingleLine(const QString& text, int* cursor = nullptr);

// Keeps a line edit's text to one line, however it came in: typed, pasted, dropped or set. A
// line edit asks its validator after every change and takes the text it gives back.
class SingleLineValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
};

// A table's own editors, every line edit among them kept to one line, and its text made one
// line once more on its way into the model.
class SingleLineEditor : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};
