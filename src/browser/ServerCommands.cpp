#include "browser/ServerCommands.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QLineEdit>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>

#include "browser/DetailViewController.h"
#include "browser/FolderSource.h"
#include "browser/PermanentDeleteQuestion.h"
#include "browser/ServerFolderSource.h"
#include "browser/ServerTransferBatch.h"
#include "files/operations/Job.h"
#include "files/seams/NotificationNames.h"
#include "files/seams/RemoteServices.h"
#include "platform/Dispatch.h"
#include "platform/TempFolder.h"
#include "platform/widgets/Alert.h"
#include "platform/widgets/Workspace.h"
#include "ui/ConflictQuestion.h"

namespace korvale {

namespace {

QString serverPathOf(const FileItem& item) {
  return item.url.path();
}

// Runs the provider's work off the GUI thread and hands its outcome back to the pane, if the pane
// is still there.
template <typename Work, typename Done>
void runOnServer(DetailViewController& pane, Work work, Done done) {
  QPointer<DetailViewController> self(&pane);
  runInBackground([self, work = std::move(work), done = std::move(done)]() mutable {
    auto outcome = work();
    runOnMain([self, done = std::move(done), outcome = std::move(outcome)]() mutable {
      if (self) done(*self, std::move(outcome));
    });
  });
}

QString& downloadsFolderForTesting() {
  static QString folder;
  return folder;
}

QString trimmedOfBlanks(const QString& typed) {
  qsizetype begin = 0;
  qsizetype end = typed.size();
  const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
  while (begin < end && blank(typed[begin])) ++begin;
  while (end > begin && blank(typed[end - 1])) --end;
  return typed.mid(begin, end - begin);
}

// None is typed on purpose, and a pasted one would hide in what the field shows.
bool holdsControlCharacter(const QString& typed) {
  return std::any_of(typed.cbegin(), typed.cend(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

}  // namespace

ServerCommands::ServerCommands(DetailViewController& pane) : QObject(&pane), pane_(pane) {
  // Copies fetched for a preview or for opening once are of no use after this run.
  connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
    for (const QString& path : std::as_const(temporaryCopies_)) QFile::remove(path);
    temporaryCopies_.clear();
  });
  connect(pane.serverSource(), &ServerFolderSource::searched, this, &ServerCommands::searchResults);
  connect(pane.serverSource(), &ServerFolderSource::searchFailed, this,
          [this](const QString&, const RemoteFileProviderError& error) {
            pane_.statusBar()->showSummary();
            pane_.showError(QStringLiteral("Search failed: ") + error.description());
          });
  Notifications::observeRemoteConnectionsDidChange(this, [this] { leaveServerOfDeletedConnection(); });
  // A live edit's save reached the server: its row shows the file's new size and date.
  Notifications::observeRemoteEntryDidChange(this, [this](const FileItemPtr& entry) {
    if (pane_.activeRemoteProvider()) pane_.folderModel()->updateServerEntry(entry);
  });
}

void ServerCommands::leaveServerOfDeletedConnection() {
  RemoteServices* services = RemoteServices::installed();
  const RemoteFileProviderPtr provider = pane_.activeRemoteProvider();
  if (!provider || !services) return;
  if (services->connection(provider->connectionId())) return;
  const QString server = pane_.currentFolder() ? pane_.currentFolder()->name : provider->host();
  // Back to the last folder of the disk the history holds, or home.
  std::optional<Url> local;
  const std::vector<Url>& steps = pane_.navigationHistory().history();
  for (int index = std::min(pane_.navigationHistory().historyIndex(), int(steps.size()) - 1); index >= 0 && !local;
       --index) {
    const Url& step = steps[size_t(index)];
    if (FolderSource::kindOf(step) == FolderSource::Kind::local && QFileInfo(step.toLocalFile()).isDir()) local = step;
  }
  pane_.navigateTo(local.value_or(Url::fromLocalFile(QDir::homePath())), true);
  // A sheet: the deletion comes from the connections window while the user works there.
  auto* alert = new Alert(QStringLiteral("Server Connection Deleted"),
                          QStringLiteral("The connection \u201C%1\u201D was deleted, so this pane shows \u201C%2\u201D "
                                         "again. Its server entries can no longer be reached from here.")
                              .arg(server, pane_.currentFolder() ? pane_.currentFolder()->name : QString()),
                          {QStringLiteral("OK")}, Alert::Style::Warning);
  alert->beginSheet(pane_.window(), [alert](int) { QTimer::singleShot(0, [alert] { delete alert; }); });
}

void ServerCommands::showRemoteError(const RemoteFileProviderError& error) {
  auto* alert =
      new Alert(QStringLiteral("Remote Error"), error.description(), {QStringLiteral("OK")}, Alert::Style::Warning);
  alert->beginSheet(pane_.window(), [alert](int) { delete alert; });
}

void ServerCommands::openTypedPath(const Url& typed) {
  const RemoteFileProviderPtr provider = pane_.serverSource()->providerFor(typed);
  if (!provider) return showRemoteError(RemoteFileProviderError::notConnected());
  const QString path =
      typed.path().isEmpty() ? QStringLiteral("/") : expandedServerPath(typed.path(), provider->loginFolder());
  const Url url = Url::make(typed.scheme(), typed.host(), path);
  // Listed before the pane goes there: a folder the server does not have (or a file) is refused
  // and the pane stays where it was.
  runOnServer(
      pane_, [provider, path] { return provider->listDirectory(path); },
      [url, path](DetailViewController& pane, RemoteResult<QList<RemoteEntry>> listed) {
        if (auto* error = std::get_if<RemoteFileProviderError>(&listed)) {
          QApplication::beep();
          return pane.serverCommands()->showRemoteError(RemoteFileProviderError(
              error->kind(), QStringLiteral("The folder \u201c%1\u201d cannot be opened on this server. (%2)")
                                 .arg(path, error->detail())));
        }
        pane.navigateTo(url, true);
      });
}

void ServerCommands::setDownloadsFolderForTesting(const QString& folder) {
  downloadsFolderForTesting() = folder;
}

QString ServerCommands::checkedName(const QString& typed, bool* invalid) {
  *invalid = false;
  // Blanks and tabs at the ends are the field's, not the name's; a line break inside is no name.
  const QString name = trimmedOfBlanks(typed);
  if (name.isEmpty()) return name;
  if (!safeLocalName(name) || holdsControlCharacter(name)) *invalid = true;
  return name;
}

QString ServerCommands::checkedQuery(const QString& typed, bool* invalid) {
  const QString query = trimmedOfBlanks(typed);
  *invalid = holdsControlCharacter(query);
  return query;
}

QString ServerCommands::namedFailures(const QStringList& failures) {
  constexpr qsizetype shown = 20;
  if (failures.size() <= shown) return failures.join(u'\n');
  return failures.first(shown).join(u'\n') + QStringLiteral("\n\u2026and %1 more.").arg(failures.size() - shown);
}

QString ServerCommands::namedItems(const QStringList& names) {
  constexpr qsizetype shown = 10;
  if (names.size() <= shown) return names.join(QStringLiteral(", "));
  return names.first(shown).join(QStringLiteral(", ")) + QStringLiteral(" and %1 more").arg(names.size() - shown);
}

QString ServerCommands::copyName(int n, const QString& extension, const QString& base) {
  const QString copy = n == 1 ? QStringLiteral(" copy") : QStringLiteral(" copy %1").arg(n);
  return extension.isEmpty() ? base + copy : base + copy + u'.' + extension;
}

std::optional<QUuid> ServerCommands::savedConnectionID(const RemoteFileProvider& provider) {
  RemoteServices* services = RemoteServices::installed();
  if (!services) return std::nullopt;
  return services->savedConnectionOfServer(provider.connectionId());
}

bool ServerCommands::connectionKept(const RemoteFileProvider& provider, const QString& failed) {
  RemoteServices* services = RemoteServices::installed();
  if (!services || services->connection(provider.connectionId())) return true;
  pane_.showError(failed + QStringLiteral(": ") + deletedConnectionText());
  return false;
}

std::optional<QString> ServerCommands::prompt(const QString& message, const QString& informative,
                                              const PromptField& shape) {
  Alert alert(message, informative, {shape.accept, QStringLiteral("Cancel")}, Alert::Style::Informational);
  auto* field = new QLineEdit(shape.initial);
  field->setPlaceholderText(shape.placeholder);
  field->setAccessibleName(shape.accessibleName.isEmpty() ? message : shape.accessibleName);
  field->setFixedWidth(shape.width);
  if (shape.selectLength < 0)
    field->selectAll();
  else
    field->setSelection(0, shape.selectLength);
  alert.setAccessoryWidget(field);
  field->setFocus();
  if (alert.runModal(pane_.window()) != 0) return std::nullopt;
  return trimmedOfBlanks(field->text());
}

std::optional<QString> ServerCommands::promptName(const QString& message, const QString& informative,
                                                  const PromptField& shape) {
  const std::optional<QString> typed = prompt(message, informative, shape);
  if (!typed) return std::nullopt;
  bool invalid = false;
  const QString name = checkedName(*typed, &invalid);
  if (name.isEmpty()) return std::nullopt;
  if (invalid) {
    pane_.showError(invalidNameText());
    return std::nullopt;
  }
  return name;
}

std::optional<bool> ServerCommands::askReplace(const QString& name, const ConflictItems& items) {
  const ConflictAnswer answer = ConflictQuestion::ask(name, ConflictQuestion::Form::shownFolder, pane_.window(), items);
  switch (answer.resolution) {
    case ConflictResolution::replace:
      return true;
    case ConflictResolution::keepBoth:
      return false;
    case ConflictResolution::skip:
    case ConflictResolution::cancelOperation:
      break;
  }
  return std::nullopt;
}

// ---- Opening

void ServerCommands::openFile(const FileItemPtr& item) {
  const RemoteFileProviderPtr provider = pane_.activeRemoteProvider();
  if (!item || !provider) return;
  RemoteServices* services = RemoteServices::installed();
  if (!services) return downloadAndOpen(item);
  if (!connectionKept(*provider, QStringLiteral("Open failed"))) return;
  // The edit belongs to the saved connection of the server when there is one, else to the one the
  // pane opened (Quick Connect's, kept for this session only); it goes through the provider the
  // pane shows, which is connected (a saved connection of the server may not be open).
  const QUuid connection = savedConnectionID(*provider).value_or(provider->connectionId());
  const QString path = serverPathOf(*item);
  if (services->isLiveEditing(connection, path)) {
    pane_.statusBar()->setText(item->name + QStringLiteral(" is already open for live editing"));
    return;
  }
  QPointer<DetailViewController> self(&pane_);
  services->startLiveEditing(
      connection, path, provider,
      [self](const QString& text) {
        if (self) self->statusBar()->setText(text);
      },
      pane_.window());
}

void ServerCommands::downloadAndOpen(const FileItemPtr& item) {
  const RemoteFileProviderPtr provider = pane_.activeRemoteProvider();
  if (!item || !provider) return;
  // The server's name may hold anything: the copy's name is made safe inside the private folder.
  QString error;
  const std::optional<QString> target =
      TempFolder::uniquePathNamed(QStringLiteral("Korvale_Remote_"), item->name, &error);
  if (!target) return pane_.showError(error);
  keepUntilQuit(*target);
  pane_.statusBar()->setText(QStringLiteral("Downloading ") + item->name + QStringLiteral("\u2026"));
  const QString path = serverPathOf(*item);
  const QString name = item->name;
  runOnServer(
      pane_, [provider, path, target = *target] { return provider->download(path, target); },
      [target = *target, name](DetailViewController& pane, RemoteOutcome failure) {
        if (failure) return pane.serverCommands()->showRemoteError(*failure);
        pane.statusBar()->showSummary();
        // A document only: whatever the server sent is never run.
        Workspace::openFetchedFile(target, pane.window(), name);
      });
}

void ServerCommands::keepUntilQuit(const QString& path) {
  temporaryCopies_ << path;
}

void ServerCommands::preview(const FileItemPtr& item) {
  const RemoteFileProviderPtr provider = pane_.activeRemoteProvider();
  if (!item || item->isDirectory || !provider) return;
  QString error;
  const std::optional<QString> target =
      TempFolder::uniquePathNamed(QStringLiteral("KorvaleQLPreview_"), item->name, &error);
  if (!target) return;
  keepUntilQuit(*target);
  pane_.statusBar()->setText(QStringLiteral("Loading preview for ") + item->name + QStringLiteral("\u2026"));
  const QString path = serverPathOf(*item);
  runOnServer(
      pane_, [provider, path, target = *target] { return provider->download(path, target); },
      [item, target = *target](DetailViewController& pane, RemoteOutcome failure) {
        if (failure) return pane.serverCommands()->showRemoteError(*failure);
        pane.statusBar()->showSummary();
        const FileItemPtr fetched = FileItem::fromLocalURL(Url::fromLocalFile(target));
        if (!fetched) return;
        // Shown by the name the user knows, not the copy's.
        const FileItemPtr copy = FileItem::make(fetched->url, item->name, false, fetched->dateModified, fetched->kind,
                                                fetched->size, item->name, fetched->dateCreated);
        Q_EMIT pane.serverCommands()->previewFetched(item, copy);
      });
}

// ---- New folder, rename, delete

void ServerCommands::promptNewFolder() {
  const RemoteFileProviderPtr provider = pane_.activeRemoteProvider();
  if (!provider) return;
  // The folder of the question: the pane may show another place once it is answered.
  const QString folder = pane_.activeRemotePath();
  const QString initial = QStringLiteral("Untitled Folder");
  const std::optional<QString> name =
      promptName(QStringLiteral("New Folder"), QStringLiteral("Enter a name for the new folder:"),
                 {initial, QStringLiteral("Folder name"), QStringLiteral("Create"), QStringLiteral("Folder name"), 280,
                  int(initial.size())});
  if (!name) return;
  createFolder(provider, remoteChildPath(folder, *name));
}

void ServerCommands::promptRename(const FileItemPtr& item) {
  const RemoteFileProviderPtr provider = pane_.activeRemoteProvider();
  if (!item || !provider) return;
  // The name without its extension is what one usually changes; a leading dot is no extension.
  const qsizetype dot = item->name.lastIndexOf(u'.');
  const int select = !item->isDirectory && dot >= 0 ? int(dot) : int(item->name.size());
  const std::optional<QString> name = promptName(
      QStringLiteral("Rename \"%1\"").arg(item->name), QStringLiteral("Enter a new name:"),
      {item->name, QStringLiteral("New name"), QStringLiteral("Rename"), QStringLiteral("New name"), 280, select});
  if (!name || *name == item->name) return;
  renameItem(provider, item, *name);
}

void ServerCommands::createFolder(const RemoteFileProviderPtr& provider, const QString& path) {
  if (!connectionKept(*provider, QStringLiteral("Create folder failed"))) return;
  runOnServer(
      pane_, [provider, path] { return provider->createDirectory(path); },
      [provider](DetailViewController& pane, RemoteOutcome failure) {
        if (failure) {
          pane.showError(QStringLiteral("Create folder failed: ") + failure->description());
        } else {
          pane.relistAfterCommand(provider);
        }
        Q_EMIT pane.serverCommands()->commandFinished();
      });
}

void ServerCommands::renameItem(const RemoteFileProviderPtr& provider, const FileItemPtr& item,
                                const QString& newName) {
  if (!connectionKept(*provider, QStringLiteral("Rename failed"))) return;
  const QString path = serverPathOf(*item);
  // The folder is listed again from the server, in which the entry shows under its new name: it is
  // selected there, where the user left it, rather than lost in a long folder.
  const QString renamed = item->url.deletingLastPathComponent().appendingPathComponent(newName).path();
  runOnServer(
      pane_, [provider, path, newName] { return provider->rename(path, newName); },
      [provider, renamed](DetailViewController& pane, RemoteOutcome failure) {
        if (failure) {
          pane.showError(QStringLiteral("Rename failed: ") + failure->description());
        } else {
          pane.relistAfterCommand(provider, renamed);
        }
        Q_EMIT pane.serverCommands()->commandFinished();
      });
}

void ServerCommands::deleteSelected() {
  const RemoteFileProviderPtr provider = pane_.activeRemoteProvider();
  const FileItemList items = pane_.selectedItems();
  if (!provider || items.empty()) return;
  QStringList names;
  for (const FileItemPtr& item : items) names << item->name;
  if (!PermanentDeleteQuestion::ask(PermanentDeleteQuestion::message(names),
                                    QStringLiteral("This will delete ") + namedItems(names) +
                                        QStringLiteral(" from the remote server. This cannot be undone."),
                                    QStringLiteral("Delete"), pane_.window()))
    return;
  deleteItems(provider, items);
}

void ServerCommands::deleteItems(const RemoteFileProviderPtr& provider, const FileItemList& items) {
  if (!connectionKept(*provider, QStringLiteral("Delete failed"))) return;
  std::vector<std::pair<QString, QString>> entries;  // name, server path
  for (const FileItemPtr& item : items) entries.emplace_back(item->name, serverPathOf(*item));
  // Each entry is a request of its own: thousands take the server minutes, so the pane's sheet
  // shows how far the delete is and can stop it between two entries.
  const qsizetype total = qsizetype(entries.size());
  const JobPtr job = Job::create(QStringLiteral("Deleting"), total);
  job->setCancellable(true);
  pane_.trackJob(job, QStringLiteral("Deleting"), QStringLiteral("Deleting on the server\u2026"),
                 [](const JobResult&) { return QString(); });
  struct Deleted {
    QStringList failures;
    qsizetype tried = 0;
  };
  runOnServer(
      pane_,
      [provider, entries, job, total] {
        // One after another, each whatever became of the one before.
        Deleted outcome;
        for (const auto& [name, path] : entries) {
          if (job->isCancelled()) break;
          job->setProgress(
              QStringLiteral("Deleting \u201C%1\u201D (%2 of %3)").arg(name).arg(outcome.tried + 1).arg(total),
              double(outcome.tried) / double(total));
          if (const RemoteOutcome failure = provider->remove(path))
            outcome.failures << QStringLiteral("\u201C%1\u201D: %2").arg(name, failure->description());
          ++outcome.tried;
        }
        JobResult result;
        result.cancelled = outcome.tried < total;
        job->finish(std::move(result));
        return outcome;
      },
      [provider](DetailViewController& pane, Deleted outcome) {
        // Every entry that is still there is named, not just the last.
        if (!outcome.failures.isEmpty())
          pane.showError(QStringLiteral("Delete failed: ") + namedFailures(outcome.failures));
        pane.relistAfterCommand(provider);
        Q_EMIT pane.serverCommands()->commandFinished();
      });
}

// ---- Permissions, links, search

void ServerCommands::setPermissions() {
  const RemoteFileProviderPtr provider = pane_.activeRemoteProvider();
  const FileItemPtr item = pane_.selectedItem();
  RemoteServices* services = RemoteServices::installed();
  if (!provider || !item || !services) return;
  QPointer<DetailViewController> self(&pane_);
  services->showPermissionsSheet(
      &pane_, item->name, item->remotePermissions, [self, provider, item](const QString& mode) {
        if (!self || !self->serverCommands()->connectionKept(*provider, QStringLiteral("chmod failed"))) return;
        const QString path = serverPathOf(*item);
        // The provider takes the path first and the mode second.
        runOnServer(
            *self, [provider, path, mode] { return provider->setPermissions(path, mode); },
            [provider, mode, name = item->name](DetailViewController& pane, RemoteOutcome failure) {
              if (failure) {
                pane.showError(QStringLiteral("chmod failed: ") + failure->description());
              } else {
                pane.statusBar()->setText(QStringLiteral("Permissions set to %1 on %2").arg(mode, name));
                pane.relistAfterCommand(provider);
              }
              Q_EMIT pane.serverCommands()->commandFinished();
            });
      });
}

void ServerCommands::createSymlink() {
  const RemoteFileProviderPtr provider = pane_.activeRemoteProvider();
  const FileItemPtr item = pane_.selectedItem();
  if (!provider || !item) return;
  const QString target = serverPathOf(*item);
  const std::optional<QString> link =
      prompt(QStringLiteral("Create Symlink"),
             QStringLiteral("Enter the path where the symlink will be created.\nTarget: ") + target,
             {remoteChildPath(pane_.activeRemotePath(), item->name + QStringLiteral(".lnk")),
              QStringLiteral("/path/to/symlink"),
              QStringLiteral("Create"),
              {},
              320});
  if (!link || link->isEmpty()) return;
  if (std::any_of(link->cbegin(), link->cend(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; }))
    return pane_.showError(invalidNameText());
  if (!connectionKept(*provider, QStringLiteral("Symlink failed"))) return;
  // The provider takes the target first and the link second.
  runOnServer(
      pane_, [provider, target, link = *link] { return provider->createSymlink(target, link); },
      [provider, link = *link](DetailViewController& pane, RemoteOutcome failure) {
        if (failure) {
          pane.showError(QStringLiteral("Symlink failed: ") + failure->description());
        } else {
          pane.statusBar()->setText(QStringLiteral("Symlink created: ") + link);
          pane.relistAfterCommand(provider);
        }
        Q_EMIT pane.serverCommands()->commandFinished();
      });
}

void ServerCommands::search() {
  const RemoteFileProviderPtr provider = pane_.activeRemoteProvider();
  if (!provider) return;
  // The folder right-clicked (the one selected), else the folder shown.
  const FileItemPtr item = pane_.selectedItem();
  const QString folder = item && item->isDirectory ? serverPathOf(*item) : pane_.activeRemotePath();
  const std::optional<QString> typed =
      prompt(QStringLiteral("Search on Server"), QStringLiteral("Search for files and folders inside:\n") + folder,
             {QString(), QStringLiteral("File name or pattern\u2026"), QStringLiteral("Search"), {}, 300});
  if (!typed) return;
  bool invalid = false;
  const QString query = checkedQuery(*typed, &invalid);
  if (query.isEmpty()) return;
  // A line break or another control character would reach the server's command as something else.
  if (invalid)
    return pane_.showError(QStringLiteral("The search text cannot hold line breaks or other control characters."));
  if (!connectionKept(*provider, QStringLiteral("Search failed"))) return;
  pane_.statusBar()->setText(QStringLiteral("Searching for \"%1\"\u2026").arg(query));
  pane_.serverSource()->search(provider, folder, query);
}

void ServerCommands::searchResults(const QString& query, const FileItemList& items) {
  pane_.showSearchResults(items);
  // The results come from many folders: each row says which.
  pane_.view()->setShowsLocation(true);
  const size_t n = items.size();
  if (n == 0) {
    pane_.statusBar()->setText(QStringLiteral("No results for \"%1\"").arg(query));
    return;
  }
  pane_.statusBar()->setText(
      QStringLiteral("%1 result%2 for \"%3\" \u2014 double-click to navigate, Ctrl+R or F5 to reset")
          .arg(n)
          .arg(n == 1 ? QString() : QStringLiteral("s"))
          .arg(query));
}

// ---- Queue: download and transfer

void ServerCommands::downloadToDownloads() {
  const RemoteFileProviderPtr provider = pane_.activeRemoteProvider();
  const FileItemPtr item = pane_.selectedItem();
  RemoteServices* services = RemoteServices::installed();
  if (!provider || !item || item->isDirectory || !services) return;
  // The server's name becomes a local name: it must stay inside Downloads.
  const std::optional<QString> name = safeLocalName(item->name);
  if (!name) return pane_.showError(QStringLiteral("\u201C%1\u201D cannot be saved under that name.").arg(item->name));
  QString folder = downloadsFolderForTesting();
  if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  QDir().mkpath(folder);
  RemoteTransferEntry entry;
  entry.direction = RemoteTransferEntry::Direction::remoteToLocal;
  entry.fileName = item->name;
  entry.sourceProvider = provider;
  entry.sourceRemotePath = serverPathOf(*item);
  entry.destLocalPath = folder + u'/' + *name;
  if (QFileInfo::exists(*entry.destLocalPath)) {
    const std::optional<bool> replace =
        askReplace(*name, {ConflictItem::ofFileItem(*item), ConflictItem::ofLocalPath(*entry.destLocalPath)});
    if (!replace) return;
    entry.replaceExisting = *replace;
  }
  if (!connectionKept(*provider, QStringLiteral("Download failed"))) return;
  const std::shared_ptr<ServerTransferBatch> batch = ServerTransferBatch::make(pane_);
  batch->add(entry);
  services->enqueueTransfer(entry);
  batch->seal();
  pane_.statusBar()->setText(QStringLiteral("Queued download of ") + item->name);
}

void ServerCommands::transferToAnotherServer() {
  const RemoteFileProviderPtr provider = pane_.activeRemoteProvider();
  const FileItemPtr item = pane_.selectedItem();
  RemoteServices* services = RemoteServices::installed();
  if (!provider || !item || item->isDirectory || !services) return;
  const RemoteServerInfo source = ServerFolderSource::serverOf(*provider);
  // The other servers: saved provider connections that are not this very server.
  QList<RemoteServerInfo> targets;
  for (const RemoteServerInfo& server : services->connections())
    if (server.hasProvider && !server.isSameServer(source)) targets << server;
  if (targets.isEmpty())
    return pane_.showError(QStringLiteral("There is no other saved server connection to transfer to."));
  Alert alert(QStringLiteral("Transfer to Another Server"),
              QStringLiteral("Choose the server that \u201C%1\u201D is copied to:").arg(item->name),
              {QStringLiteral("Transfer"), QStringLiteral("Cancel")}, Alert::Style::Informational);
  auto* choice = new QComboBox;
  choice->setAccessibleName(QStringLiteral("Destination server"));
  for (const RemoteServerInfo& server : targets)
    choice->addItem(server.displayName.isEmpty() ? server.host : server.displayName, server.id);
  alert.setAccessoryWidget(choice);
  if (alert.runModal(pane_.window()) != 0) return;
  if (!connectionKept(*provider, QStringLiteral("Transfer failed"))) return;
  const RemoteServerInfo target = targets.value(choice->currentIndex());
  QPointer<DetailViewController> self(&pane_);
  services->connect(target.id, [self, provider, target, item](RemoteResult<RemoteFileProviderPtr> result) {
    if (!self) return;
    if (auto* error = std::get_if<RemoteFileProviderError>(&result))
      return self->serverCommands()->showRemoteError(*error);
    const RemoteFileProviderPtr destination = std::get<RemoteFileProviderPtr>(result);
    // The folder the other connection opens at: its own path, else where its login lands (not the
    // server's top, which a login may not write to).
    const QString folder = expandedServerPath(target.remotePath.isEmpty() ? QStringLiteral("~") : target.remotePath,
                                              destination->loginFolder());
    // The names the destination holds, from its server, before anything is asked or queued.
    runInBackground([self, provider, target, item, destination, folder] {
      RemoteResult<QList<RemoteEntry>> listing = destination->listDirectory(folder);
      runOnMain([self, provider, target, item, destination, folder, listing = std::move(listing)] {
        if (self) self->serverCommands()->queueTransfer(item, provider, target, destination, folder, listing);
      });
    });
  });
}

void ServerCommands::queueTransfer(const FileItemPtr& item, const RemoteFileProviderPtr& provider,
                                   const RemoteServerInfo& target, const RemoteFileProviderPtr& destination,
                                   const QString& folder, const RemoteResult<QList<RemoteEntry>>& listing) {
  RemoteServices* services = RemoteServices::installed();
  if (!services) return;
  if (const auto* error = std::get_if<RemoteFileProviderError>(&listing)) return showRemoteError(*error);
  RemoteTransferEntry entry;
  entry.direction = RemoteTransferEntry::Direction::remoteToRemote;
  entry.fileName = item->name;
  entry.sourceProvider = provider;
  entry.sourceRemotePath = serverPathOf(*item);
  entry.destProvider = destination;
  entry.destRemotePath = remoteChildPath(folder, item->name);
  const QString targetName = target.displayName.isEmpty() ? target.host : target.displayName;
  // A name the destination holds is asked about, as a download into Downloads is: nothing there is
  // replaced, nor stored beside it under another name, without the user's word.
  for (const RemoteEntry& there : std::get<QList<RemoteEntry>>(listing)) {
    if (there.name != item->name) continue;
    const std::optional<bool> replace =
        askReplace(item->name, {ConflictItem::ofFileItem(*item), ConflictItem::ofRemoteEntry(there)});
    if (!replace) {
      pane_.statusBar()->setText(QStringLiteral("Not transferred: %1 is on %2 already").arg(item->name, targetName));
      return;
    }
    entry.replaceExisting = *replace;
    break;
  }
  if (!connectionKept(*provider, QStringLiteral("Transfer failed"))) return;
  const std::shared_ptr<ServerTransferBatch> batch = ServerTransferBatch::make(pane_);
  batch->add(entry);
  services->enqueueTransfer(entry);
  batch->seal();
  pane_.statusBar()->setText(QStringLiteral("Queued transfer of %1 to %2: %3").arg(item->name, targetName, folder));
}

// ---- Terminal, sync, bookmark, path

void ServerCommands::openSSHTerminal() {
  const RemoteFileProviderPtr provider = pane_.activeRemoteProvider();
  RemoteServices* services = RemoteServices::installed();
  if (!provider || !services) return;
  const QString failure = services->openTerminal(provider->connectionId(), pane_.activeRemotePath());
  if (!failure.isEmpty()) pane_.showError(failure);
}

void ServerCommands::syncFolderWithLocal() {
  const RemoteFileProviderPtr provider = pane_.activeRemoteProvider();
  const FileItemPtr item = pane_.selectedItem();
  if (!provider || !item || !item->isDirectory) return;
  const QString remoteFolder = serverPathOf(*item);
  auto* panel = new QFileDialog(nullptr, QStringLiteral("Choose Local Folder to Sync With"));
  panel->setAttribute(Qt::WA_DeleteOnClose);
  panel->setFileMode(QFileDialog::Directory);
  panel->setOption(QFileDialog::ShowDirsOnly);
  panel->setLabelText(QFileDialog::Accept, QStringLiteral("Sync"));
  panel->setToolTip(
      QStringLiteral("Select the local folder that mirrors \"%1\" on the remote server.").arg(item->name));
  QPointer<DetailViewController> self(&pane_);
  connect(panel, &QFileDialog::fileSelected, panel, [self, provider, remoteFolder](const QString& local) {
    RemoteServices* services = RemoteServices::installed();
    if (!self || local.isEmpty() || !services) return;
    const std::optional<QUuid> connection = savedConnectionID(*provider);
    if (connection) services->showDirectorySync(*connection, remoteFolder, local);
  });
  panel->open();
}

void ServerCommands::bookmarkPath() {
  const RemoteFileProviderPtr provider = pane_.activeRemoteProvider();
  RemoteServices* services = RemoteServices::installed();
  if (!provider || !services) return;
  const std::optional<QUuid> connection = savedConnectionID(*provider);
  if (!connection) return;
  const QString path = pane_.activeRemotePath();
  const QString last = path.section(u'/', -1);
  const QString proposed = last.isEmpty() ? path : last;
  const std::optional<QString> typed = prompt(
      QStringLiteral("Bookmark This Path"), QStringLiteral("Remote path: ") + path,
      {proposed, QStringLiteral("Label (optional, e.g. \"Home folder\")"), QStringLiteral("Add Bookmark"), {}, 260});
  if (!typed || !connectionKept(*provider, QStringLiteral("Bookmark failed"))) return;
  const QString label = typed->isEmpty() ? proposed : *typed;
  services->addBookmark(*connection, label, path);
  pane_.statusBar()->setText(QStringLiteral("Bookmarked: ") + label);
}

void ServerCommands::copyRemotePath() {
  const FileItemPtr item = pane_.selectedItem();
  const QString path = item ? serverPathOf(*item) : pane_.activeRemotePath();
  QGuiApplication::clipboard()->setText(path);
  pane_.statusBar()->setText(QStringLiteral("Path copied: ") + path);
}

// ---- Duplicate

void ServerCommands::duplicate() {
  const RemoteFileProviderPtr provider = pane_.activeRemoteProvider();
  const FileItemList items = pane_.selectedItems();
  if (!provider || items.empty() || !connectionKept(*provider, QStringLiteral("Duplicate failed"))) return;
  std::vector<std::pair<QString, QString>> entries;  // name, server path
  for (const FileItemPtr& item : items) entries.emplace_back(item->name, serverPathOf(*item));
  runOnServer(
      pane_,
      [provider, entries] {
        QStringList failures;
        // A copy onto a name the folder holds could replace that entry, or nest inside it (a
        // folder): each copy goes to a name the folder's listing does not hold.
        QHash<QString, QSet<QString>> taken;  // folder -> names
        for (const auto& [name, path] : entries) {
          const QString folder = remoteParentPath(path);
          if (!taken.contains(folder)) {
            RemoteResult<QList<RemoteEntry>> listing = provider->listDirectory(folder);
            if (auto* error = std::get_if<RemoteFileProviderError>(&listing)) {
              failures << QStringLiteral("\u201C%1\u201D: %2").arg(name, error->description());
              continue;
            }
            QSet<QString> names;
            for (const RemoteEntry& entry : std::get<QList<RemoteEntry>>(listing)) names.insert(entry.name);
            taken.insert(folder, names);
          }
          QSet<QString>& names = taken[folder];
          const QString extension = PathString::extension(name);
          const QString base = PathString::deletingExtension(name);
          int n = 1;
          while (names.contains(copyName(n, extension, base))) ++n;
          const QString copy = copyName(n, extension, base);
          if (const RemoteOutcome failure = provider->copy(path, remoteChildPath(folder, copy)))
            failures << QStringLiteral("\u201C%1\u201D: %2").arg(name, failure->description());
          else
            names.insert(copy);
        }
        return failures;
      },
      [provider](DetailViewController& pane, QStringList failures) {
        if (!failures.isEmpty()) pane.showError(QStringLiteral("Duplicate failed: ") + namedFailures(failures));
        pane.relistAfterCommand(provider);
        Q_EMIT pane.serverCommands()->commandFinished();
      });
}

}  // namespace korvale

#include "moc_ServerCommands.cpp"
