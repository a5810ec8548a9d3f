#include "platform/widgets/CommandRegistry.h"

#include <QAction>
#include <QMenu>

#include "platform/Symbols.h"

namespace korvale {

CommandRegistry::CommandRegistry(QObject* parent) : QObject(parent) {}

CommandRegistry::~CommandRegistry() = default;

QAction* CommandRegistry::add(const QString& id, const QString& text, const QKeySequence& shortcut,
                              const QString& symbol) {
  if (QAction* existing = action(id)) return existing;
  auto* made = new QAction(text, this);
  made->setObjectName(id);
  made->setShortcut(shortcut);
  if (!symbol.isEmpty()) made->setIcon(Symbols::icon(symbol));
  connect(made, &QAction::triggered, this, [this, id] { trigger(id); });
  entries_.insert(id, Entry{made, {}, {}});
  order_ << id;
  return made;
}

QAction* CommandRegistry::action(const QString& id) const {
  const auto it = entries_.constFind(id);
  return it == entries_.cend() ? nullptr : it->action;
}

QString CommandRegistry::idOf(const QAction* action) const {
  for (auto it = entries_.cbegin(); it != entries_.cend(); ++it)
    if (it->action == action) return it.key();
  return {};
}

void CommandRegistry::setHandler(const QString& id, Handler handler) {
  const auto it = entries_.find(id);
  if (it != entries_.end()) it->handler = std::move(handler);
}

void CommandRegistry::setValidator(const QString& id, Validator validator) {
  const auto it = entries_.find(id);
  if (it != entries_.end()) it->validator = std::move(validator);
}

bool CommandRegistry::validate(QAction* action) {
  const QString id = idOf(action);
  if (id.isEmpty()) return action && action->isEnabled();
  const Entry& entry = entries_[id];
  const bool enabled = entry.validator ? entry.validator(action) : static_cast<bool>(entry.handler);
  action->setEnabled(enabled);
  return enabled;
}

void CommandRegistry::validate(const QList<QAction*>& actions) {
  for (QAction* a : actions)
    if (!a->isSeparator() && !a->menu()) validate(a);
}

bool CommandRegistry::trigger(const QString& id) {
  const auto it = entries_.constFind(id);
  if (it == entries_.cend() || !it->handler) return false;
  // Asked again rather than trusting the enabled state: that is only fresh while a menu is open.
  if (it->validator && !it->validator(it->action)) return false;
  // A copy: the handler may replace itself (or the registry's entries) while it runs.
  const Handler handler = it->handler;
  handler();
  return true;
}

void CommandRegistry::validateWhenShown(QMenu* menu) {
  connect(menu, &QMenu::aboutToShow, this, [this, menu] { validate(menu->actions()); });
  connect(menu, &QMenu::aboutToHide, this, [this, menu] {
    for (QAction* a : menu->actions())
      if (!idOf(a).isEmpty()) a->setEnabled(true);
  });
}

}  // namespace korvale

#include "moc_CommandRegistry.cpp"
