/*
 * Writes the query list to a file: the header line, then one line per row in model order, each
 * built by QueryLine, ended by '\n' and encoded in the local 8-bit encoding. The writer is opened
 * with a callable that gives the file's total length; working that out encodes every line a second
 * time. Lines are then written one by one until one fails, and finish reports any failure.
 * actionPerformed refuses a list with missing fields, asks for a path and shows a box for a failed
 * write.
 */
#include "app/SaveQueriesAction.h"

#include "app/ListFileWriter.h"
#include "app/Vantrove.h"
#include "model/Columns.h"
#include "model/MyTableModel.h"
#include "queryline/QueryLine.h"

#include <QTabWidget>

const QString SaveQueriesAction::version = QueryLine::header;

SaveQueriesAction::SaveQueriesAction(Vantrove* mainObject)
    : AbstractAction(Vantrove::SAVE),
      vantrove(mainObject),
      tabbedPane(qobject_cast<QTabWidget*>(mainObject->getComponent(Vantrove::TABBEDPANE))),
      qModel(mainObject->getQModel()) {}

std::optional<QString> SaveQueriesAction::write(const QString& path) const {
    const int rows = qModel->getRowCount();
    // Line r + 1 of the file, the header for r = -1.
    auto line = [&](int r) {
        const QString text =
            r < 0 ? version
                  : QueryLine::build(qModel->getValueAt(r, QueryColumn::ProductServer).toString(),
                                     qModel->getValueAt(r, QueryColumn::Product).toString(),
                                     qModel->getValueAt(r, QueryColumn::ReturnType).toString());
        // Lengths are counted in encoded bytes, so multi-byte characters count in full.
        return (text + u'\n').toLocal8Bit();
    };
    // A pass of its own over the rows, so that not even a list of millions of rows is held whole.
    auto length = [&] {
        qint64 bytes = 0;
        // Example: with two rows, r takes -1, 0 and 1, giving three lines.
        for (int r = -1; r < rows; ++r) bytes += line(r).size();
        return bytes;
    };
    ListFileWriter out(path);
    if (std::optional<QString> failure = out.open(length)) return failure;
    // The empty loop ends at the first write that returns false; finish then gives the failure or
    // nothing.
    for (int r = -1; r < rows && out.write(line(r)); ++r) {}
    return out.finish();
}

void SaveQueriesAction::actionPerformed(const ::ActionEvent&) {
    Dialogs& dialogs = Dialogs::instance();
    if (!vantrove->validQTable()) {
        dialogs.showMessage(Vantrove::getFrame(), QStringLiteral("Some fields in Query List are missing."),
                            QStringLiteral("Field Error"), Dialogs::Icon::Error);
        return;
    }
    const std::optional<QString> chosen = dialogs.showSaveDialog(tabbedPane, fileChooser);
    // A cancelled dialog writes nothing and shows nothing.
    if (!chosen) return;
    if (const std::optional<QString> failure = write(*chosen))
        dialogs.showMessage(Vantrove::getFrame(), "Error writing file: " + *chosen + "\nError " + *failure,
                            QStringLiteral("Write Error"), Dialogs::Icon::Error);
}
