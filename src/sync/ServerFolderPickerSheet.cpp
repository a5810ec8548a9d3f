#include "sync/ServerFolderPickerSheet.h"

#include <QCollator>
#include <QPointer>
#include <algorithm>

#include "files/seams/RemoteServices.h"
#include "platform/Dispatch.h"

namespace korvale {

ServerFolderPickerSheet::ServerFolderPickerSheet(const ServerPickerConfig& config, QWidget* parent)
    : FolderPickerSheet(config.serverName, QStringLiteral("network"), {QStringLiteral("/"), QStringLiteral("/")},
                        parent),
      config_(config) {
  loadFolder();
}

QString ServerFolderPickerSheet::pathText() const {
  return currentFolder().id;
}

void ServerFolderPickerSheet::list(const Folder&, std::function<void(Listing)> done) {
  RemoteServices* services = RemoteServices::installed();
  RemoteFileProviderPtr provider = services ? services->provider(config_.connectionID) : nullptr;
  if (!provider)
    return done(QStringLiteral("“%1” cannot be browsed here: only FTP, FTPS and SFTP connections can.")
                    .arg(config_.serverName));
  if (provider->isConnected()) return listConnected(provider, std::move(done));
  // The login's folder is known once connected; the walk waits for it.
  services->connect(config_.connectionID, [self = QPointer<ServerFolderPickerSheet>(this),
                                           done = std::move(done)](RemoteResult<RemoteFileProviderPtr> result) {
    if (const auto* error = std::get_if<RemoteFileProviderError>(&result)) return done(error->description());
    if (!self) return done(QString());
    self->listConnected(std::get<RemoteFileProviderPtr>(result), done);
  });
}

void ServerFolderPickerSheet::listConnected(const RemoteFileProviderPtr& provider, std::function<void(Listing)> done) {
  if (!atLogin_) {
    atLogin_ = true;
    std::vector<Folder> path;
    QString walked;
    for (const QString& name : provider->loginFolder().split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
      walked = remoteChildPath(walked.isEmpty() ? QStringLiteral("/") : walked, name);
      path.push_back({name, walked});
    }
    setNavStack(std::move(path));
  }
  runInBackground([provider, folder = currentFolder().id, done = std::move(done)] {
    RemoteResult<QList<RemoteEntry>> listed = provider->listDirectory(folder);
    if (const auto* error = std::get_if<RemoteFileProviderError>(&listed)) return done(error->description());
    std::vector<Folder> folders;
    for (const RemoteEntry& entry : std::get<QList<RemoteEntry>>(listed))
      if (entry.isDirectory && entry.name != QLatin1String(".") && entry.name != QLatin1String(".."))
        folders.push_back({entry.name, remoteChildPath(folder, entry.name)});
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(folders.begin(), folders.end(),
              [&collator](const Folder& a, const Folder& b) { return collator.compare(a.name, b.name) < 0; });
    done(std::move(folders));
  });
}

void ServerFolderPickerSheet::choose(const Folder& folder) {
  if (config_.onSelect) config_.onSelect(folder.id);
}

}  // namespace korvale

#include "moc_ServerFolderPickerSheet.cpp"
