#pragma once

#include "AbstractAction.h"

#include <QStringList>

class Vantrove;

// The shared command that every menu item of one name is bound to. It forwards each
// activation to its delegate, or handles it itself.
class ActionManager : public AbstractAction {
public:
    static const QStringList resumeItem;
    static const QStringList pauseItem;
    static const QStringList stop_downloadItems;
    static const QStringList newItems;
    static const QStringList addRowItems;

    ActionManager(const QString& name, Vantrove* vantrove);

    void actionPerformed(const ::ActionEvent& e) override;
    virtual void setDelegate(ActionListener* listener);
    ActionListener* getDelegate() const { return delegate; }

    static const QString ABOUT_TITLE;
    static const QString ABOUT_TEXT;

    // Hides and releases the main window, then ends the process with status 0 at once,
    // whether or not a download is running. Closing the window ends the program this way too.
    [[noreturn]] static void exitProgram();

private:
    void showQueryList() const;

    ActionListener* delegate = nullptr;
    Vantrove* vantrove;
    QString name;
};
