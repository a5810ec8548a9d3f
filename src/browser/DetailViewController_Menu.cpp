// The pane's context menu: every command the pane knows in a fixed order, built once and shared by
// the list and icon views. Each time it opens, the menu rules (MenuState) enable, hide, retitle or
// tick its entries, and the Open With and Send To submenus are filled afresh.
#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

#include "browser/DetailViewController.h"
#include "browser/SendToTargets.h"
#include "files/model/FinderTags.h"
#include "files/operations/FileClipboard.h"
#include "files/seams/CloudServices.h"
#include "files/seams/CloudTypes.h"
#include "platform/DesktopApplications.h"
#include "platform/Symbols.h"
#include "platform/UndoManager.h"
#include "ui/TagDotsView.h"

namespace korvale {

namespace {

// The property that names the action an entry sends, and the one that carries its argument (a tag
// name, a desktop entry id, a volume's URL).
const char* const kActionProperty = "korvaleAction";
// validateAction reads it back and hands it to the menu rules; an entry without it gives them an
// empty string.
const char* const kArgumentProperty = "korvaleArgument";

// An entry that sends `action` to the pane when chosen. The pane validates it once more first: the
// selection may have changed while the menu stayed open.
QAction* addEntry(DetailViewController* pane, QMenu* menu, const QString& title, const QString& action,
                  const QString& symbol = {}) {
  QAction* entry = menu->addAction(title);
  // Entries are found again by this property: validateContextMenu leaves alone whatever lacks it,
  // such as separators and the greyed placeholder lines.
  entry->setProperty(kActionProperty, action);
  if (!symbol.isEmpty()) entry->setIcon(Symbols::icon(symbol));
  // The pane is the connection's context, so the handler goes when the pane goes.
  QObject::connect(entry, &QAction::triggered, pane, [pane, entry, action] {
    // The check also writes to the entry. Qt has flipped the tick of a checkable entry before this
    // signal comes; where the rules give a tick, validateAction sets it back to their answer
    // before the action runs.
    if (pane->validateAction(action, entry)) pane->perform(action, entry);
  });
  return entry;
}

// A tag colour's dot: a filled circle with a faint outline, so that light colours show on light menus.
QIcon tagDot(const QColor& color) {
  // 28 pixels at a ratio of 2 make a dot of 14 by 14 logical units, sharp on dense screens; the
  // drawing below is in logical units.
  QPixmap pixmap(28, 28);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(color);
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QRectF(0, 0, 14, 14));
  painter.setBrush(Qt::NoBrush);
  // The rectangle is inset by 0.5 and the pen is 0.5 wide, so the line covers 0.25 to 13.75 and is
  // not cut off at the pixmap's edge. An alpha of 31 out of 255 is about 12 percent black.
  painter.setPen(QPen(QColor(0, 0, 0, 31), 0.5));
  painter.drawEllipse(QRectF(0.5, 0.5, 13, 13));
  return QIcon(pixmap);
}

// With no cloud services installed the answer is false, so menuState then counts a selected cloud
// file as missing its copy.
bool hasCachedCopy(const FileItem& item) {
  CloudServices* cloud = CloudServices::installed();
  return cloud && cloud->cachedFileURL(item).has_value();
}

}  // namespace

// Lays out the entries with their action names; whether an entry applies is settled in
// validateContextMenu at each opening. A new entry needs an action name that the menu rules know,
// since they are asked about it there.
void DetailViewController::buildContextMenu() {
  auto* menu = new QMenu(this);
  addEntry(this, menu, QStringLiteral("Open"), QStringLiteral("openFile:"),
           QStringLiteral("arrow.up.left.and.arrow.down.right"));
  addEntry(this, menu, QStringLiteral("Go to Containing Folder"), QStringLiteral("goToContainingFolder:"),
           QStringLiteral("arrow.turn.up.left"));
  QMenu* openWith = menu->addMenu(Symbols::icon(QStringLiteral("square.and.arrow.up")), MenuState::openWithAction);
  // A submenu is an entry of its parent through its menuAction. Giving that the property lets the
  // rules enable or hide Open With as a whole; New, Tags and Compress carry none, so there it is
  // the entries inside that are validated.
  openWith->menuAction()->setProperty(kActionProperty, MenuState::openWithAction);
  // Filled on opening, because the applications depend on the file selected at that moment.
  connect(openWith, &QMenu::aboutToShow, this, [this, openWith] { fillOpenWithMenu(openWith); });
  addEntry(this, menu, QStringLiteral("Add to Drop Stack"), QStringLiteral("addToDropStack:"),
           QStringLiteral("tray.and.arrow.down"));
  menu->addSeparator();
  QMenu* newMenu = menu->addMenu(QStringLiteral("New"));
  addEntry(this, newMenu, QStringLiteral("Folder"), QStringLiteral("createNewFolder:"),
           QStringLiteral("folder.badge.plus"))
      ->setShortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_N);
  addEntry(this, newMenu, QStringLiteral("Text Document"), QStringLiteral("createNewTextFile:"),
           QStringLiteral("doc.text"));
  menu->addSeparator();
  addEntry(this, menu, QStringLiteral("Compare with Right Pane"), QStringLiteral("compareWithRightPane:"),
           QStringLiteral("arrow.triangle.branch"));
  menu->addSeparator();
  addEntry(this, menu, QStringLiteral("Pin to Quick Access"), QStringLiteral("pinToQuickAccess:"),
           QStringLiteral("pin.fill"));
  QMenu* tags = menu->addMenu(Symbols::icon(QStringLiteral("tag.fill")), QStringLiteral("Tags"));
  for (FinderTagColor color :
       {FinderTagColor::red, FinderTagColor::orange, FinderTagColor::yellow, FinderTagColor::green,
        FinderTagColor::blue, FinderTagColor::purple, FinderTagColor::gray}) {
    QAction* entry = addEntry(this, tags, finderTagColorName(color), QStringLiteral("toggleTagOnSelection:"));
    // The seven colours share one action, and this argument tells them apart.
    entry->setProperty(kArgumentProperty, finderTagColorName(color));
    entry->setIcon(tagDot(finderTagColor(color)));
    // Checkable from the start; the tick itself is set by validateAction when the rules answer
    // with one.
    entry->setCheckable(true);
  }
  tags->addSeparator();
  addEntry(this, tags, QStringLiteral("Clear All Tags"), QStringLiteral("clearTagsOnSelection:"),
           QStringLiteral("xmark.circle"));
  QMenu* compress = menu->addMenu(Symbols::icon(QStringLiteral("archivebox")), QStringLiteral("Compress"));
  addEntry(this, compress, QStringLiteral("ZIP"), QStringLiteral("compressSelectedItems:"));
  addEntry(this, compress, QStringLiteral("ZIP with Password\u2026"), QStringLiteral("compressAsZipWithPassword:"));
  compress->addSeparator();
  addEntry(this, compress, QStringLiteral("TAR"), QStringLiteral("compressAsTar:"));
  addEntry(this, compress, QStringLiteral("TAR.GZ / TGZ"), QStringLiteral("compressAsTarGz:"));
  addEntry(this, menu, QStringLiteral("Open in Terminal"), QStringLiteral("openInTerminal:"),
           QStringLiteral("terminal.fill"));
  menu->addSeparator();
  QMenu* sendTo = menu->addMenu(Symbols::icon(QStringLiteral("arrow.up.right.square")), MenuState::sendToAction);
  sendTo->menuAction()->setProperty(kActionProperty, MenuState::sendToAction);
  // The volumes are asked for again at each opening, as drives come and go.
  connect(sendTo, &QMenu::aboutToShow, this, [this, sendTo] { fillSendToMenu(sendTo); });
  menu->addSeparator();
  addEntry(this, menu, QStringLiteral("Download"), QStringLiteral("downloadCloudFile:"),
           QStringLiteral("icloud.and.arrow.down"));
  addEntry(this, menu, QStringLiteral("Cut"), QStringLiteral("cut:"), QStringLiteral("scissors"))
      ->setShortcut(Qt::CTRL | Qt::Key_X);
  addEntry(this, menu, QStringLiteral("Copy"), QStringLiteral("copy:"), QStringLiteral("doc.on.doc"))
      ->setShortcut(Qt::CTRL | Qt::Key_C);
  addEntry(this, menu, QStringLiteral("Paste"), QStringLiteral("paste:"), QStringLiteral("doc.on.clipboard"))
      ->setShortcut(Qt::CTRL | Qt::Key_V);
  menu->addSeparator();
  addEntry(this, menu, QStringLiteral("Rename"), QStringLiteral("renameItem:"), QStringLiteral("pencil"))
      ->setShortcut(Qt::Key_F2);
  addEntry(this, menu, QStringLiteral("Delete"), QStringLiteral("deleteSelectedItems:"), QStringLiteral("trash"))
      ->setShortcut(Qt::Key_Delete);
  addEntry(this, menu, QStringLiteral("Duplicate"), QStringLiteral("duplicateSelectedItems:"),
           QStringLiteral("doc.on.doc.fill"));
  menu->addSeparator();
  addEntry(this, menu, QStringLiteral("Properties"), QStringLiteral("showProperties:"), QStringLiteral("info.circle"));
  addEntry(this, menu, QStringLiteral("Get Checksum\u2026"), QStringLiteral("showChecksum:"),
           QStringLiteral("checkmark.shield"));

  // The shortcuts are shown for reference; the keys themselves reach the pane through the views and
  // the main menu, never through this menu while it is closed.
  for (QAction* entry : menu->findChildren<QAction*>()) entry->setShortcutContext(Qt::WidgetShortcut);

  // One connection on the top menu is enough for the submenus: validateContextMenu walks down into
  // them too.
  connect(menu, &QMenu::aboutToShow, this, &DetailViewController::validateContextMenu);
  contextMenu_ = menu;
  view_->setContextMenu(menu);
}

// A snapshot of location, selection, clipboard and undo state, built anew at each call.
// validateAction calls it for one entry at a time, so whatever is added here runs once per
// validated entry when the menu opens.
MenuState DetailViewController::menuState() const {
  MenuState state;
  // The order matters: a server listing wins over currentFolder_, and the folder is read in the
  // last branch, after the test that there is one.
  if (activeRemoteProvider_)
    state.location = MenuState::Location::remote;
  else if (!currentFolder_)
    state.location = MenuState::Location::none;
  else
    state.location = isCloudLocation(currentFolder_->url) ? MenuState::Location::cloud : MenuState::Location::local;
  state.searching = isSearching();
  state.hasItems = !items().empty();

  const FileItemList selection = selectedItems();
  state.count = static_cast<int>(selection.size());
  const FileItemPtr single = selectedItem();
  // selectedItem may give null; the flag is then false.
  state.selectedItemIsFolder = single && single->isDirectory;
  bool first = true;
  for (const FileItemPtr& entry : selection) {
    const bool cloud = isCloudLocation(entry->url);
    state.selectionHasCloudEntry = state.selectionHasCloudEntry || cloud;
    // Folders are passed over: it takes a cloud file without a downloaded copy to set this flag.
    if (cloud && !entry->isDirectory && !hasCachedCopy(*entry)) state.selectionHasMissingCloudEntry = true;
    state.selectionHasNonFolder = state.selectionHasNonFolder || !entry->isDirectory;
    // Names are lowered so that "Red" and "red" count as the same tag when the lists are compared.
    // An entry off the local disk keeps an empty list, and one such entry empties
    // tagsOnEverySelected.
    QStringList tags;
    if (entry->url.isLocalFile())
      for (const QString& tag : finderTagNames(entry->url)) tags << tag.toLower();
    state.selectionHasTags = state.selectionHasTags || !tags.isEmpty();
    // The first entry supplies the list and later ones strike out what they lack: entries tagged
    // "red, work" and "red" leave "red". The flag is needed because an empty list can also mean
    // that nothing is common any more.
    if (first)
      state.tagsOnEverySelected = tags;
    else
      state.tagsOnEverySelected.erase(std::remove_if(state.tagsOnEverySelected.begin(), state.tagsOnEverySelected.end(),
                                                     [&tags](const QString& tag) { return !tags.contains(tag); }),
                                      state.tagsOnEverySelected.end());
    first = false;
  }

  const FileClipboard::Contents clipboard = FileClipboard::read();
  bool local = false;
  bool cloud = false;
  // The conditional picks one of the two flags and sets it, so a list with both sorts of entry
  // ends as mixed and an empty one as empty.
  for (const Url& url : clipboard.urls) (isCloudLocation(url) ? cloud : local) = true;
  state.clipboard = local && cloud ? MenuState::Clipboard::mixed
                    : cloud        ? MenuState::Clipboard::cloud
                    : local        ? MenuState::Clipboard::local
                                   : MenuState::Clipboard::empty;

  // A name is filled in when there is a step to undo or redo; without an undo manager both keep
  // their defaults.
  if (UndoManager* manager = undoManager()) {
    if (manager->canUndo()) state.undoActionName = manager->undoActionName();
    if (manager->canRedo()) state.redoActionName = manager->redoActionName();
  }
  return state;
}

// Serves the opening menu, where the entry is brought up to date, and the click, where the answer
// decides whether the action runs. A null item asks for the answer alone, with an empty argument.
bool DetailViewController::validateAction(const QString& action, QAction* item) {
  const MenuState::Item answer =
      menuState().validate(action, item ? item->property(kArgumentProperty).toString() : QString());
  if (item) {
    // Without a new title the current text stays, so a title set for one state lasts until the
    // rules give another.
    if (answer.title) item->setText(*answer.title);
    item->setVisible(!answer.hidden);
    if (answer.checked) {
      item->setCheckable(true);
      item->setChecked(*answer.checked);
    }
  }
  // Enabling is left to the caller: validateContextMenu applies the answer, the click handler in
  // addEntry just tests it.
  return answer.enabled;
}

void DetailViewController::validateContextMenu() {
  if (!contextMenu_) return;
  // findChildren searches the whole tree below the menu, so the submenus' entries are included,
  // also those left in Open With and Send To from their last filling.
  for (QAction* entry : contextMenu_->findChildren<QAction*>()) {
    const QString action = entry->property(kActionProperty).toString();
    if (!action.isEmpty()) entry->setEnabled(validateAction(action, entry));
  }
}

void DetailViewController::fillOpenWithMenu(QMenu* menu) {
  // Drops the entries of the last filling, which would otherwise pile up with each opening.
  menu->clear();
  const FileItemPtr item = selectedItem();
  QString path;
  // The path stays empty when there is no item, for a folder and for a cloud file without a copy;
  // these cases end in the same greyed line below.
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
    QAction* entry = addEntry(this, menu, title, QStringLiteral("openFileWithApplication:"));
    entry->setIcon(QIcon::fromTheme(application.iconName()));
    // The id identifies the application, not its title, which for the default one has a suffix
    // added.
    entry->setProperty(kArgumentProperty, application.id());
  };
  // The default comes first with a separator under it; without one the list starts with the
  // others.
  if (applications.defaultApplication) {
    addApplication(*applications.defaultApplication,
                   applications.defaultApplication->name() + QStringLiteral(" (Default)"));
    menu->addSeparator();
  }
  for (const DesktopEntry& application : applications.others) addApplication(application, application.name());
  menu->addSeparator();
  addEntry(this, menu, QStringLiteral("Other..."), QStringLiteral("openFileWithOtherApplication:"));
}

void DetailViewController::fillSendToMenu(QMenu* menu) {
  menu->clear();
  const std::optional<std::vector<MountedVolume>> volumes = SendToTargets::mountedVolumes();
  // No value means the volumes could not be read, which is kept apart from a readable list with
  // nothing to offer.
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
    QAction* entry =
        addEntry(this, menu, volume.name(), QStringLiteral("sendFileToLocation:"), QStringLiteral("externaldrive"));
    // The path tells apart two volumes that show the same name.
    entry->setProperty(kArgumentProperty, volume.path);
  }
}

}  // namespace korvale
