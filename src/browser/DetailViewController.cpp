#include "browser/DetailViewController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "browser/ArchiveCommands.h"
#include "browser/CloudDownloads.h"
#include "browser/CloudFileCommands.h"
#include "browser/CutMarks.h"
#include "browser/DesktopCommands.h"
#include "browser/DetailItemModel.h"
#include "browser/FileCommands.h"
#include "browser/FolderSource.h"
#include "browser/NoAccessView.h"
#include "browser/PaneCommands.h"
#include "browser/PaneDragAndDrop.h"
#include "browser/PaneKeys.h"
#include "browser/PaneLoadingOverlay.h"
#include "browser/PaneProgressSheet.h"
#include "browser/PaneStatusBar.h"
#include "browser/PlaceConnectionWatch.h"
#include "browser/ServerCommands.h"
#include "browser/ServerFolderSource.h"
#include "browser/ServerTransfers.h"
#include "browser/ThumbnailLoader.h"
#include "files/operations/FileOperationManager.h"
#include "files/seams/CloudTypes.h"
#include "files/seams/NotificationNames.h"
#include "files/seams/RemoteServices.h"
#include "navigation/AddressBarView.h"
#include "platform/Dispatch.h"
#include "platform/Settings.h"
#include "platform/Trash.h"
#include "platform/UndoManager.h"
#include "platform/widgets/Alert.h"
#include "platform/widgets/Workspace.h"
#include "ui/ItemInfoWindow.h"

namespace korvale {

DetailViewController::DetailViewController(QWidget* parent) : QWidget(parent) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);

  folderModel_ = new FolderModel(this);
  activeIndicator_ = new QWidget(this);
  activeIndicator_->setObjectName(QStringLiteral("activeIndicator"));
  activeIndicator_->setFixedHeight(2);
  activeIndicator_->setBackgroundRole(QPalette::Highlight);
  activeIndicator_->setVisible(false);
  layout_->addWidget(activeIndicator_);
  view_ = new DetailView(this);
  view_->setFolderModel(folderModel_);
  layout_->addWidget(view_, 1);
  commands_ = new FileCommands(this, this);
  progress_ = new PaneProgressSheet(this);
  archiveCommands_ = new ArchiveCommands(this, progress_);
  desktopCommands_ = new DesktopCommands(this);
  connect(desktopCommands_, &DesktopCommands::tagsChanged, view_, &DetailView::refreshTags);
  connect(desktopCommands_, &DesktopCommands::errorMessage, this, &DetailViewController::showError);
  connect(archiveCommands_, &ArchiveCommands::finished, this, [this](const Url& selected) {
    showPlace(currentFolder());
    if (!selected.isEmpty()) selectItemAtPath(selected);
  });
  connect(archiveCommands_, &ArchiveCommands::openRequested, this,
          [this](const Url& url) { Workspace::openFile(url.toQUrl(), window()); });
  connect(archiveCommands_, &ArchiveCommands::errorMessage, this, &DetailViewController::showError);
  serverCommands_ = new ServerCommands(*this);
  serverTransfers_ = new ServerTransfers(*this);
  cloudCommands_ = new CloudFileCommands(this, this);

  statusBar_ = new PaneStatusBar(folderModel_, view_, this);
  layout_->addWidget(statusBar_);
  connect(serverTransfers_, &ServerTransfers::transfersStarted, statusBar_, &PaneStatusBar::announceTransfersQueued);
  downloads_ = new CloudDownloads(this);
  statusBar_->follow(downloads_);
  connect(downloads_, &CloudDownloads::failed, this, &DetailViewController::showError);
  connect(downloads_, &CloudDownloads::fetched, this, [this] { view_->currentView()->viewport()->update(); });

  loadingOverlay_ = new PaneLoadingOverlay(*folderModel_, view_);

  cutMarks_ = new CutMarks(view_->model(), this);
  paneCommands_ = new PaneCommands(*this,
                                   {commands_, cloudCommands_, serverCommands_, serverTransfers_, archiveCommands_,
                                    desktopCommands_, downloads_, cutMarks_},
                                   this);
  connectParts();
  placeWatch_ = new PlaceConnectionWatch(this);
  connect(placeWatch_, &PlaceConnectionWatch::placeGone, this, &DetailViewController::leavePlace);
  connect(serverSource(), &ServerFolderSource::listingFailed, this,
          [this](const QString& path, const RemoteFileProviderError& error) {
            serverListingUnreachable_ = error.kind() == RemoteFileProviderError::Kind::serverUnreachable ||
                                        error.kind() == RemoteFileProviderError::Kind::notConnected;
            // A folder the server refused, or does not hold: the server itself is fine.
            const bool refused = error.kind() == RemoteFileProviderError::Kind::permissionDenied ||
                                 error.kind() == RemoteFileProviderError::Kind::pathNotFound;
            if (refused && currentFolder_ && FolderSource::kindOf(currentFolder_->url) == FolderSource::Kind::server &&
                (currentFolder_->url.path().isEmpty() ? QStringLiteral("/") : currentFolder_->url.path()) == path)
              placeRefused(currentFolder_->url);
          });
  dragAndDrop_ = new PaneDragAndDrop(this);
  view_->setDropHandler(dragAndDrop_);

  folderModel_->setShowHiddenFiles(Settings::showsHiddenFiles());
  Notifications::observeToggleHiddenFiles(this, [this] {
    folderModel_->setShowHiddenFiles(Settings::showsHiddenFiles());
    reloadFolder();
  });
  Notifications::observeCloudRequestWaiting(this, [this](CloudProvider provider, int seconds) {
    if (const QString shown = loadingOverlay_->showWait(provider, seconds); !shown.isEmpty())
      statusBar_->setText(shown);
  });
}

DetailViewController::~DetailViewController() {
  // The parts die after this object, with its QWidget base; nothing they send may reach it then.
  disconnect(view_, nullptr, this, nullptr);
  disconnect(folderModel_, nullptr, this, nullptr);
  disconnect(commands_, nullptr, this, nullptr);
  disconnect(cloudCommands_, nullptr, this, nullptr);
}

void DetailViewController::connectParts() {
  connect(folderModel_, &FolderModel::itemsChanged, this, &DetailViewController::itemsChanged);
  connect(folderModel_, &FolderModel::loadFailed, this, &DetailViewController::listingFailed);
  connect(folderModel_, &FolderModel::listingNotice, statusBar_, &PaneStatusBar::setText);
  connect(folderModel_, &FolderModel::loaded, this, &DetailViewController::folderLoaded);
  connect(folderModel_, &FolderModel::searchFinished, statusBar_, &PaneStatusBar::showEntryCount);
  connect(folderModel_, &FolderModel::loadingChanged, this,
          [this](bool loading) { loadingOverlay_->update(url(), loading); });
  // The view has let the selection go (it heard first): the status bar and the commands follow.
  connect(folderModel_, &FolderModel::rowsOfPlaceBeforeChanged, this, [this] {
    statusBar_->showSummary();
    Q_EMIT selectionChanged();
  });

  connect(view_->model(), &DetailItemModel::childrenFailed, statusBar_, &PaneStatusBar::tellChildrenFailed);
  connect(view_, &DetailView::activated, this, [this](const FileItemPtr& item) {
    if (!folderModel_->showsRowsOfPlaceBefore()) paneCommands_->openItem(item);
  });
  connect(view_, &DetailView::commandKeyPressed, this,
          [this](int key, Qt::KeyboardModifiers modifiers) { PaneKeys::handle(*this, key, modifiers); });
  connect(view_, &DetailView::focusEntered, this, &DetailViewController::paneActivated);
  connect(view_, &DetailView::selectionChanged, this, [this] {
    // The user has chosen: items an Undo put back are no longer what the next listing selects.
    restoredToSelect_.clear();
    statusBar_->showSummary();
    Q_EMIT paneActivated();
    reportedSelection_ = selectedItem();
    Q_EMIT paneSelectionDidChange(reportedSelection_ ? reportedSelection_ : currentFolder_);
    Q_EMIT selectionChanged();
  });
  // What the status bar counts and the commands act on has grown by the entries selected again.
  connect(view_, &DetailView::selectionRestored, this, [this] {
    statusBar_->showSummary();
    Q_EMIT selectionChanged();
  });
  connect(view_, &DetailView::sortRequested, folderModel_, &FolderModel::setSortDescriptor);
  // The name field hands its text over before it closes. The rename, and the alert of a refused
  // name, wait for the field to have closed and given the keyboard back to the list: an alert over
  // an open field takes the keyboard from it, and the closing field then has none to give back, so
  // the keyboard would land in the sidebar.
  connect(view_, &DetailView::renameRequested, this, [this](const FileItemPtr& item, const QString& name) {
    QTimer::singleShot(0, this, [this, item, name] { paneCommands_->renameItem(item, name); });
  });

  connect(commands_, &FileCommands::entryCreated, this,
          [this](const Url& url, bool editName) { selectAfterNextListing(url, editName); });
  connect(commands_, &FileCommands::entryRenamed, this, [this](const Url& url) { selectAfterNextListing(url, false); });
  connect(commands_, &FileCommands::entriesChanged, this, &DetailViewController::reloadFolder);
  // What an Undo put back from the Trash is selected where it shows, as it was when it was
  // deleted: the user sees what returned, and a second Delete acts on it again.
  connect(
      &FileOperationManager::shared(), &FileOperationManager::itemsRestoredFromTrash, this,
      [this](const std::vector<Url>& urls) {
        if (!currentFolder_ || isSearching() || FolderSource::kindOf(currentFolder_->url) != FolderSource::Kind::local)
          return;
        QStringList shown;
        const QString folder = QDir::cleanPath(currentFolder_->url.path());
        for (const Url& url : urls)
          if (QFileInfo(url.path()).path() == folder) shown << url.path();
        if (shown.isEmpty()) return;
        folderModel_->setListingsHeld(false);
        restoredToSelect_ = shown;
        folderModel_->reload();
      });
  connect(commands_, &FileCommands::errorMessage, this, &DetailViewController::showError);
  connect(commands_, &FileCommands::runStarted, progress_, &PaneProgressSheet::show);
  connect(commands_, &FileCommands::runFinished, this, [this](const QString& errorText) {
    progress_->dismiss();
    if (!errorText.isEmpty()) showError(errorText);
    reloadFolder();
  });
  connect(commands_, &FileCommands::operationFinished, this, &DetailViewController::operationFinished);

  // A drive's answer may come after the pane has moved on: only the folder it concerns is listed.
  const auto isShown = [this](const Url& folder) { return currentFolder_ && currentFolder_->url == folder; };
  connect(cloudCommands_, &CloudFileCommands::folderCreated, this, [this, isShown](const Url& folder, const Url& url) {
    if (isShown(folder)) selectAfterNextListing(url, true);
  });
  connect(cloudCommands_, &CloudFileCommands::entryRenamed, this, [this, isShown](const Url& folder, const Url& url) {
    if (isShown(folder)) selectAfterNextListing(url, false);
  });
  connect(cloudCommands_, &CloudFileCommands::folderChanged, this, [this, isShown](const Url& folder) {
    if (isShown(folder)) reloadFolder();
  });
  // Up on a drive: the folder above, once the drive has named it.
  connect(cloudCommands_, &CloudFileCommands::parentFound, this,
          [this, isShown](const Url& folder, const FileItemPtr& parent) {
            if (!isShown(folder)) return;
            if (!parent)
              return statusBar_->setText(
                  QStringLiteral("\u201C%1\u201D lies in no folder of yours to open.").arg(currentFolder_->name));
            navigateTo(parent, true);
          });
  connect(cloudCommands_, &CloudFileCommands::uploadRequested, this,
          [this](const std::vector<Url>& urls, const Url& folder) { commands_->copyOrMoveURLs(urls, folder, false); });
  connect(cloudCommands_, &CloudFileCommands::errorMessage, this, &DetailViewController::showError);
  connect(cloudCommands_, &CloudFileCommands::downloadsQueued, statusBar_, &PaneStatusBar::announceTransfersQueued);
  // Failures come as errorMessage, with the names of what was not copied: the sheet alone here.
  connect(cloudCommands_, &CloudFileCommands::jobStarted, this,
          [this](const JobPtr& job, const QString& title, const QString& message) {
            trackJob(job, title, message, [](const JobResult&) { return QString(); });
          });
  connect(folderModel_, &FolderModel::cloudLoadFailed, cloudCommands_, &CloudFileCommands::tellListingFailed);
  // An upload or a copy into the folder shown has arrived: it is listed with the new item.
  Notifications::observeCloudTransferDidComplete(this, [this](const Url& destination) {
    if (!currentFolder_ || !isCloudLocation(currentFolder_->url) || !isCloudLocation(destination)) return;
    const StorageType shown = StorageType::fromUrl(currentFolder_->url);
    const StorageType arrived = StorageType::fromUrl(destination);
    if (shown.isCloud() && arrived.isCloud() && shown.provider == arrived.provider &&
        shown.remoteID == arrived.remoteID && shown.accountID == arrived.accountID)
      reloadFolder();
  });
}

void DetailViewController::setUndoManager(UndoManager* manager) {
  commands_->setUndoManager(manager);
  desktopCommands_->setUndoManager(manager);
}

UndoManager* DetailViewController::undoManager() const {
  return commands_->undoManager();
}

void DetailViewController::setContextMenuMaker(std::function<QMenu*()> make) {
  // A menu made by an earlier maker holds that maker's entries.
  if (contextMenu_) contextMenu_->deleteLater();
  contextMenu_ = nullptr;
  // The views ask here at each right click, whichever maker is set by then.
  if (!makeContextMenu_) view_->setContextMenu([this] { return contextMenu(); });
  makeContextMenu_ = std::move(make);
}

QMenu* DetailViewController::contextMenu() {
  if (!contextMenu_ && makeContextMenu_) contextMenu_ = makeContextMenu_();
  return contextMenu_;
}

void DetailViewController::trackJob(const JobPtr& job, const QString& title, const QString& message,
                                    std::function<QString(const JobResult&)> failureText, bool busyAtFirst) {
  progress_->track(job, title, message, std::move(failureText), busyAtFirst);
}

void DetailViewController::showError(const QString& message) {
  if (!isMainThread()) {
    QPointer<DetailViewController> weak(this);
    runOnMain([weak, message] {
      if (weak) weak->showError(message);
    });
    return;
  }
  Alert alert(QStringLiteral("Error"), message, {QStringLiteral("OK")}, Alert::Style::Warning);
  alert.runModal(window());
}

// ---- Showing a folder

void DetailViewController::navigateTo(const Url& url, bool record) {
  navigateTo(folderModel_->recordOf(url), record);
}

void DetailViewController::navigateTo(const FileItemPtr& folder, bool record) {
  // A server folder's record names its server, and the Trash's names it "Trash" as the sidebar does
  // (not "files", the folder its items are kept in), whichever entry led there: the address bar, a
  // restored tab, Up from a trashed folder.
  const bool namedBySource =
      folder && (FolderSource::kindOf(folder->url) == FolderSource::Kind::server ||
                 (folder->url.isLocalFile() && Trash::isTrashFilesFolder(QFile::encodeName(folder->url.path()))));
  const FileItemPtr shown = namedBySource ? folderModel_->recordOf(folder->url) : folder;
  const FileItemPtr before = currentFolder_;
  // Recorded before it is shown: a place that turns out refused is withdrawn again.
  if (record && shown && shown->isDirectory) {
    // A drive's folder is addressed by its id: the step keeps the name it was shown by.
    const auto nameToKeep = [](const FileItem& place) { return isCloudLocation(place.url) ? place.name : QString(); };
    // A place shown without a step of its own (the folder a tab opens on) is where Back leads from
    // the first step taken from it; not one withdrawn as refused.
    if (before && before->url != shown->url && !history_.isAside() && history_.currentUrl() != before->url)
      history_.push(before->url, nameToKeep(*before));
    history_.push(shown->url, nameToKeep(*shown));
  }
  showPlace(shown);
}

void DetailViewController::placeRefused(const Url& place) {
  // A folder the disk or the server refused is no place to come back to: Back must not lead into
  // the same refusal again.
  if (!history_.isAside() && history_.currentUrl() == place) history_.withdrawCurrent();
}

FileItemPtr DetailViewController::recordOfStep(const Url& url, const QString& name) const {
  const FileItemPtr record = folderModel_->recordOf(url);
  if (!record || name.isEmpty() || !isCloudLocation(url) || record->name == name) return record;
  return FileItem::make(url, name, record->isDirectory, record->dateModified, record->kind, record->size, std::nullopt,
                        std::nullopt);
}

void DetailViewController::showPlace(const FileItemPtr& item) {
  view_->thumbnailLoader()->cancelAll();
  if (folderModel_->isSearching()) folderModel_->endSearch();
  // The search ends with the place it searched: the pane's own box must not hold text that no
  // longer filters the list (its owner closes the filter bar when told the box emptied).
  if (localHeader_) localHeader_->searchState()->setText(QString());
  view_->setShowsLocation(false);

  if (!item || !item->isDirectory) {
    showNoAccessView(false);
    currentFolder_.reset();
    if (localHeader_) localHeader_->pathAddressBar()->updatePath(std::nullopt);
    folderModel_->clear();
    statusBar_->setText(QString());
    Q_EMIT paneDidChangeFolder(QString());
    return;
  }

  const bool server = FolderSource::kindOf(item->url) == FolderSource::Kind::server;
  currentFolder_ = server ? item : PlaceConnectionWatch::named(item);
  placeWatch_->placeShown(currentFolder_, server ? serverSource()->providerFor(item->url) : nullptr);
  if (localHeader_) localHeader_->pathAddressBar()->updatePath(AddressBarView::shownURL(*currentFolder_));
  if (server) {
    // A server folder is read by its provider: it always counts as readable here, and what
    // cannot be listed is told by the server's error.
    showNoAccessView(false);
    statusBar_->setText(QString());
    folderModel_->load(item->url);
  } else if (!FolderSource::canList(item->url)) {
    folderModel_->showUnreadable(item->url);
    // A share's folder that cannot be read is a server that does not answer: no refusal, the place
    // is there to come back to.
    if (placeWatch_->onShare()) {
      showServerUnreachable(QString());
    } else {
      showNoAccessView(true);
      placeRefused(item->url);
    }
  } else {
    showNoAccessView(false);
    if (placeWatch_->onShare())
      if (RemoteServices* services = RemoteServices::installed()) services->shareReachable(*placeWatch_->connection());
    folderModel_->load(item->url);
  }
  // The Trash lists its items flat, each with the folder it came from.
  view_->setShowsLocation(folderModel_->isShowingTrash());
  // The figure is the kind of place's: a listing of another kind may still have been on its way.
  loadingOverlay_->update(item->url, folderModel_->isLoading());
  Q_EMIT paneDidChangeFolder(item->url.path());
}

void DetailViewController::loadRecents() {
  loadingOverlay_->hide();
  view_->thumbnailLoader()->cancelAll();
  showNoAccessView(false);
  currentFolder_.reset();
  if (localHeader_) localHeader_->pathAddressBar()->updatePath(std::nullopt);
  view_->setShowsLocation(true);
  folderModel_->loadRecents();
  Q_EMIT paneDidChangeFolder(QStringLiteral("Recents"));
}

void DetailViewController::reloadFolder() {
  // A server's search results stand in for its folder: Reload lists the folder again.
  if (currentFolder_ && FolderSource::kindOf(currentFolder_->url) == FolderSource::Kind::server) {
    statusBar_->setText(QString());
    view_->setShowsLocation(false);
    return folderModel_->load(currentFolder_->url);
  }
  // A disk's folder is checked as when it was chosen: one that cannot be read now (a share whose
  // server went away) shows the No Access page, and one readable again shows its entries.
  if (currentFolder_ && !folderModel_->isSearching() &&
      FolderSource::kindOf(currentFolder_->url) == FolderSource::Kind::local) {
    if (!FolderSource::canList(currentFolder_->url)) {
      folderModel_->showUnreadable(currentFolder_->url);
      if (placeWatch_->onShare())
        showServerUnreachable(QString());
      else
        showNoAccessView(true);
      return;
    }
    showNoAccessView(false);
    if (placeWatch_->onShare())
      if (RemoteServices* services = RemoteServices::installed()) services->shareReachable(*placeWatch_->connection());
  }
  if (currentFolder_ || folderModel_->isShowingRecents()) folderModel_->reload();
}

NoAccessView* DetailViewController::noAccessView() {
  // Made when first needed: most panes never meet a folder they may not read, and its symbol and
  // colours would otherwise be paid for by every pane of every start.
  if (!noAccessView_) {
    noAccessView_ = new NoAccessView(this);
    noAccessView_->setVisible(false);
    layout_->insertWidget(layout_->indexOf(view_) + 1, noAccessView_, 1);
    // Tab reaches its button right after the list, as if it had been there from the start.
    QWidget::setTabOrder(view_, noAccessView_);
    connect(noAccessView_, &NoAccessView::openSettingsRequested, this, &DetailViewController::openSystemSettings);
    connect(noAccessView_, &NoAccessView::retryRequested, this, &DetailViewController::retryServer);
    connect(noAccessView_, &NoAccessView::disconnectRequested, this, &DetailViewController::disconnectServer);
  }
  return noAccessView_;
}

void DetailViewController::showNoAccessView(bool show) {
  if (show) {
    noAccessView()->showAccessDenied();
    noAccessView()->setVisible(true);
  } else if (noAccessView_) {
    noAccessView_->setVisible(false);
  }
  view_->setVisible(!show);
  if (show) statusBar_->setText(QString());
}

void DetailViewController::showServerUnreachable(const QString& reason) {
  noAccessView()->showServerUnreachable(placeWatch_->serverName(), reason);
  noAccessView()->button()->setEnabled(true);
  noAccessView()->setVisible(true);
  view_->setVisible(false);
  statusBar_->setText(QString());
  if (RemoteServices* services = RemoteServices::installed())
    services->serverUnreachable(*placeWatch_->connection(),
                                reason.isEmpty() ? QStringLiteral("The server cannot be reached.") : reason);
}

void DetailViewController::retryServer() {
  const std::optional<QUuid> id = placeWatch_->connection();
  RemoteServices* services = RemoteServices::installed();
  if (!id || !services || !currentFolder_) return;
  if (placeWatch_->onShare()) return reloadFolder();
  // The provider that lost its server was dropped: a new one connects, and the folder is listed
  // through it.
  noAccessView()->button()->setEnabled(false);
  QPointer<DetailViewController> self(this);
  const Url shown = currentFolder_->url;
  services->connect(*id, [self, shown](RemoteResult<RemoteFileProviderPtr> result) {
    if (!self || !self->currentFolder_ || self->currentFolder_->url != shown) return;
    if (auto* error = std::get_if<RemoteFileProviderError>(&result))
      return self->showServerUnreachable(error->description());
    self->serverSource()->setProvider(std::get<RemoteFileProviderPtr>(result));
    self->showPlace(self->currentFolder_);
  });
}

void DetailViewController::disconnectServer() {
  const std::optional<QUuid> id = placeWatch_->connection();
  RemoteServices* services = RemoteServices::installed();
  if (!id || !services) return;
  // The pane leaves once the connection is disconnected (placeGone); a share that will not go
  // stays, and the user is told why.
  if (!placeWatch_->onShare()) return services->disconnect(*id);
  QPointer<DetailViewController> self(this);
  services->unmount(*id, [self](const QString& failure) {
    if (self && !failure.isEmpty()) self->showError(failure);
  });
}

void DetailViewController::leavePlace() {
  if (!currentFolder_ || !placeWatch_->holds(currentFolder_->url)) return;
  const std::vector<Url>& steps = history_.history();
  for (int i = std::min(history_.historyIndex(), int(steps.size())) - 1; i >= 0; --i) {
    const Url& step = steps[size_t(i)];
    if (placeWatch_->holds(step)) continue;
    const FileItemPtr place = recordOfStep(step, history_.nameAt(i));
    if (place && place->isDirectory) return navigateTo(place, true);
  }
  navigateTo(Url::fromLocalFile(QDir::homePath()), true);
}

void DetailViewController::openSystemSettings() {
  if (currentFolder_ && currentFolder_->url.isLocalFile())
    ItemInfoWindow::showFor(currentFolder_->url.toLocalFile(), this);
}

void DetailViewController::setActive(bool active) {
  active_ = active;
  view_->setActiveLook(active);
  updateActiveIndicator();
}

void DetailViewController::updateActiveIndicator() {
  // Only beside another pane is there something to tell apart. There the line's room is kept in
  // both panes, so that their lists start at one height whichever of them is active; only the
  // active one fills it with the highlight colour.
  activeIndicator_->setVisible(localHeader_ && !localHeader_->isHidden());
  activeIndicator_->setAutoFillBackground(active_);
  activeIndicator_->update();
}

void DetailViewController::itemsChanged() {
  const QString listed = currentFolder_ && !isSearching() ? currentFolder_->url.path() : QString();
  // The first rows of a big folder are not its whole listing: what they lack is not gone, and an
  // entry waiting to be selected may be among the rest.
  const bool firstRowsOnly = folderModel_->firstRowsOf().has_value();
  if (!firstRowsOnly) cutMarks_->forgetGoneFrom(listed, folderModel_->items());
  Q_EMIT selectionChanged();
  // The view keeps the selection, or puts it back, quietly; when the selected file went away or
  // changed on disk, whoever shows it (Quick Look) must hear of it, or it keeps showing a file that
  // is no longer there.
  if (const FileItemPtr shownBefore = std::exchange(reportedSelection_, selectedItem())) {
    const FileItemPtr& shownAfter = reportedSelection_;
    const bool gone = !shownAfter || shownAfter->url.path() != shownBefore->url.path();
    const bool changed =
        !gone && !shownAfter->isDirectory &&
        (shownAfter->dateModified != shownBefore->dateModified || shownAfter->size != shownBefore->size);
    if (gone || changed) Q_EMIT paneSelectionDidChange(shownAfter ? shownAfter : currentFolder_);
  }
  // The No Access page stands alone: no count of an empty listing under it.
  if (noAccessView_ && !noAccessView_->isHidden()) return;
  statusBar_->showSummary();
  if (firstRowsOnly) return;
  if (const QStringList restored = std::exchange(restoredToSelect_, {}); !restored.isEmpty())
    view_->selectItemsAtPaths(restored);
  const QString pending = pendingSelectPath_;
  if (pending.isEmpty()) return;
  // A server's folder shows no rows while it is listed again: the entry is in the listing to come.
  if (!view_->selectItemAtPath(Url::fromLocalFile(pending)) && folderModel_->isLoading() &&
      folderModel_->items().empty())
    return;
  pendingSelectPath_.clear();
  if (pendingEdit_) {
    pendingEdit_ = false;
    view_->editName(view_->selectedItem());
  }
}

void DetailViewController::selectAfterNextListing(const Url& url, bool editName) {
  // A listing a command asks for is shown at once, even over a name being edited; one that waited
  // for the editor is older and goes first, without the entry.
  folderModel_->setListingsHeld(false);
  pendingSelectPath_ = url.path();
  pendingEdit_ = editName;
  folderModel_->reload();
}

// ---- Servers

ServerFolderSource* DetailViewController::serverSource() const {
  return folderModel_->serverSource();
}

RemoteFileProviderPtr DetailViewController::activeRemoteProvider() const {
  if (!currentFolder_ || FolderSource::kindOf(currentFolder_->url) != FolderSource::Kind::server) return nullptr;
  return serverSource()->providerFor(currentFolder_->url);
}

QString DetailViewController::activeRemotePath() const {
  if (!activeRemoteProvider()) return {};
  const QString path = currentFolder_->url.path();
  return path.isEmpty() ? QStringLiteral("/") : path;
}

void DetailViewController::openRemoteLocation(const RemoteFileProviderPtr& provider, const QString& path) {
  if (!provider) return;
  serverSource()->setProvider(provider);
  navigateTo(ServerFolderSource::serverOf(*provider).urlOf(path.isEmpty() ? QStringLiteral("/") : path), true);
}

void DetailViewController::relistAfterCommand(const RemoteFileProviderPtr& provider, const QString& selectPath) {
  // The pane may have moved to another server, or off servers, while the command ran: its entries
  // are not that provider's to list.
  if (!provider || activeRemoteProvider() != provider) return;
  if (!selectPath.isEmpty()) {
    pendingSelectPath_ = selectPath;
    pendingEdit_ = false;
  }
  reloadFolder();
}

void DetailViewController::listingFailed(const QString& message) {
  // A server's failure is told on a sheet; the disk's and the drives' in the status line.
  if (currentFolder_ && FolderSource::kindOf(currentFolder_->url) == FolderSource::Kind::server) {
    // A server that does not take the connection is no error of this folder: the page says so
    // in place of the entries, with Retry and Disconnect.
    if (std::exchange(serverListingUnreachable_, false) && placeWatch_->connection())
      return showServerUnreachable(message);
    auto* alert = new Alert(QStringLiteral("Remote Error"), message, {QStringLiteral("OK")}, Alert::Style::Warning);
    alert->beginSheet(window(), [alert](int) { delete alert; });
    return;
  }
  // A disk's folder that could not be read is no empty folder: the No Access page takes the place
  // of the entries, and the status line says why; on a mounted share, its server is what failed.
  if (currentFolder_ && FolderSource::kindOf(currentFolder_->url) == FolderSource::Kind::local) {
    if (placeWatch_->onShare()) return showServerUnreachable(message);
    showNoAccessView(true);
  }
  statusBar_->setText(message);
}

void DetailViewController::showSearchResults(const FileItemList& items) {
  loadingOverlay_->hide();
  folderModel_->showItems(items);
  Q_EMIT folderLoaded();
}

// ---- History

bool DetailViewController::goBack() {
  const std::optional<Url> step = history_.goBack();
  if (!step) return false;
  showPlace(recordOfStep(*step, history_.currentName()));
  return true;
}

bool DetailViewController::goForward() {
  const std::optional<Url> step = history_.goForward();
  if (!step) return false;
  showPlace(recordOfStep(*step, history_.currentName()));
  return true;
}

bool DetailViewController::canGoUp() const {
  if (!currentFolder_) return false;
  if (isCloudLocation(currentFolder_->url)) {
    const StorageType place = StorageType::fromUrl(currentFolder_->url);
    return place.isCloud() && place.remoteID != QLatin1String("root") &&
           place.remoteID != QLatin1String(kGoogleSharedDrivesID);
  }
  return NavigationHistory::parentOf(currentFolder_->url).has_value();
}

bool DetailViewController::goUp() {
  if (!currentFolder_) return false;
  // A drive's folder is named by its id alone: the drive tells which folder holds it
  // (parentFound), and a step is taken there.
  if (isCloudLocation(currentFolder_->url)) {
    if (!canGoUp()) return false;
    cloudCommands_->findParent(currentFolder_);
    return true;
  }
  const std::optional<Url> parent = NavigationHistory::parentOf(currentFolder_->url);
  if (!parent) return false;
  const FileItemPtr item = FolderSource::kindOf(*parent) == FolderSource::Kind::local
                               ? FileItem::fromLocalURL(*parent, folderModel_->showsHiddenFiles())
                               : folderModel_->recordOf(*parent);
  if (!item || !item->isDirectory) return false;
  navigateTo(item, true);
  return true;
}

// ---- Selection and opening

FileItemList DetailViewController::selectedItems() const {
  // Rows of the place shown before, while the one the window now names is listed, are no
  // selection: a command acts on what the window names, never on what it has left.
  if (folderModel_->showsRowsOfPlaceBefore()) return {};
  return view_->selectedItems();
}

FileItemPtr DetailViewController::selectedItem() const {
  if (folderModel_->showsRowsOfPlaceBefore()) return nullptr;
  return view_->selectedItem();
}

void DetailViewController::selectItemAtPath(const Url& url) {
  // An item just made (an archive, say) shows with the listing that follows; it is selected then.
  if (view_->selectItemAtPath(url)) return;
  pendingSelectPath_ = url.path();
  pendingEdit_ = false;
}

void DetailViewController::revealItem(const Url& url) {
  const FileItemPtr parent = FileItem::fromLocalURL(url.deletingLastPathComponent(), folderModel_->showsHiddenFiles());
  if (!parent || !parent->isDirectory) return;
  pendingSelectPath_ = url.path();
  pendingEdit_ = false;
  navigateTo(parent, true);
}

// ---- Search

void DetailViewController::searchInCurrentFolder(const QString& text, const SearchOptions& options) {
  view_->setShowsLocation(!text.isEmpty() || folderModel_->isShowingTrash());
  folderModel_->search(text, options);
}

// ---- Header

void DetailViewController::updateHeader(bool show) {
  NavigationHeaderView* header = localHeader();
  header->setVisible(show);
  updateActiveIndicator();
  if (show)
    header->pathAddressBar()->updatePath(currentFolder_ ? std::optional<Url>(AddressBarView::shownURL(*currentFolder_))
                                                        : std::nullopt);
}

NavigationHeaderView* DetailViewController::localHeader() {
  if (!localHeader_) {
    localHeader_ = new NavigationHeaderView(this);
    connect(localHeader_, &NavigationHeaderView::headerGoBack, this, &DetailViewController::goBack);
    connect(localHeader_, &NavigationHeaderView::headerGoForward, this, &DetailViewController::goForward);
    connect(localHeader_, &NavigationHeaderView::headerGoUp, this, &DetailViewController::goUp);
    connect(localHeader_, &NavigationHeaderView::headerSearchChanged, this, [this](const QString& text) {
      searchInCurrentFolder(text, localSearchOptions_ ? localSearchOptions_() : SearchOptions{});
      Q_EMIT localSearchChanged(text);
    });
    connect(localHeader_, &NavigationHeaderView::headerPathEntered, this, &DetailViewController::headerPathEntered);
    localHeader_->setPlaceName(placeName_);
    localHeader_->setVisible(false);
    layout_->insertWidget(0, localHeader_);
  }
  return localHeader_;
}

void DetailViewController::setPlaceName(const QString& place) {
  placeName_ = place;
  if (localHeader_) localHeader_->setPlaceName(place);
}

void DetailViewController::headerPathEntered(const Url& url) {
  // The user goes on in the folder opened, not in the bar that opened it.
  if (FolderSource::kindOf(url) == FolderSource::Kind::server) {
    serverCommands_->openTypedPath(url);
    view_->currentView()->setFocus(Qt::OtherFocusReason);
    return;
  }
  const FileItemPtr item = FileItem::fromLocalURL(url, folderModel_->showsHiddenFiles());
  if (!item || !item->isDirectory) return;
  navigateTo(item, true);
  view_->currentView()->setFocus(Qt::OtherFocusReason);
}

}  // namespace korvale

#include "moc_DetailViewController.cpp"
