#pragma once

#include "toolkit/AbstractAction.h"
#include "toolkit/Dialogs.h"

#include <QString>

class MyTableModel;
class QTabWidget;
class Vantrove;

// "Save File": writes the query list, in model order, as a query-list file.
class SaveQueriesAction : public AbstractAction {
public:
    // The header line, without its line end.
    static const QString version;

    explicit SaveQueriesAction(Vantrove* vantrove);

    void actionPerformed(const ::ActionEvent& e) override;

private:
    // Writes the list to path; the description of the failure, or nothing.
    std::optional<QString> write(const QString& path) const;

    Vantrove* vantrove;
    QTabWidget* tabbedPane;
    FileChooser fileChooser;
    MyTableModel* qModel;
};
