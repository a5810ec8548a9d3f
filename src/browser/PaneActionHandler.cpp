#include "browser/PaneActionHandler.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "browser/DetailViewController.h"
#include "browser/DropRouter.h"
#include "browser/PaneCommands.h"
#include "browser/SendToTargets.h"
#include "browser/ServerCommands.h"
#include "files/model/FinderTags.h"
#include "files/operations/FileClipboard.h"
#include "files/seams/CloudServices.h"
#include "files/seams/CloudTypes.h"
#include "platform/DesktopApplications.h"
#include "platform/Symbols.h"
#include "platform/UndoManager.h"
#include "platform/widgets/MenuText.h"
#include "ui/Commands.h"
#include "ui/TagDotsView.h"

namespace korvale {

namespace {

using Pane = DetailViewController;

// The commands that run a slot of the pane's commands without an argument.
struct PaneSlot {
  CommandId command;
  void (PaneCommands::*slot)();
};

constexpr PaneSlot kPaneSlots[] = {
    {Commands::reloadFolder, &PaneCommands::reloadFolder},
    {Commands::createNewFolder, &PaneCommands::newFolder},
    {Commands::createNewTextFile, &PaneCommands::newTextFile},
    {Commands::createLocalShortcut, &PaneCommands::createLocalShortcut},
    {Commands::renameItem, &PaneCommands::rename},
    {Commands::deleteSelectedItems, &PaneCommands::moveToTrash},
    {Commands::deleteSelectedItemsPermanently, &PaneCommands::deletePermanently},
    {Commands::undo, &PaneCommands::undo},
    {Commands::redo, &PaneCommands::redo},
    {Commands::cut, &PaneCommands::cut},
    {Commands::copy, &PaneCommands::copy},
    {Commands::paste, &PaneCommands::paste},
    {Commands::selectAll, &PaneCommands::selectAll},
    {Commands::openFile, &PaneCommands::openFile},
    {Commands::goToContainingFolder, &PaneCommands::goToContainingFolder},
    {Commands::openInTerminal, &PaneCommands::openInTerminal},
    {Commands::clearTagsOnSelection, &PaneCommands::clearTagsOnSelection},
    {Commands::pinToQuickAccess, &PaneCommands::pinToQuickAccess},
    {Commands::addToDropStack, &PaneCommands::addToDropStack},
    {Commands::compareWithRightPane, &PaneCommands::compareWithRightPane},
    {Commands::showProperties, &PaneCommands::showProperties},
    {Commands::showChecksum, &PaneCommands::showChecksum},
    {Commands::compressSelectedItems, &PaneCommands::compressSelectedItems},
    {Commands::compressAsZipWithPassword, &PaneCommands::compressAsZipWithPassword},
    {Commands::compressAsTar, &PaneCommands::compressAsTar},
    {Commands::compressAsTarGz, &PaneCommands::compressAsTarGz},
    {Commands::duplicateSelectedItems, &PaneCommands::duplicateSelectedItems},
    {Commands::downloadCloudFile, &PaneCommands::downloadSelectedCloudFiles},
    {Commands::restoreFromTrash, &PaneCommands::restoreFromTrash},
    {Commands::emptyTrash, &PaneCommands::emptyTrash},
    {Commands::openFileWithOtherApplication, &PaneCommands::openFileWithOtherApplication},
};

// The commands of a server folder, run by the pane's server commands.
struct ServerSlot {
  CommandId command;
  void (ServerCommands::*slot)();
};

constexpr ServerSlot kServerSlots[] = {
    {Commands::chmodAction, &ServerCommands::setPermissions},
    {Commands::createSymlinkAction, &ServerCommands::createSymlink},
    {Commands::remoteSearchAction, &ServerCommands::search},
    {Commands::remoteTransferToAction, &ServerCommands::transferToAnotherServer},
    {Commands::remoteDownloadAction, &ServerCommands::downloadToDownloads},
    {Commands::openSSHTerminalAction, &ServerCommands::openSSHTerminal},
    {Commands::remoteSyncFolderAction, &ServerCommands::syncFolderWithLocal},
    {Commands::remoteBookmarkPathAction, &ServerCommands::bookmarkPath},
    {Commands::copyRemotePathAction, &ServerCommands::copyRemotePath},
};

// The commands whose entries carry an argument, each to one typed slot.
struct PaneArgumentSlot {
  CommandId command;
  void (*run)(Pane& pane, const QVariant& argument);
};

const PaneArgumentSlot kPaneArgumentSlots[] = {
    {Commands::toggleTagOnSelection,
     [](Pane& p, const QVariant& tag) { p.commands()->toggleTagOnSelection(tag.toString()); }},
    {Commands::openFileWithApplication,
     [](Pane& p, const QVariant& desktopId) { p.commands()->openFileWithApplication(desktopId.toString()); }},
    {Commands::sendFileToLocation,
     [](Pane& p, const QVariant& path) {
       if (!path.toString().isEmpty()) p.commands()->sendFileToLocation(Url::fromLocalFile(path.toString()));
     }},
    {Commands::sortBy,
     [](Pane& p, const QVariant& key) { p.commands()->setSortKey(FolderModel::SortKey(key.toInt())); }},
    {Commands::viewAs,
     [](Pane& p, const QVariant& mode) { p.commands()->setViewMode(DetailView::ViewMode(mode.toInt())); }},
};

// A tag colour's dot: a filled circle with a faint outline, so that light colours show on light menus.
QIcon tagDot(const QColor& color) {
  QPixmap pixmap(28, 28);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(color);
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QRectF(0, 0, 14, 14));
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor(0, 0, 0, 31), 0.5));
  painter.drawEllipse(QRectF(0.5, 0.5, 13, 13));
  return QIcon(pixmap);
}

bool hasCachedCopy(const FileItem& item) {
  CloudServices* cloud = CloudServices::installed();
  return cloud && cloud->cachedFileURL(item).has_value();
}

}  // namespace

PaneActionHandler::PaneActionHandler(CommandRegistry& registry, QObject* parent)
    : QObject(parent), registry_(registry) {
  addHandlers();
  refreshClipboard();
  // What Paste would paste changes with every copy, here or in another program.
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
    refreshClipboard();
    validateAll();
  });
  validateAll();
}

PaneActionHandler::~PaneActionHandler() {
  for (const QMetaObject::Connection& connection : paneConnections_) disconnect(connection);
}

void PaneActionHandler::addHandlers() {
  for (const PaneSlot& entry : kPaneSlots) {
    registry_.setHandler(entry.command, [this, command = entry.command, slot = entry.slot] {
      if (!pane_) return;
      Q_EMIT commandTriggered(command.name(), pane_);
      if (pane_) (pane_->commands()->*slot)();
    });
    registry_.setValidator(entry.command,
                           [this, command = entry.command](QAction* action) { return apply(command, action); });
  }
  for (const ServerSlot& entry : kServerSlots) {
    registry_.setHandler(entry.command, [this, command = entry.command, slot = entry.slot] {
      if (!pane_) return;
      Q_EMIT commandTriggered(command.name(), pane_);
      if (pane_) (pane_->serverCommands()->*slot)();
    });
    registry_.setValidator(entry.command,
                           [this, command = entry.command](QAction* action) { return apply(command, action); });
  }
  for (const PaneArgumentSlot& entry : kPaneArgumentSlots) {
    registry_.setArgumentHandler(entry.command,
                                 [this, command = entry.command, run = entry.run](const QVariant& argument) {
                                   if (!pane_) return;
                                   Q_EMIT commandTriggered(command.name(), pane_);
                                   if (pane_) run(*pane_, argument);
                                 });
    registry_.setValidator(entry.command,
                           [this, command = entry.command](QAction* action) { return apply(command, action); });
  }
}

void PaneActionHandler::setActivePane(DetailViewController* pane) {
  if (pane == pane_) return;
  for (const QMetaObject::Connection& connection : paneConnections_) disconnect(connection);
  paneConnections_.clear();
  pane_ = pane;
  if (pane) {
    // Anything the rules read: the selection, the place shown, the end of a run.
    for (auto signal : {&Pane::selectionChanged, &Pane::folderLoaded, &Pane::operationFinished})
      paneConnections_ << connect(pane, signal, this, &PaneActionHandler::validateAll);
    paneConnections_ << connect(pane, &Pane::paneDidChangeFolder, this, &PaneActionHandler::validateAll);
    // A widget says it is destroyed before its QObject part clears the guards: forget it at once.
    paneConnections_ << connect(pane, &QObject::destroyed, this, [this] {
      pane_ = nullptr;
      validateAll();
    });
    if (UndoManager* undo = pane->undoManager())
      paneConnections_ << connect(undo, &UndoManager::stacksChanged, this, &PaneActionHandler::validateAll);
  }
  validateAll();
}

void PaneActionHandler::refreshClipboard() {
  const FileClipboard::Contents clipboard = FileClipboard::read();
  bool local = false;
  bool cloud = false;
  bool server = false;
  for (const Url& url : clipboard.urls) (isCloudLocation(url) ? cloud : local) = true;
  if (!clipboard.cloudUrls.empty()) cloud = true;
  // Server entries copied in a server pane: a server pane or a folder of the disk pastes them.
  if (const QMimeData* data = QGuiApplication::clipboard()->mimeData(); data && data->hasUrls())
    for (const QUrl& url : data->urls()) server = server || DropRouter::isServerEntry(Url::fromQUrl(url));
  clipboard_ = server && !local && !cloud ? MenuState::Clipboard::server
               : local && cloud           ? MenuState::Clipboard::mixed
               : cloud                    ? MenuState::Clipboard::cloud
               : local                    ? MenuState::Clipboard::local
                                          : MenuState::Clipboard::empty;
}

MenuState PaneActionHandler::menuState(bool withTags) const {
  MenuState state;
  state.clipboard = clipboard_;
  DetailViewController* pane = pane_;
  if (!pane) {
    state.location = MenuState::Location::none;
    return state;
  }
  const FileItemPtr folder = pane->currentFolder();
  if (const RemoteFileProviderPtr provider = pane->activeRemoteProvider()) {
    state.location = MenuState::Location::remote;
    state.remoteIsSftp = provider->scheme().compare(QLatin1String("sftp"), Qt::CaseInsensitive) == 0;
  } else if (!folder)
    state.location = MenuState::Location::none;
  else
    state.location = isCloudLocation(folder->url) ? MenuState::Location::cloud : MenuState::Location::local;
  state.searching = pane->isSearching();
  state.showingTrash = pane->folderModel()->isShowingTrash();
  state.inRightPane = pane->isRightPane();
  state.hasItems = !pane->items().empty();

  const FileItemList selection = pane->selectedItems();
  state.count = static_cast<int>(selection.size());
  state.selectedItemIsFolder = selection.size() == 1 && selection.front()->isDirectory;
  bool first = true;
  bool fileAtHand = false;
  for (const FileItemPtr& entry : selection) {
    const bool cloud = isCloudLocation(entry->url);
    state.selectionHasCloudEntry = state.selectionHasCloudEntry || cloud;
    const bool missing = cloud && !entry->isDirectory && !hasCachedCopy(*entry);
    if (missing) state.selectionHasMissingCloudEntry = true;
    fileAtHand = fileAtHand || (!entry->isDirectory && !missing);
    state.selectionHasNonFolder = state.selectionHasNonFolder || !entry->isDirectory;
    if (!withTags) continue;
    QStringList tags;
    if (entry->url.isLocalFile())
      for (const QString& tag : finderTagNames(entry->url)) tags << tag.toLower();
    state.selectionHasTags = state.selectionHasTags || !tags.isEmpty();
    if (first)
      state.tagsOnEverySelected = tags;
    else
      state.tagsOnEverySelected.removeIf([&tags](const QString& tag) { return !tags.contains(tag); });
    first = false;
  }

  state.selectionFilesAllMissing = state.selectionHasNonFolder && !fileAtHand;

  if (UndoManager* manager = pane->undoManager()) {
    if (manager->canUndo()) state.undoActionName = manager->undoActionName();
    if (manager->canRedo()) state.redoActionName = manager->redoActionName();
  }
  return state;
}

const MenuState& PaneActionHandler::state() {
  if (!state_) state_ = menuState(false);
  return *state_;
}

void PaneActionHandler::validateAll() {
  // Every answer here comes from the snapshot alone (MenuState::validate). A navigation reports a
  // dozen changes (each piece of the listing, the selection put back), most of which leave the
  // snapshot as it was: then every command already shows the answer it would get.
  MenuState fresh = menuState(false);
  const bool unchanged = state_ && *state_ == fresh && validatedPane_.get() == pane_.get() && validatedOnce_;
  state_ = std::move(fresh);
  if (!unchanged) {
    validatedOnce_ = true;
    validatedPane_ = pane_;
    const auto validate = [this](CommandId command) {
      // A command another owner has taken over (the sidebar's Cut, Copy and Paste while it has the
      // focus) is that owner's to validate, on its own changes; it comes back validated.
      if (!registry_.isOverridden(command)) registry_.validate(command);
    };
    for (const PaneSlot& entry : kPaneSlots) validate(entry.command);
    for (const PaneArgumentSlot& entry : kPaneArgumentSlots) validate(entry.command);
    for (const ServerSlot& entry : kServerSlots) validate(entry.command);
  }
  Q_EMIT commandsValidated();
}

bool PaneActionHandler::apply(CommandId command, QAction* action) {
  if (!pane_) return false;
  const MenuState::Item answer = state().validate(command, action->data().toString());
  if (answer.title) action->setText(*answer.title);
  // Shown by the context menu's entry as its tooltip (CommandRegistry::mirror).
  action->setStatusTip(answer.reason.value_or(QString()));
  action->setVisible(!answer.hidden);
  if (answer.checked) {
    action->setCheckable(true);
    action->setChecked(*answer.checked);
  }
  return answer.enabled;
}

// ---- The context menu

void PaneActionHandler::attach(DetailViewController* pane) {
  // Made at the first right click: its tag dots and submenus are work a start does not need, and
  // every command in it is the registry's own action, whose key works without the menu.
  pane->setContextMenuMaker([handler = QPointer<PaneActionHandler>(this), pane]() -> QMenu* {
    return handler ? handler->buildContextMenu(pane) : nullptr;
  });
}

QMenu* PaneActionHandler::buildContextMenu(DetailViewController* pane) {
  using namespace Commands;
  CommandRegistry& r = registry_;
  auto* menu = new QMenu(pane);
  // A command disabled for a reason the user would not guess says why ("Get Checksum…" on a drive's
  // file without a downloaded copy).
  menu->setToolTipsVisible(true);
  // The entries and submenus the menu leaves out where a command has no place (the Trash), each by
  // its command.
  auto placed = std::make_shared<std::vector<std::pair<QAction*, CommandId>>>();
  // Entries of the menu's own: see CommandRegistry::mirror.
  const auto add = [&r, placed](QMenu* to, CommandId command) {
    QAction* entry = r.mirror(command, to);
    to->addAction(entry);
    placed->emplace_back(entry, command);
  };

  add(menu, openFile);
  add(menu, goToContainingFolder);
  add(menu, restoreFromTrash);
  add(menu, emptyTrash);
  QMenu* openWith = addOpenWithMenu(menu);
  add(menu, addToDropStack);
  menu->addSeparator();
  QMenu* newMenu = menu->addMenu(QStringLiteral("New"));
  newMenu->addAction(r.alias(createNewFolder, QStringLiteral("Folder"), QStringLiteral("folder.badge.plus"), newMenu));
  newMenu->addAction(r.alias(createNewTextFile, QStringLiteral("Text Document"), QStringLiteral("doc.text"), newMenu));
  followCommands(newMenu, [](const MenuState& state) {
    return state.validate(createNewFolder).enabled || state.validate(createNewTextFile).enabled;
  });
  placed->emplace_back(newMenu->menuAction(), createNewFolder);
  menu->addSeparator();
  add(menu, compareWithRightPane);
  menu->addSeparator();
  add(menu, pinToQuickAccess);
  placed->emplace_back(addTagsMenu(menu)->menuAction(), clearTagsOnSelection);
  placed->emplace_back(addCompressMenu(menu)->menuAction(), compressSelectedItems);
  add(menu, openInTerminal);
  menu->addSeparator();
  QMenu* sendTo =
      menu->addMenu(Symbols::icon(QStringLiteral("arrow.up.right.square")), r.action(sendFileToLocation)->text());
  sendTo->menuAction()->setObjectName(sendFileToLocation.name());
  connect(sendTo, &QMenu::aboutToShow, this, [this, sendTo] { fillSendToMenu(sendTo); });
  placed->emplace_back(openWith->menuAction(), openFileWithApplication);
  placed->emplace_back(sendTo->menuAction(), sendFileToLocation);
  menu->addSeparator();
  add(menu, downloadCloudFile);
  add(menu, cut);
  add(menu, copy);
  add(menu, paste);
  menu->addSeparator();
  add(menu, renameItem);
  add(menu, deleteSelectedItems);
  add(menu, duplicateSelectedItems);
  menu->addSeparator();
  add(menu, showProperties);
  add(menu, showChecksum);
  // The server's own, shown only on a server folder.
  menu->addSeparator();
  add(menu, chmodAction);
  add(menu, createSymlinkAction);
  add(menu, remoteSearchAction);
  menu->addSeparator();
  add(menu, remoteTransferToAction);
  add(menu, remoteDownloadAction);
  add(menu, openSSHTerminalAction);
  add(menu, remoteSyncFolderAction);
  add(menu, remoteBookmarkPathAction);
  add(menu, copyRemotePathAction);

  // As it opens: the rules once more, with the selection's tags, which only this menu shows; the
  // Open With and Send To submenus open only when their command may run.
  connect(menu, &QMenu::aboutToShow, this, [this, openWith, sendTo, placed] {
    state_ = menuState(true);
    openWith->menuAction()->setEnabled(state_->validate(Commands::openFileWithApplication).enabled);
    sendTo->menuAction()->setEnabled(state_->validate(Commands::sendFileToLocation).enabled);
    for (const auto& [entry, command] : *placed) {
      const bool leftOut = state_->validate(command).leftOut;
      if (entry->menu())
        entry->setVisible(!leftOut);
      else
        registry_.setLeftOut(entry, leftOut);
    }
  });
  registry_.validateWhenShown(menu);
  return menu;
}

QMenu* PaneActionHandler::addOpenWithMenu(QMenu* to) {
  QMenu* openWith = to->addMenu(Symbols::icon(QStringLiteral("square.and.arrow.up")),
                                registry_.action(Commands::openFileWithApplication)->text());
  openWith->menuAction()->setObjectName(Commands::openFileWithApplication.name());
  connect(openWith, &QMenu::aboutToShow, this, [this, openWith] { fillOpenWithMenu(openWith); });
  return openWith;
}

QMenu* PaneActionHandler::addTagsMenu(QMenu* to) {
  using namespace Commands;
  QMenu* tags = to->addMenu(Symbols::icon(QStringLiteral("tag.fill")), QStringLiteral("Tags"));
  // Each colour's dot is drawn the first time the menu opens: the menu bar's Tags menu is made
  // before a window's first frame, which shows none of them.
  auto undrawn = std::make_shared<std::vector<std::pair<QPointer<QAction>, QColor>>>();
  for (FinderTagColor color :
       {FinderTagColor::red, FinderTagColor::orange, FinderTagColor::yellow, FinderTagColor::green,
        FinderTagColor::blue, FinderTagColor::purple, FinderTagColor::gray}) {
    QAction* entry = registry_.entry(toggleTagOnSelection, finderTagColorName(color), finderTagColorName(color), tags);
    undrawn->emplace_back(entry, finderTagColor(color));
    entry->setCheckable(true);
    tags->addAction(entry);
  }
  connect(tags, &QMenu::aboutToShow, tags, [undrawn] {
    for (const auto& [entry, color] : *undrawn)
      if (entry) entry->setIcon(tagDot(color));
    undrawn->clear();
  });
  tags->addSeparator();
  tags->addAction(registry_.mirror(clearTagsOnSelection, tags));
  followCommands(tags, [](const MenuState& state) {
    return state.validate(clearTagsOnSelection).enabled ||
           state.validate(toggleTagOnSelection, finderTagColorName(FinderTagColor::red)).enabled;
  });
  // The ticks read the selection's tags, which only this menu needs: read as it opens.
  connect(tags, &QMenu::aboutToShow, this, [this, tags] {
    state_ = menuState(true);
    registry_.validate(tags->actions());
  });
  return tags;
}

QMenu* PaneActionHandler::addCompressMenu(QMenu* to) {
  using namespace Commands;
  QMenu* compress = to->addMenu(Symbols::icon(QStringLiteral("archivebox")), QStringLiteral("Compress"));
  for (const CommandId command : {compressSelectedItems, compressAsZipWithPassword})
    compress->addAction(registry_.mirror(command, compress));
  compress->addSeparator();
  for (const CommandId command : {compressAsTar, compressAsTarGz})
    compress->addAction(registry_.mirror(command, compress));
  followCommands(compress, [](const MenuState& state) { return state.validate(compressSelectedItems).enabled; });
  return compress;
}

void PaneActionHandler::followCommands(QMenu* submenu, const std::function<bool(const MenuState&)>& canRun) {
  const auto follow = [this, submenu, canRun] { submenu->menuAction()->setEnabled(pane_ && canRun(state())); };
  connect(this, &PaneActionHandler::commandsValidated, submenu, follow);
  follow();
}

void PaneActionHandler::fillOpenWithMenu(QMenu* menu) {
  menu->clear();
  const FileItemPtr item = pane_ ? pane_->selectedItem() : nullptr;
  QString path;
  if (item && !item->isDirectory) {
    if (item->url.isLocalFile()) {
      path = item->url.toLocalFile();
    } else if (CloudServices* cloud = CloudServices::installed()) {
      // A cloud file opens from its downloaded copy.
      if (const std::optional<Url> cached = cloud->cachedFileURL(*item)) path = cached->toLocalFile();
    }
  }
  if (path.isEmpty()) {
    menu->addAction(QStringLiteral("No file selected"))->setEnabled(false);
    return;
  }
  const DesktopApplications::ForType applications = DesktopApplications::forFile(path);
  auto addApplication = [this, menu](const DesktopEntry& application, const QString& title) {
    QAction* entry =
        registry_.entry(Commands::openFileWithApplication, MenuText::literal(title), application.id(), menu);
    entry->setIcon(QIcon::fromTheme(application.iconName()));
    menu->addAction(entry);
  };
  if (applications.defaultApplication) {
    addApplication(*applications.defaultApplication,
                   applications.defaultApplication->name() + QStringLiteral(" (Default)"));
    menu->addSeparator();
  }
  for (const DesktopEntry& application : applications.others) addApplication(application, application.name());
  menu->addSeparator();
  menu->addAction(registry_.action(Commands::openFileWithOtherApplication));
}

void PaneActionHandler::fillSendToMenu(QMenu* menu) {
  menu->clear();
  const std::optional<std::vector<MountedVolume>> volumes = SendToTargets::mountedVolumes();
  if (!volumes) {
    menu->addAction(QStringLiteral("Error loading drives"))->setEnabled(false);
    return;
  }
  const std::vector<MountedVolume> targets = SendToTargets::targets(*volumes);
  if (targets.empty()) {
    menu->addAction(QStringLiteral("No external drives found"))->setEnabled(false);
    return;
  }
  for (const MountedVolume& volume : targets) {
    QAction* entry = registry_.entry(Commands::sendFileToLocation, MenuText::literal(volume.name()), volume.path, menu);
    entry->setIcon(Symbols::icon(QStringLiteral("externaldrive")));
    menu->addAction(entry);
  }
}

}  // namespace korvale

#include "moc_PaneActionHandler.cpp"
