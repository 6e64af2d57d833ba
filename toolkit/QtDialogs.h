#pragma once

#include "toolkit/Dialogs.h"

// The dialogs the user sees: QMessageBox for messages, confirmations and option dialogs,
// QFileDialog for the choosers. All are modal and run their own event loop.
class QtDialogs : public Dialogs {
public:
    void showMessage(QWidget* parent, const QString& message, const QString& title, Icon icon) override;
    int showConfirm(QWidget* parent, const QString& message, const QString& title, Icon icon) override;
    int showOption(QWidget* parent, const QString& message, const QString& title, Icon icon,
                   const QStringList& options, int initialOption) override;
    std::optional<QString> showOpenDialog(QWidget* parent, FileChooser& chooser) override;
    std::optional<QString> showSaveDialog(QWidget* parent, FileChooser& chooser) override;
};
