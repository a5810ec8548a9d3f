// Every command of the application, created once as a QAction: the menu bar of each window and the
// toolbar hold these same actions, and the context menus mirrors of them (see mirror), so a title, a
// shortcut or an enabled state set once shows everywhere. A command is named by a CommandId
// constant declared once (ui/Commands.h); its action's object name is the id's text ("cut:",
// "toggleHiddenFiles:"). The owner gives each command what it does (a handler, usually a typed slot
// of the active pane) and how it is validated. Validation is kept current by the owners: they
// validate again whenever what a command depends on changes (the selection, the folder, the
// clipboard, a run), so that the toolbar shows the state and a disabled command's shortcut does
// nothing; a menu validates its entries once more as it opens, and a command is validated again
// right before it runs.
#pragma once

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariant>
#include <cstring>
#include <functional>
#include <vector>

class QAction;
class QMenu;

namespace korvale {

// A command's name. Declared only as constants next to the command's title and keys, so that a
// misspelt command is a build error instead of a menu entry that silently does nothing.
class CommandId {
 public:
  constexpr explicit CommandId(const char* name) : name_(name) {}
  QString name() const { return QString::fromLatin1(name_); }
  const char* data() const { return name_; }
  friend bool operator==(CommandId a, CommandId b) { return std::strcmp(a.name_, b.name_) == 0; }

 private:
  const char* name_;
};

class CommandRegistry : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<void()>;
  // For a command that carries an argument in its entries' QAction::data (a tag name, an
  // application's id, a volume's path).
  using ArgumentHandler = std::function<void(const QVariant& argument)>;
  // Answers whether the command may run now; may retitle, hide or tick the action (or an entry
  // carrying an argument, whose data() it reads).
  using Validator = std::function<bool(QAction*)>;

  explicit CommandRegistry(QObject* parent = nullptr);
  ~CommandRegistry() override;

  // Creates the command's action. Adding an id a second time answers the action made the first time.
  // `shortcuts`: the first is the one menus show. A shortcut that a widget's own key handling must
  // decide (Delete: go back or delete, as the user chose) is only shown: pass it as `shownShortcut`.
  QAction* add(CommandId id, const QString& text, const QList<QKeySequence>& shortcuts = {}, const QString& symbol = {},
               const QKeySequence& shownShortcut = {});
  // The command's action, or null for an id never added.
  QAction* action(CommandId id) const;
  // The id of a command's action, or of one of its entries or aliases; empty for any other action.
  QString idOf(const QAction* action) const;
  QStringList ids() const { return order_; }
  QList<QAction*> actions() const;

  // What the command does. A later call replaces the earlier one.
  void setHandler(CommandId id, Handler handler);
  // A typed slot of a target; nothing runs once the target has gone.
  template <class Target>
  void setHandler(CommandId id, Target* target, void (Target::*slot)()) {
    QPointer<Target> guard(target);
    setHandler(id, [guard, slot] {
      if (guard) (guard.data()->*slot)();
    });
  }
  void setArgumentHandler(CommandId id, ArgumentHandler handler);
  // Without a validator a command with a handler is enabled, one without is disabled. Neither call
  // validates: the owner does when it has set both (validate, validateAll).
  void setValidator(CommandId id, Validator validator);

  // Handlers that take the command over from `owner` while it holds the focus (the sidebar answers
  // Cut, Copy and Paste itself); the command's own handler comes back when they are cleared or the
  // owner is destroyed. The commands are validated again either way.
  void setOverride(const QObject* owner, CommandId id, Handler handler, Validator validator);
  void clearOverrides(const QObject* owner);
  bool isOverridden(CommandId id) const;

  // An entry of a menu that carries an argument for the command (a tag colour's entry, one
  // application of Open With): its data() is the argument; choosing it runs the argument handler.
  QAction* entry(CommandId id, const QString& text, const QVariant& argument, QObject* parent);
  // A second face of a command for a place whose title differs (the New menu's "Folder" for "New
  // Folder"): it follows the command's enabled and visible state and runs it; with `showsShortcut`
  // it shows the command's key as well.
  QAction* alias(CommandId id, const QString& text, const QString& symbol, QObject* parent, bool showsShortcut = true);
  // The command's own entry in a menu that also holds other places' commands (a pane's context
  // menu): an action of its own that shows the command as it is (title, symbol, key, enabled,
  // visible, ticked) and runs it. Qt gives a screen reader one node per action, placed in the first
  // menu that asked for it: a context menu holding the menu bar's own actions was read out as the
  // menu bar's, at the menu bar's places and never showing.
  // A validator that disables a command for a reason the user would not guess sets the reason as
  // the action's status tip; a mirror shows it as its tooltip.
  QAction* mirror(CommandId id, QObject* parent);
  // Leaves a mirror or an alias out of its menu (hidden whatever its command's state), or puts it
  // back: a context menu leaves out what cannot be done where it opens, while the menu bar keeps its
  // shape and shows the command disabled.
  void setLeftOut(QAction* face, bool leftOut);

  // Sets the action's (or entry's) enabled state and whatever its validator changes; answers it.
  bool validate(QAction* action);
  void validate(CommandId id);
  void validate(const QList<QAction*>& actions);
  void validateAll();
  // Validates, then runs the handler when the command is enabled; answers whether it ran.
  bool trigger(CommandId id);

  // Validates the menu's entries (and those of its submenus) each time it is about to open, and
  // keeps a separator only where it stands between two shown entries.
  void validateWhenShown(QMenu* menu);

 private:
  struct Override {
    QPointer<const QObject> owner;
    Handler handler;
    Validator validator;
  };
  struct Entry {
    QAction* action = nullptr;
    Handler handler;
    ArgumentHandler argumentHandler;
    Validator validator;
    std::vector<Override> overrides;
  };
  // A second face of the command: an action of `parent` that runs it and shows what `follow` takes
  // from it, now and whenever it changes; disabled for an id never added.
  QAction* face(CommandId id, QObject* parent,
                const std::function<void(QAction* face, const QAction* command)>& follow);
  // The override in force, or null.
  const Override* activeOverride(const Entry& entry) const;
  bool runValidator(const Entry& entry, QAction* action) const;
  bool run(const QString& id, QAction* sender);
  const Entry* find(const QString& id) const;

  QHash<QString, Entry> entries_;
  QStringList order_;
  QSet<const QObject*> watchedOwners_;
};

}  // namespace korvale
