#pragma once

#include <QString>

#include <vector>

class AbstractAction;
class Vantrove;

// One item of the menu bar. getMenuBar builds the bar from the rows of all() in order, and a
// command without a delegate runs the built-in handling that its row names.
struct MenuItem {
    using MakeDelegate = AbstractAction* (*)(Vantrove*);
    using BuiltIn = void (*)(Vantrove&);

    // The drop-down menu that holds the item; empty for the item placed on the bar itself.
    QString menu;
    // The command the item is bound to; empty for a separator.
    QString command;
    // The command's enabled state once the bar is built (the item on the bar keeps its own).
    bool enabled = false;
    QString toolTip;
    // What choosing the item does: forward to a delegate made for the menu, or the built-in
    // handling. One of the two is set for every command.
    MakeDelegate makeDelegate = nullptr;
    BuiltIn builtIn = nullptr;

    // Left to right, and within a menu top to bottom.
    static const std::vector<MenuItem>& all();
    // The built-in handling of a command, or none.
    static BuiltIn builtInFor(const QString& command);
};
