#include "navigation/SidebarActionHandler.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QTreeView>

#include "navigation/SidebarCommands.h"
#include "navigation/SidebarViewController.h"
#include "platform/VolumeMonitor.h"
#include "ui/Commands.h"

namespace korvale {

namespace {

using Sidebar = SidebarCommands;

struct SidebarSlot {
  CommandId command;
  void (Sidebar::*slot)();
};

constexpr SidebarSlot kSidebarSlots[] = {
    {Commands::cut, &Sidebar::cut},
    {Commands::copy, &Sidebar::copy},
    {Commands::paste, &Sidebar::paste},
    {Commands::showProperties, &Sidebar::showProperties},
    {Commands::ejectSelectedDrive, &Sidebar::ejectSelectedDrive},
    {Commands::unpinFromQuickAccess, &Sidebar::unpinFromQuickAccess},
    {Commands::connectRemoteFromSidebar, &Sidebar::connectRemoteFromSidebar},
    {Commands::disconnectRemoteFromSidebar, &Sidebar::disconnectRemoteFromSidebar},
    {Commands::emptyTrash, &Sidebar::emptyTrash},
};

}  // namespace

SidebarActionHandler::SidebarActionHandler(CommandRegistry& registry, SidebarViewController* sidebar)
    : QObject(sidebar), registry_(&registry), sidebar_(sidebar) {
  sidebar->outlineView()->installEventFilter(this);
  sidebar->setContextMenu(buildContextMenu());
  // A popup or the menu bar that took the focus (see eventFilter) may hand it on to another widget
  // without the sidebar having it again (a menu closed from the keyboard, then a click in the pane):
  // the commands go where the focus lands.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (!holding_ || !now || !sidebar_ || now == sidebar_->outlineView()) return;
    if (now->window()->windowType() == Qt::Popup || qobject_cast<QMenuBar*>(now)) return;
    releaseCommands();
  });
  followInputs();
}

void SidebarActionHandler::followInputs() {
  // What the commands read: the rows they act on (the selection, the rows themselves: a volume's,
  // a pin's, a server's state), the clipboard (Paste) and the mount table (a read-only file system,
  // a volume to eject). Nothing a pane does changes them.
  const auto revalidate = [this] { validateCommands(); };
  QTreeView* outline = sidebar_->outlineView();
  connect(outline->selectionModel(), &QItemSelectionModel::selectionChanged, this, revalidate);
  QAbstractItemModel* model = outline->model();
  connect(model, &QAbstractItemModel::modelReset, this, revalidate);
  connect(model, &QAbstractItemModel::layoutChanged, this, revalidate);
  connect(model, &QAbstractItemModel::rowsInserted, this, revalidate);
  connect(model, &QAbstractItemModel::rowsRemoved, this, revalidate);
  connect(model, &QAbstractItemModel::rowsMoved, this, revalidate);
  connect(model, &QAbstractItemModel::dataChanged, this, revalidate);
  // After the sidebar's commands forgot what the clipboard held (they connected first).
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, revalidate);
  connect(&VolumeMonitor::shared(), &VolumeMonitor::mountsChanged, this, revalidate);
  // A context menu's row counts only while the menu is up: the sidebar forgets it right after the
  // menu closes (connected before this), and the commands go back to the selected rows then.
  connect(sidebar_->contextMenu(), &QMenu::aboutToHide, this,
          [this] { QTimer::singleShot(0, this, &SidebarActionHandler::validateCommands); });
}

void SidebarActionHandler::validateCommands() {
  if (!holding_ || !registry_) return;
  for (const SidebarSlot& entry : kSidebarSlots) registry_->validate(entry.command);
}

SidebarActionHandler::~SidebarActionHandler() {
  if (registry_) registry_->clearOverrides(this);
}

QList<CommandId> SidebarActionHandler::commands() {
  QList<CommandId> all;
  for (const SidebarSlot& entry : kSidebarSlots) all << entry.command;
  return all;
}

void SidebarActionHandler::takeCommands() {
  if (holding_ || !sidebar_ || !registry_) return;
  holding_ = true;
  for (const SidebarSlot& entry : kSidebarSlots) {
    QPointer<Sidebar> sidebar = sidebar_->commands();
    registry_->setOverride(
        this, entry.command,
        [sidebar, slot = entry.slot] {
          if (sidebar) (sidebar.data()->*slot)();
        },
        [sidebar, command = entry.command](QAction* action) {
          return sidebar && sidebar->validateCommand(command, action);
        });
  }
}

void SidebarActionHandler::releaseCommands() {
  if (!holding_) return;
  holding_ = false;
  if (registry_) registry_->clearOverrides(this);
}

bool SidebarActionHandler::eventFilter(QObject* watched, QEvent* event) {
  if (sidebar_ && watched == sidebar_->outlineView()) {
    if (event->type() == QEvent::FocusIn) {
      takeCommands();
    } else if (event->type() == QEvent::FocusOut) {
      // A menu opening over the sidebar (its own context menu, the menu bar) does not end its turn.
      const auto reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason != Qt::PopupFocusReason && reason != Qt::MenuBarFocusReason) releaseCommands();
    }
  }
  return QObject::eventFilter(watched, event);
}

QMenu* SidebarActionHandler::buildContextMenu() {
  using namespace Commands;
  CommandRegistry& registry = *registry_;
  auto* menu = new QMenu(sidebar_);
  // Entries of the menu's own (see CommandRegistry::mirror): the menu bar holds Cut, Copy, Paste,
  // Empty Trash… and Properties too, and a screen reader would read them out at its places.
  const auto add = [&registry, menu](CommandId command) { menu->addAction(registry.mirror(command, menu)); };
  for (const CommandId command : {cut, copy, paste}) add(command);
  menu->addSeparator();
  for (const CommandId command : {connectRemoteFromSidebar, disconnectRemoteFromSidebar}) add(command);
  menu->addSeparator();
  for (const CommandId command : {unpinFromQuickAccess, ejectSelectedDrive, emptyTrash}) add(command);
  menu->addSeparator();
  add(showProperties);
  // The menu opens on the sidebar's rows, so they are what its commands act on.
  connect(menu, &QMenu::aboutToShow, this, &SidebarActionHandler::takeCommands);
  registry.validateWhenShown(menu);
  return menu;
}

}  // namespace korvale

#include "moc_SidebarActionHandler.cpp"
