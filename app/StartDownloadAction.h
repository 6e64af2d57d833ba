#pragma once

#include "toolkit/AbstractAction.h"

#include <memory>

class DownloadDirAction;
class QTabWidget;
class Vantrove;

// "Start Download": checks the query list, confirms the download directory and starts one
// run on a thread of its own.
class StartDownloadAction : public AbstractAction {
public:
    explicit StartDownloadAction(Vantrove* vantrove);
    ~StartDownloadAction() override;

    void actionPerformed(const ::ActionEvent& e) override;

private:
    Vantrove* vantrove;
    QTabWidget* tabbedPane;
    std::unique_ptr<DownloadDirAction> downloadDirAction;
};
