#include "platform/widgets/CommandRegistry.h"

#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QSet>

#include "platform/Symbols.h"

namespace korvale {

namespace {

// What a registered action is besides the command's own: an entry with an argument, or an alias.
const char* const kFaceProperty = "commandFace";
const char* const kEntryFace = "entry";
const char* const kAliasFace = "alias";
// A face that its menu leaves out where the command has no place (see setLeftOut).
const char* const kLeftOutProperty = "commandLeftOut";

bool isFace(const QAction* action, const char* face) {
  return action->property(kFaceProperty).toByteArray() == face;
}

}  // namespace

CommandRegistry::CommandRegistry(QObject* parent) : QObject(parent) {}

CommandRegistry::~CommandRegistry() = default;

QAction* CommandRegistry::add(CommandId id, const QString& text, const QList<QKeySequence>& shortcuts,
                              const QString& symbol, const QKeySequence& shownShortcut) {
  if (QAction* existing = action(id)) return existing;
  const QString name = id.name();
  auto* made = new QAction(text, this);
  made->setObjectName(name);
  if (!shortcuts.isEmpty()) {
    made->setShortcuts(shortcuts);
  } else if (!shownShortcut.isEmpty()) {
    // Shown in the menus, never taken from the focused widget: the action is only ever in menus,
    // which do not hold the focus.
    made->setShortcut(shownShortcut);
    made->setShortcutContext(Qt::WidgetShortcut);
  }
  if (!symbol.isEmpty()) made->setIcon(Symbols::icon(symbol));
  connect(made, &QAction::triggered, this, [this, name, made] { run(name, made); });
  entries_.insert(name, Entry{made, {}, {}, {}, {}});
  order_ << name;
  return made;
}

QAction* CommandRegistry::action(CommandId id) const {
  const Entry* entry = find(id.name());
  return entry ? entry->action : nullptr;
}

const CommandRegistry::Entry* CommandRegistry::find(const QString& id) const {
  const auto it = entries_.constFind(id);
  return it == entries_.cend() ? nullptr : &it.value();
}

QString CommandRegistry::idOf(const QAction* action) const {
  if (!action) return {};
  const QString name = action->objectName();
  const Entry* entry = find(name);
  if (!entry) return {};
  return entry->action == action || isFace(action, kEntryFace) || isFace(action, kAliasFace) ? name : QString();
}

QList<QAction*> CommandRegistry::actions() const {
  QList<QAction*> all;
  for (const QString& id : order_) all << entries_.value(id).action;
  return all;
}

void CommandRegistry::setHandler(CommandId id, Handler handler) {
  const auto it = entries_.find(id.name());
  if (it != entries_.end()) it->handler = std::move(handler);
}

void CommandRegistry::setArgumentHandler(CommandId id, ArgumentHandler handler) {
  const auto it = entries_.find(id.name());
  if (it != entries_.end()) it->argumentHandler = std::move(handler);
}

void CommandRegistry::setValidator(CommandId id, Validator validator) {
  const auto it = entries_.find(id.name());
  if (it != entries_.end()) it->validator = std::move(validator);
}

void CommandRegistry::setOverride(const QObject* owner, CommandId id, Handler handler, Validator validator) {
  const auto it = entries_.find(id.name());
  if (it == entries_.end() || !owner) return;
  std::erase_if(it->overrides, [owner](const Override& o) { return !o.owner || o.owner == owner; });
  it->overrides.push_back(Override{owner, std::move(handler), std::move(validator)});
  // An owner that goes away without clearing hands the command back.
  if (!watchedOwners_.contains(owner)) {
    watchedOwners_.insert(owner);
    connect(owner, &QObject::destroyed, this, [this, owner] {
      watchedOwners_.remove(owner);
      clearOverrides(owner);
    });
  }
  validate(it->action);
}

void CommandRegistry::clearOverrides(const QObject* owner) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    const size_t before = it->overrides.size();
    std::erase_if(it->overrides, [owner](const Override& o) { return !o.owner || o.owner == owner; });
    if (it->overrides.size() != before) validate(it->action);
  }
}

bool CommandRegistry::isOverridden(CommandId id) const {
  const Entry* entry = find(id.name());
  return entry && activeOverride(*entry);
}

const CommandRegistry::Override* CommandRegistry::activeOverride(const Entry& entry) const {
  for (auto it = entry.overrides.rbegin(); it != entry.overrides.rend(); ++it)
    if (it->owner) return &*it;
  return nullptr;
}

QAction* CommandRegistry::entry(CommandId id, const QString& text, const QVariant& argument, QObject* parent) {
  auto* made = new QAction(text, parent);
  const QString name = id.name();
  made->setObjectName(name);
  made->setProperty(kFaceProperty, QByteArray(kEntryFace));
  made->setData(argument);
  connect(made, &QAction::triggered, this, [this, name, made] { run(name, made); });
  validate(made);
  return made;
}

QAction* CommandRegistry::face(CommandId id, QObject* parent,
                               const std::function<void(QAction* face, const QAction* command)>& follow) {
  QAction* command = action(id);
  auto* made = new QAction(parent);
  made->setObjectName(id.name());
  made->setProperty(kFaceProperty, QByteArray(kAliasFace));
  if (!command) {
    made->setEnabled(false);
    return made;
  }
  const auto update = [made, command, follow] { follow(made, command); };
  update();
  connect(command, &QAction::changed, made, update);
  connect(made, &QAction::triggered, this, [this, name = id.name(), made] { run(name, made); });
  return made;
}

QAction* CommandRegistry::alias(CommandId id, const QString& text, const QString& symbol, QObject* parent,
                                bool showsShortcut) {
  QAction* made = face(id, parent, [](QAction* alias, const QAction* command) {
    alias->setEnabled(command->isEnabled());
    alias->setVisible(command->isVisible() && !alias->property(kLeftOutProperty).toBool());
  });
  made->setText(text);
  if (!symbol.isEmpty()) made->setIcon(Symbols::icon(symbol));
  // The key is the command's: shown here, taken by the command itself.
  if (QAction* command = action(id); command && showsShortcut) {
    made->setShortcut(command->shortcut());
    made->setShortcutContext(Qt::WidgetShortcut);
  }
  return made;
}

QAction* CommandRegistry::mirror(CommandId id, QObject* parent) {
  QAction* made = face(id, parent, [](QAction* mirror, const QAction* command) {
    mirror->setText(command->text());
    mirror->setIcon(command->icon());
    mirror->setShortcut(command->shortcut());
    mirror->setCheckable(command->isCheckable());
    mirror->setChecked(command->isChecked());
    mirror->setEnabled(command->isEnabled());
    mirror->setVisible(command->isVisible() && !mirror->property(kLeftOutProperty).toBool());
    // Why the command cannot run, where its validator says so (see the header).
    mirror->setToolTip(command->statusTip());
  });
  // The key is shown here and taken by the command itself.
  made->setShortcutContext(Qt::WidgetShortcut);
  return made;
}

void CommandRegistry::setLeftOut(QAction* face, bool leftOut) {
  if (!face || !isFace(face, kAliasFace)) return;
  face->setProperty(kLeftOutProperty, leftOut);
  const Entry* entry = find(face->objectName());
  face->setVisible(entry && entry->action->isVisible() && !leftOut);
}

bool CommandRegistry::runValidator(const Entry& entry, QAction* action) const {
  if (const Override* over = activeOverride(entry)) return over->validator ? over->validator(action) : true;
  if (isFace(action, kEntryFace)) return entry.argumentHandler && (!entry.validator || entry.validator(action));
  return entry.validator ? entry.validator(action) : static_cast<bool>(entry.handler);
}

bool CommandRegistry::validate(QAction* action) {
  const QString id = idOf(action);
  if (id.isEmpty()) return action && action->isEnabled();
  const Entry& entry = entries_[id];
  // An alias shows its command's state.
  QAction* target = isFace(action, kAliasFace) ? entry.action : action;
  const bool enabled = runValidator(entry, target);
  target->setEnabled(enabled);
  return enabled;
}

void CommandRegistry::validate(CommandId id) {
  if (QAction* command = action(id)) validate(command);
}

void CommandRegistry::validate(const QList<QAction*>& actions) {
  for (QAction* a : actions) {
    if (a->isSeparator()) continue;
    if (QMenu* submenu = a->menu()) {
      validate(submenu->actions());
      continue;
    }
    validate(a);
  }
}

void CommandRegistry::validateAll() {
  for (const QString& id : order_) validate(entries_.value(id).action);
}

bool CommandRegistry::trigger(CommandId id) {
  const Entry* entry = find(id.name());
  return entry && run(id.name(), entry->action);
}

bool CommandRegistry::run(const QString& id, QAction* sender) {
  const Entry* entry = find(id);
  if (!entry) return false;
  QAction* validated = isFace(sender, kAliasFace) ? entry->action : sender;
  // Asked again rather than trusting the enabled state: a menu may have stayed open while the
  // selection changed under it.
  if (!runValidator(*entry, validated)) {
    validated->setEnabled(false);
    return false;
  }
  // Copies: a handler may replace itself (or the registry's entries) while it runs.
  if (const Override* over = activeOverride(*entry)) {
    const Handler handler = over->handler;
    if (handler) handler();
    return static_cast<bool>(handler);
  }
  if (isFace(sender, kEntryFace)) {
    const ArgumentHandler handler = entry->argumentHandler;
    const QVariant argument = sender->data();
    if (handler) handler(argument);
    return static_cast<bool>(handler);
  }
  const Handler handler = entry->handler;
  if (handler) handler();
  return static_cast<bool>(handler);
}

namespace {

// Qt keeps one accessible node per action, made for the first menu that showed it: the same action
// in another menu (the other pane's context menu, another window's menu bar) would tell a screen
// reader that menu's name and its place there. A menu about to show takes its items' nodes over.
void claimAccessibleItems(QMenu* menu) {
  for (QAction* action : menu->actions()) {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(action);
    if (!node) continue;
    const QAccessibleInterface* owner = node->parent();
    if (owner && owner->object() == menu) continue;
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(node));
  }
}

// Shows a separator only between two shown entries, one of each at most. A menu draws no separator
// beside hidden entries, but a screen reader is still told of each one it holds: the separators
// around a group hidden on this folder (the server's own commands on a local one) were read out
// twice in a row or last of all.
void hideSeparatorsWithoutEntries(QMenu* menu) {
  QSet<QAction*> shown;
  QAction* pending = nullptr;
  bool entryBefore = false;
  for (QAction* action : menu->actions()) {
    if (action->isSeparator()) {
      if (entryBefore && !pending) pending = action;
    } else if (action->isVisible()) {
      if (pending) shown.insert(pending);
      pending = nullptr;
      entryBefore = true;
    }
  }
  for (QAction* action : menu->actions())
    if (action->isSeparator()) action->setVisible(shown.contains(action));
}

}  // namespace

void CommandRegistry::validateWhenShown(QMenu* menu) {
  connect(menu, &QMenu::aboutToShow, this, [this, menu] {
    claimAccessibleItems(menu);
    validate(menu->actions());
    hideSeparatorsWithoutEntries(menu);
  });
  // A submenu is filled or validated as it opens (Open With lists what the file opens with): its
  // separators are settled after that.
  for (QAction* action : menu->actions())
    if (QMenu* submenu = action->menu())
      connect(submenu, &QMenu::aboutToShow, this, [submenu] { hideSeparatorsWithoutEntries(submenu); });
}

}  // namespace korvale

#include "moc_CommandRegistry.cpp"
