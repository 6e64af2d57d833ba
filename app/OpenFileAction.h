#pragma once

#include "engine/Commands.h"
#include "queryline/QueryLine.h"
#include "toolkit/AbstractAction.h"
#include "toolkit/Dialogs.h"

#include <QString>
#include <QStringList>

class MyTableModel;
class QTabWidget;
class Vantrove;

// "Open File": reads a query-list file into the query list, one line at a time.
class OpenFileAction : public AbstractAction {
public:
    // Field 0 the product server, field 1 the product name, field 2 the return type.
    static constexpr const QString& mf3FileArgs = QueryLine::pattern;
    // Commands that need rows, switched on after a load that gave rows.
    static constexpr const QStringList& enableItems = Commands::openFileEnableItems;

    explicit OpenFileAction(Vantrove* vantrove);

    void actionPerformed(const ::ActionEvent& e) override;
    // Reports every I/O failure and bad line in a message box of its own. Never throws: what it
    // cannot handle is reported as a read failure.
    virtual void readFile(const QString& file);

private:
    void readLines(const QString& file);

    Vantrove* vantrove;
    QTabWidget* tabbedPane;
    FileChooser fileChooser;
    MyTableModel* qModel;
    const QString version;
};
