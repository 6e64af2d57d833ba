#include "app/DeleteRowAction.h"

#include "app/Vantrove.h"
#include "model/Columns.h"
#include "model/MyTableModel.h"
#include "tablesort/TableSorter.h"
#include "toolkit/Dialogs.h"
#include "toolkit/QtTableAdapter.h"

#include <QItemSelectionModel>
#include <QTabWidget>
#include <QTableView>

#include <set>
#include <vector>

namespace {
QString textOf(const QVariant& cell) { return cell.isValid() ? cell.toString() : QStringLiteral("null"); }

// The view rows holding a selected cell, top to bottom.
std::vector<int> selectedViewRows(const QTableView* table) {
    std::set<int> rows;
    if (const QItemSelectionModel* selection = table->selectionModel())
        for (const QModelIndex& index : selection->selectedIndexes()) rows.insert(index.row());
    return {rows.begin(), rows.end()};
}

QtTableAdapter* adapterOf(const QTableView* table) { return dynamic_cast<QtTableAdapter*>(table->model()); }

const TableSorter* sorterOf(const QTableView* table) {
    const QtTableAdapter* adapter = adapterOf(table);
    return adapter ? dynamic_cast<const TableSorter*>(adapter->tableModel()) : nullptr;
}
}  // namespace

DeleteRowAction::DeleteRowAction(Vantrove* mainObject)
    : AbstractAction(Vantrove::DELETE_ROW),
      vantrove(mainObject),
      qTable(qobject_cast<QTableView*>(mainObject->getComponent(Vantrove::QTABLE))),
      tabbedPane(qobject_cast<QTabWidget*>(mainObject->getComponent(Vantrove::TABBEDPANE))) {
    setEnabled(true);
    qModel = mainObject->getQModel();
}

void DeleteRowAction::actionPerformed(const ::ActionEvent&) {
    Dialogs& dialogs = Dialogs::instance();
    const std::vector<int> viewRows = selectedViewRows(qTable);
    if (viewRows.empty()) {
        dialogs.showMessage(Vantrove::frame, QStringLiteral("No row has been selected for deleting."),
                            QStringLiteral("Selection Error"), Dialogs::Icon::Error);
        return;
    }

    // Every row is translated before the first removal: each removal puts the sorted view
    // back into model order, after which view rows no longer name the rows the user saw.
    std::vector<int> modelRows;
    modelRows.reserve(viewRows.size());
    if (const TableSorter* sorter = sorterOf(qTable)) {
        const std::vector<int> indexes = sorter->getIndexes();
        for (int v : viewRows)
            if (v >= 0 && v < static_cast<int>(indexes.size())) modelRows.push_back(indexes[v]);
    } else {
        modelRows = viewRows;
    }

    QString text = modelRows.size() == 1 ? QStringLiteral("Delete the following row:\n")
                                         : QStringLiteral("Delete the following rows:\n");
    for (int row : modelRows)
        text += textOf(qModel->getValueAt(row, QueryColumn::Number)) + QStringLiteral(". ") +
                textOf(qModel->getValueAt(row, QueryColumn::Product)) + QLatin1Char('\n');
    tabbedPane->setCurrentIndex(0);

    if (dialogs.showConfirm(Vantrove::frame, text, QStringLiteral("Delete Row"), Dialogs::Icon::Question) !=
        Dialogs::OK)
        return;

    {
        // The model announces the rows highest first, so that each removal leaves the rows still
        // to go where they were; the view is told of them all in one step.
        const QtTableAdapter::HeldRemovals held(adapterOf(qTable));
        qModel->removeRows(modelRows);
    }
    if (qModel->getRowCount() == 0) vantrove->enableActions(disableItems, false);
}
