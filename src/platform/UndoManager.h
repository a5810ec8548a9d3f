// Closure-based undo: actions are registered with a target and grouped; one undo reverses a whole
// group, running its actions in reverse order. Actions registered while undoing form the redo
// group, and those registered while redoing form the next undo group.
//
// Two ways to group: the classic nested begin/end (for work done within one call on the main
// thread) and explicit group handles for runs that end later on their own (file operations). A
// handle group collects only what is registered into it, so two runs that overlap in time never
// swallow each other's actions.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace korvale {

class UndoManager : public QObject {
  Q_OBJECT
 public:
  using Action = std::function<void()>;
  struct Group;
  using GroupHandle = std::shared_ptr<Group>;
  enum class Stack { Undo, Redo };

  explicit UndoManager(QObject* parent = nullptr);
  ~UndoManager() override;

  // Registers an action into the innermost open group (classic grouping), or into the group being
  // built while undoing or redoing, or else as a group of its own. A target that has been
  // destroyed when the group is undone skips its action.
  void registerUndo(QObject* target, Action action);

  void beginUndoGrouping();
  void endUndoGrouping();
  int groupingLevel() const { return static_cast<int>(openGroups_.size()); }
  // Names the innermost open group (or the group being built while undoing or redoing).
  void setActionName(const QString& name);

  // Explicit groups, independent of the classic nesting.
  GroupHandle beginGroup(const QString& actionName = {});
  void registerUndo(const GroupHandle& group, QObject* target, Action action);
  void setActionName(const GroupHandle& group, const QString& name);
  // Pushes a non-empty group onto the undo stack (clearing redo); an empty one is dropped.
  void endGroup(const GroupHandle& group);

  // For follow-up registrations that happen after an undo or redo has returned (work finished on
  // another thread): which stack a registration made now belongs to...
  Stack stackForRegistration() const { return undoing_ ? Stack::Redo : Stack::Undo; }
  // ...and pushing a one-action group onto that stack without touching the other one.
  void pushAction(Stack stack, const QString& actionName, QObject* target, Action action);

  void undo();
  void redo();
  bool canUndo() const { return !undoStack_.empty(); }
  bool canRedo() const { return !redoStack_.empty(); }
  QString undoActionName() const;
  QString redoActionName() const;
  bool isUndoing() const { return undoing_; }
  bool isRedoing() const { return redoing_; }

  void setLevelsOfUndo(int levels);
  int levelsOfUndo() const { return levels_; }
  // Kept for the settings the windows make; this manager never groups by event.
  void setGroupsByEvent(bool groups) { groupsByEvent_ = groups; }
  bool groupsByEvent() const { return groupsByEvent_; }

  void removeAllActions();
  void removeAllActions(QObject* target);

 Q_SIGNALS:
  void stacksChanged();

 private:
  void pushUndo(GroupHandle group, bool clearRedo);
  void trim();
  void perform(Stack from);

  std::vector<GroupHandle> undoStack_;
  std::vector<GroupHandle> redoStack_;
  std::vector<GroupHandle> openGroups_;
  GroupHandle building_;  // the group collecting registrations during undo or redo
  bool undoing_ = false;
  bool redoing_ = false;
  int levels_ = 0;
  bool groupsByEvent_ = false;
};

struct UndoManager::Group {
  struct Entry {
    QPointer<QObject> target;
    bool hadTarget = false;
    Action action;
  };
  QString actionName;
  std::vector<Entry> entries;
  bool ended = false;
};

}  // namespace korvale
