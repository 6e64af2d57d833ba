#pragma once

#include "engine/Commands.h"
#include "toolkit/AbstractAction.h"

#include <QStringList>

class Vantrove;

// The shared command that every menu item of one name is bound to. It forwards each
// activation to its delegate, or runs the built-in handling that the menu table gives its name.
class ActionManager : public AbstractAction {
public:
    // The groups the built-in commands switch (see MenuItems.cpp).
    static constexpr const QStringList& resumeItem = Commands::resumeItem;
    static constexpr const QStringList& pauseItem = Commands::pauseItem;
    static constexpr const QStringList& stop_downloadItems = Commands::stop_downloadItems;
    static constexpr const QStringList& newItems = Commands::newItems;
    static constexpr const QStringList& addRowItems = Commands::addRowItems;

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
    ActionListener* delegate = nullptr;
    Vantrove* vantrove;
    QString name;
};
