#pragma once

#include "AbstractAction.h"
#include "Commands.h"
#include "Dialogs.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

class MyTableModel;
class QTabWidget;
class Vantrove;

// "Open File": reads a query-list file into the query list, one line at a time.
class OpenFileAction : public AbstractAction {
public:
    // Field 0 the product server, field 1 the file specification name, field 2 the return type.
    static const QString mf3FileArgs;
    // Commands that need rows, switched on after a load that gave rows.
    static constexpr const QStringList& enableItems = Commands::openFileEnableItems;

    explicit OpenFileAction(Vantrove* vantrove);

    void actionPerformed(const ::ActionEvent& e) override;
    // Reports every I/O failure and bad line in a message box of its own. Never throws: what it
    // cannot handle is reported as a read failure.
    virtual void readFile(const QString& file);

    // The three fields of a query line, or nothing when the line does not match mf3FileArgs.
    static std::optional<std::array<QString, 3>> parseQueryLine(const QString& line);

private:
    void readLines(const QString& file);

    Vantrove* vantrove;
    QTabWidget* tabbedPane;
    FileChooser fileChooser;
    MyTableModel* qModel;
    const QString version;
};
