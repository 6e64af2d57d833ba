#pragma once

#include "engine/Commands.h"
#include "toolkit/AbstractAction.h"

#include <QStringList>

class MyTableModel;
class QTabWidget;
class QTableView;
class Vantrove;

// Removes the query rows selected in the query table, after asking; when no row is left it
// switches off the commands that need rows.
class DeleteRowAction : public AbstractAction {
public:
    static constexpr const QStringList& disableItems = Commands::deleteRowDisableItems;

    explicit DeleteRowAction(Vantrove* vantrove);

    // The event is not looked at.
    void actionPerformed(const ::ActionEvent& e) override;

private:
    Vantrove* vantrove;
    MyTableModel* qModel;
    QTableView* qTable;
    QTabWidget* tabbedPane;
};
