/*
 * Each trigger of the action is turned into an ActionEvent, carrying its text and the current
 * keyboard modifiers, for actionPerformed.
 */
#include "toolkit/AbstractAction.h"

#include <QApplication>

AbstractAction::AbstractAction(const QString& name, QObject* parent) : QAction(name, parent) {
    connect(this, &QAction::triggered, this, [this] {
        QObject* source = sender() ? sender() : this;
        actionPerformed(::ActionEvent(source, ::ActionEvent::ACTION_PERFORMED, text(),
                                      QApplication::keyboardModifiers()));
    });
}
