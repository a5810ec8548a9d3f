/*
 * Keeps undoable work as two stacks of action groups and moves steps between them. A registration
 * made without a handle goes to the first of three places that applies: the group being built
 * while a step runs, the innermost open group, or a one-entry group pushed at once. New work
 * reaches the undo stack through pushUndo, whose caller decides whether the redo steps still hold.
 * Undo and redo share perform, which pops a step, runs it and files whatever its actions
 * registered on the opposite stack.
 */
#include "platform/UndoManager.h"

namespace korvale {

UndoManager::UndoManager(QObject* parent) : QObject(parent) {}
UndoManager::~UndoManager() = default;

void UndoManager::registerUndo(QObject* target, Action action) {
  // A QPointer turns null when its object dies, so hadTarget is what tells an entry registered
  // without a target, which still runs, from one whose target is gone, which is skipped.
  Group::Entry entry{target, target != nullptr, std::move(action)};
  if (building_) {
    building_->entries.push_back(std::move(entry));
    return;
  }
  if (!openGroups_.empty()) {
    openGroups_.back()->entries.push_back(std::move(entry));
    return;
  }
  auto group = std::make_shared<Group>();
  group->entries.push_back(std::move(entry));
  group->ended = true;
  pushUndo(group, /*clearRedo=*/true);
}

void UndoManager::beginUndoGrouping() {
  openGroups_.push_back(std::make_shared<Group>());
}

void UndoManager::endUndoGrouping() {
  if (openGroups_.empty()) return;
  GroupHandle group = openGroups_.back();
  openGroups_.pop_back();
  group->ended = true;
  if (!openGroups_.empty()) {
    // A nested group becomes part of its parent.
    auto& parent = openGroups_.back()->entries;
    for (auto& e : group->entries) parent.push_back(std::move(e));
    // The parent's own name wins; without one, the first nested group to close with a name
    // supplies it.
    if (openGroups_.back()->actionName.isEmpty()) openGroups_.back()->actionName = group->actionName;
    return;
  }
  if (!group->entries.empty()) pushUndo(group, /*clearRedo=*/!redoing_);
}

void UndoManager::setActionName(const QString& name) {
  // With nothing being built or open, the name goes to the newest undo step, so a caller can name
  // a single action just after registering it.
  if (building_)
    building_->actionName = name;
  else if (!openGroups_.empty())
    openGroups_.back()->actionName = name;
  else if (!undoStack_.empty())
    undoStack_.back()->actionName = name;
  Q_EMIT stacksChanged();
}

UndoManager::GroupHandle UndoManager::beginGroup(const QString& actionName) {
  auto group = std::make_shared<Group>();
  group->actionName = actionName;
  return group;
}

void UndoManager::registerUndo(const GroupHandle& group, QObject* target, Action action) {
  // An action that arrives after its group has ended, or with a null handle, is not lost: it takes
  // the classic route and usually becomes a step of its own.
  if (!group || group->ended) {
    registerUndo(target, std::move(action));
    return;
  }
  group->entries.push_back({target, target != nullptr, std::move(action)});
}

void UndoManager::setActionName(const GroupHandle& group, const QString& name) {
  if (group) group->actionName = name;
}

void UndoManager::endGroup(const GroupHandle& group) {
  if (!group || group->ended) return;
  group->ended = true;
  if (!group->entries.empty()) pushUndo(group, /*clearRedo=*/true);
}

void UndoManager::pushAction(Stack stack, const QString& actionName, QObject* target, Action action) {
  auto group = std::make_shared<Group>();
  group->actionName = actionName;
  group->entries.push_back({target, target != nullptr, std::move(action)});
  group->ended = true;
  if (stack == Stack::Undo) {
    // Redo is left alone because this may be the late half of an undo or redo, not new work that
    // makes the redo steps stale.
    pushUndo(group, /*clearRedo=*/false);
  } else {
    redoStack_.push_back(group);
    Q_EMIT stacksChanged();
  }
}

void UndoManager::pushUndo(GroupHandle group, bool clearRedo) {
  undoStack_.push_back(std::move(group));
  if (clearRedo) redoStack_.clear();
  trim();
  Q_EMIT stacksChanged();
}

void UndoManager::trim() {
  // Zero or less means no limit. Otherwise the oldest groups go first: with a limit of 2, pushing
  // a third drops the one at the front.
  if (levels_ <= 0) return;
  while (static_cast<int>(undoStack_.size()) > levels_) undoStack_.erase(undoStack_.begin());
  while (static_cast<int>(redoStack_.size()) > levels_) redoStack_.erase(redoStack_.begin());
}

void UndoManager::perform(Stack from) {
  // A classic group still open belongs before the step being undone: close it first.
  while (!openGroups_.empty()) endUndoGrouping();
  auto& source = from == Stack::Undo ? undoStack_ : redoStack_;
  if (source.empty() || undoing_ || redoing_) return;
  // The step leaves its stack before it runs, so an action that calls removeAllActions cannot
  // change the entries being walked.
  GroupHandle group = source.back();
  source.pop_back();

  building_ = std::make_shared<Group>();
  building_->actionName = group->actionName;
  (from == Stack::Undo ? undoing_ : redoing_) = true;
  // Entries A, B run as B, A and so register their inverses as B', A'. The opposite step is walked
  // backwards too and runs A', B', which restores the original order.
  for (auto it = group->entries.rbegin(); it != group->entries.rend(); ++it) {
    if (it->hadTarget && it->target.isNull()) continue;
    if (it->action) it->action();
  }
  undoing_ = redoing_ = false;
  GroupHandle built = std::move(building_);
  building_.reset();
  built->ended = true;
  // If no action registered an inverse, the step is simply used up and the opposite stack gains
  // nothing.
  if (!built->entries.empty()) {
    if (from == Stack::Undo)
      redoStack_.push_back(built);
    else
      undoStack_.push_back(built);
    trim();
  }
  Q_EMIT stacksChanged();
}

void UndoManager::undo() {
  perform(Stack::Undo);
}
void UndoManager::redo() {
  perform(Stack::Redo);
}

QString UndoManager::undoActionName() const {
  return undoStack_.empty() ? QString() : undoStack_.back()->actionName;
}
QString UndoManager::redoActionName() const {
  return redoStack_.empty() ? QString() : redoStack_.back()->actionName;
}

void UndoManager::setLevelsOfUndo(int levels) {
  levels_ = levels;
  trim();
}

void UndoManager::removeAllActions() {
  undoStack_.clear();
  redoStack_.clear();
  Q_EMIT stacksChanged();
}

void UndoManager::removeAllActions(QObject* target) {
  for (auto* stack : {&undoStack_, &redoStack_}) {
    for (auto& g : *stack)
      std::erase_if(g->entries, [target](const Group::Entry& e) { return e.hadTarget && e.target == target; });
    // Groups left without entries must go as well, or canUndo would offer a step that does
    // nothing.
    std::erase_if(*stack, [](const GroupHandle& g) { return g->entries.empty(); });
  }
  Q_EMIT stacksChanged();
}

}  // namespace korvale

#include "moc_UndoManager.cpp"
