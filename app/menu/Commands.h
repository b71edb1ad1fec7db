#pragma once
// Menu commands travel by name: every menu action carries the name of its
// command ("saveDocument", "zoomIn", ...) and, for page commands sent by
// "editorCommand", the page command as its data. Whoever can handle a
// command implements CommandHandler; the router asks the handlers in order.
#include <QObject>
#include <QString>
#include <QVariant>
#include <vector>

class QAction;

namespace qwed {

QString commandName(const QAction* action);

class CommandHandler {
public:
    virtual ~CommandHandler() = default;
    virtual bool handlesCommand(const QString& name) const = 0;
    virtual void performCommand(const QString& name, const QVariant& argument) = 0;
    // Enables or disables the action, and may change its title or check mark.
    virtual bool validateCommand(QAction* action) = 0;
};

class CommandRouter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Handlers are asked in the order added; the first that handles a command gets it.
    void addHandler(CommandHandler* handler);
    void removeHandler(CommandHandler* handler);
    // Connects the action's trigger to dispatch; validation runs when its menu opens.
    void attach(QAction* action);
    void dispatch(QAction* action);
    // Brings every attached action's enabled state, title and check mark up to date.
    void validateAll();
    void validate(QAction* action);
    const std::vector<QAction*>& actions() const { return actions_; }
    QAction* action(const QString& objectName) const;

private:
    CommandHandler* handlerFor(const QString& name) const;
    std::vector<CommandHandler*> handlers_;
    std::vector<QAction*> actions_;
};

}  // namespace qwed
