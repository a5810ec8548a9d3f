// Every command of the application, created once as a QAction: the menu bar of each window, the
// toolbar and the context menus hold these same actions, so a title, a shortcut or an enabled state
// set once shows everywhere. A command's id is its action name ("cut:", "toggleHiddenFiles:").
// The owner gives each command what it does (a handler, usually a typed slot of the active pane)
// and how it is validated; validation runs before a menu opens and again before a command runs,
// since a shortcut may fire while its menu is closed.
#pragma once

#include <QHash>
#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class QAction;
class QMenu;

namespace korvale {

class CommandRegistry : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<void()>;
  // Answers whether the command may run now; may retitle or re-icon the action.
  using Validator = std::function<bool(QAction*)>;

  explicit CommandRegistry(QObject* parent = nullptr);
  ~CommandRegistry() override;

  // Creates the command's action. Adding an id a second time answers the action made the first time.
  QAction* add(const QString& id, const QString& text, const QKeySequence& shortcut = {}, const QString& symbol = {});
  // The command's action, or null for an id never added.
  QAction* action(const QString& id) const;
  QString idOf(const QAction* action) const;
  QStringList ids() const { return order_; }

  // What the command does. A later call replaces the earlier one.
  void setHandler(const QString& id, Handler handler);
  // A typed slot of a target; nothing runs once the target has gone.
  template <class Target>
  void setHandler(const QString& id, Target* target, void (Target::*slot)()) {
    QPointer<Target> guard(target);
    setHandler(id, [guard, slot] {
      if (guard) (guard.data()->*slot)();
    });
  }
  // Without a validator a command with a handler is enabled, one without is disabled.
  void setValidator(const QString& id, Validator validator);

  // Sets the action's enabled state (and whatever its validator changes); answers it.
  bool validate(QAction* action);
  void validate(const QList<QAction*>& actions);
  // Validates, then runs the handler when the command is enabled; answers whether it ran.
  bool trigger(const QString& id);

  // Validates the menu's commands each time it is about to open. Afterwards they are enabled again,
  // so that their shortcuts reach trigger(), which validates once more before running.
  void validateWhenShown(QMenu* menu);

 private:
  struct Entry {
    QAction* action = nullptr;
    Handler handler;
    Validator validator;
  };
  QHash<QString, Entry> entries_;
  QStringList order_;
};

}  // namespace korvale
