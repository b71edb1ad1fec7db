/*
 * Routes a triggered menu action to the first handler that accepts its command name. An action is
 * tied to its command only by the dynamic property "command", so validation and dispatch both
 * start from that string. Handlers and actions are held as plain pointers: a destroyed action
 * drops out by itself, while a handler stays until removeHandler is called for it.
 */
#include "menu/Commands.h"

#include <QAction>
#include <algorithm>

namespace qwed {

QString commandName(const QAction* action) {
    return action->property("command").toString();
}

void CommandRouter::addHandler(CommandHandler* handler) {
    handlers_.push_back(handler);
}

void CommandRouter::removeHandler(CommandHandler* handler) {
    handlers_.erase(std::remove(handlers_.begin(), handlers_.end(), handler), handlers_.end());
}

void CommandRouter::attach(QAction* action) {
    actions_.push_back(action);
    connect(action, &QAction::triggered, this, [this, action] { dispatch(action); });
    connect(action, &QObject::destroyed, this, [this, action] {
        // The pointer is only compared here, not followed: when destroyed is sent, the QAction
        // part of the object is already gone.
        actions_.erase(std::remove(actions_.begin(), actions_.end(), action), actions_.end());
    });
}

CommandHandler* CommandRouter::handlerFor(const QString& name) const {
    for (CommandHandler* handler : handlers_)
        if (handler->handlesCommand(name)) return handler;
    return nullptr;
}

void CommandRouter::dispatch(QAction* action) {
    const QString name = commandName(action);
    if (name.isEmpty()) return;
    // A shortcut may fire while the action's state is stale; check it first.
    validate(action);
    if (!action->isEnabled()) return;
    if (CommandHandler* handler = handlerFor(name)) handler->performCommand(name, action->data());
}

void CommandRouter::validate(QAction* action) {
    const QString name = commandName(action);
    if (name.isEmpty()) {
        // Hints without a command stay disabled.
        action->setEnabled(false);
        return;
    }
    CommandHandler* handler = handlerFor(name);
    // With no handler the expression is false, so a command nobody takes is greyed out. The
    // returned value wins over an enabled state set inside validateCommand, because setEnabled
    // runs after it.
    action->setEnabled(handler && handler->validateCommand(action));
}

void CommandRouter::validateAll() {
    // A handler must not attach or destroy actions while validating, since that changes the vector
    // this loop walks.
    for (QAction* action : actions_) validate(action);
}

QAction* CommandRouter::action(const QString& objectName) const {
    for (QAction* action : actions_)
        if (action->objectName() == objectName) return action;
    return nullptr;
}

}  // namespace qwed
