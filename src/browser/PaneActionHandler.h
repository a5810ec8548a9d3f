// The pane's commands as the window offers them: the one action of each pane command (ui/Commands.h)
// runs the typed slot of the active pane, wherever the action is chosen (the menu bar, the toolbar,
// a context menu, a key). When another pane becomes active the actions are retargeted to it, and
// whenever the active pane's selection, folder, clipboard or undo history changes they are validated
// again through MenuState, so that every place shows the same enabled state and titles ("Rename 3
// Items..."). It also builds each pane's context menu from those actions.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

#include "browser/MenuState.h"
#include "platform/widgets/CommandRegistry.h"

class QMenu;

namespace korvale {

class DetailViewController;

class PaneActionHandler : public QObject {
  Q_OBJECT
 public:
  explicit PaneActionHandler(CommandRegistry& registry, QObject* parent = nullptr);
  ~PaneActionHandler() override;

  CommandRegistry& registry() const { return registry_; }

  // The pane the commands act on (null: none, every pane command is disabled).
  void setActivePane(DetailViewController* pane);
  DetailViewController* activePane() const { return pane_; }

  // Gives the pane its context menu, made of the same actions when it is first asked for.
  void attach(DetailViewController* pane);

  // What the commands may do now for the active pane; `withTags` reads the selection's tags too
  // (only the context menu shows them).
  MenuState menuState(bool withTags = false) const;
  // Validates every pane command against the active pane now.
  void validateAll();

  // The submenus of the context menu, added to `to` (the menu bar's File menu has them too): Open
  // With (its applications listed as it opens), Tags (ticked as the selection carries them) and
  // Compress.
  QMenu* addOpenWithMenu(QMenu* to);
  QMenu* addTagsMenu(QMenu* to);
  QMenu* addCompressMenu(QMenu* to);

 Q_SIGNALS:
  // A command is about to run on a pane (its action's name: "copy:", "toggleTagOnSelection:").
  void commandTriggered(const QString& command, korvale::DetailViewController* pane);
  // The commands were validated again: the active pane, its place, selection or history may have
  // changed, so may what commands that follow the pane from elsewhere can do.
  void commandsValidated();

 private:
  void addHandlers();
  void refreshClipboard();
  // The snapshot the validators read; made again after anything it depends on changed.
  const MenuState& state();
  bool apply(CommandId command, QAction* action);
  QMenu* buildContextMenu(DetailViewController* pane);
  void fillOpenWithMenu(QMenu* menu);
  void fillSendToMenu(QMenu* menu);
  // A submenu opens only while one of its commands can run: with nothing selected, or in the Trash,
  // where nothing is made, tagged or packed, Tags and Compress would hold only disabled entries.
  void followCommands(QMenu* submenu, const std::function<bool(const MenuState&)>& canRun);

  CommandRegistry& registry_;
  QPointer<DetailViewController> pane_;
  QList<QMetaObject::Connection> paneConnections_;
  std::optional<MenuState> state_;
  // The pane the commands were last validated for, from state_ (see validateAll). Held as a
  // QObject: it is compared while that pane may be in its destructor, no longer a controller.
  QPointer<QObject> validatedPane_;
  bool validatedOnce_ = false;
  MenuState::Clipboard clipboard_ = MenuState::Clipboard::empty;
};

}  // namespace korvale
