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
    ListFileWriter out(path);
    if (std::optional<QString> failure = out.open()) return failure;
    auto put = [&](const QString& line) { return out.write((line + u'\n').toLocal8Bit()); };
    bool ok = put(version);
    const int rows = qModel->getRowCount();
    for (int r = 0; ok && r < rows; ++r)
        ok = put(QueryLine::build(qModel->getValueAt(r, QueryColumn::ProductServer).toString(),
                                  qModel->getValueAt(r, QueryColumn::Product).toString(),
                                  qModel->getValueAt(r, QueryColumn::ReturnType).toString()));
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
    if (!chosen) return;
    if (const std::optional<QString> failure = write(*chosen))
        dialogs.showMessage(Vantrove::getFrame(), "Error writing file: " + *chosen + "\nError " + *failure,
                            QStringLiteral("Write Error"), Dialogs::Icon::Error);
}
