#pragma once

#include "toolkit/AbstractAction.h"
#include "toolkit/Dialogs.h"

class Vantrove;
class QWidget;

// Lets the user choose the download directory, the text of the label "dlDir"; offers to
// create a directory that does not exist yet.
class DownloadDirAction : public AbstractAction {
public:
    static const QString CHOOSER_TITLE;

    explicit DownloadDirAction(Vantrove* vantrove);

    // The event is not looked at.
    void actionPerformed(const ::ActionEvent& e) override;
    // The absolute path of the chooser's current directory.
    virtual QString getCurrentDirectory() const;

private:
    Vantrove* vantrove;
    QWidget* tabbedPane;
    // One chooser for every activation, so it opens where the user last browsed.
    FileChooser fileChooser;
};
