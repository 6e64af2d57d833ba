/*
 * Flattens text to one line for table cell editing. toSingleLine drops line breaks at both ends
 * and turns each inner break into one blank, with a CR LF pair counting as one break, and it moves
 * a cursor position along with the text. SingleLineValidator applies this to every change in a
 * line edit and always accepts the result. SingleLineEditor installs that validator on line-edit
 * cell editors and flattens the text again when writing it to the model.
 */
#include "toolkit/SingleLineEditor.h"

#include <QLineEdit>

namespace {
bool isBreak(QChar c) { return c == u'\n' || c == u'\r'; }
}  // namespace

QString toSingleLine(const QString& text, int* cursor) {
    if (!text.contains(u'\n') && !text.contains(u'\r')) return text;
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBreak(text[begin])) ++begin;
    while (end > begin && isBreak(text[end - 1])) --end;
    const qsizetype at = cursor ? *cursor : 0;
    // A cursor within the leading breaks goes to 0; one still at -1 afterwards (inside the
    // trailing breaks) goes to the end.
    qsizetype moved = at <= begin ? 0 : -1;
    QString out;
    out.reserve(end - begin);
    for (qsizetype i = begin; i < end; ++i) {
        if (i == at) moved = out.size();
        const QChar c = text[i];
        if (!isBreak(c)) {
            out += c;
            continue;
        }
        out += u' ';
        // For example, "\nab\r\ncd\n" with the cursor at 4 becomes "ab cd" with the cursor at 3.
        if (c == u'\r' && i + 1 < end && text[i + 1] == u'\n') {
            ++i;
            // Between the CR and the LF: after the blank that stands for both.
            if (i == at) moved = out.size();
        }
    }
    if (cursor) *cursor = static_cast<int>(moved < 0 ? out.size() : moved);
    return out;
}

QValidator::State SingleLineValidator::validate(QString& input, int& pos) const {
    input = toSingleLine(input, &pos);
    return Acceptable;
}

void SingleLineValidator::fixup(QString& input) const { input = toSingleLine(input); }

QWidget* SingleLineEditor::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    // A validator the editor brings along is its own; the text still goes in as one line.
    if (auto* line = qobject_cast<QLineEdit*>(editor); line && !line->validator())
        line->setValidator(new SingleLineValidator(line));
    return editor;
}

void SingleLineEditor::setModelData(QWidget* editor, QAbstractItemModel* model,
                                    const QModelIndex& index) const {
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    // Flattened here too, since an editor that brought its own validator never had this one
    // installed.
    model->setData(index, toSingleLine(line->text()), Qt::EditRole);
}
