#include "files/seams/RemoteFileProvider.h"

#include <QUrl>

#include "files/model/FileKindLookup.h"
#include "platform/Url.h"

namespace korvale {

QString RemoteFileProviderError::description() const {
  switch (kind_) {
    case Kind::connectionFailed:
    case Kind::serverUnreachable:
      return QStringLiteral("Connection failed: ") + detail_;
    case Kind::authFailed:
      return QStringLiteral("Authentication failed: ") + detail_;
    case Kind::permissionDenied:
      return QStringLiteral("Permission denied: ") + detail_;
    case Kind::pathNotFound:
      return QStringLiteral("Path not found: ") + detail_;
    case Kind::transferFailed:
      return QStringLiteral("Transfer failed: ") + detail_;
    case Kind::commandFailed:
      return QStringLiteral("Command failed: ") + detail_;
    case Kind::parseError:
      return QStringLiteral("Parse error: ") + detail_;
    case Kind::notConnected:
      return QStringLiteral("Not connected to server.");
    case Kind::unsupportedOperation:
      return QStringLiteral("Operation not supported for this protocol.");
  }
  return detail_;
}

RemoteResult<RemoteListing> RemoteFileProvider::listDirectoryWithNotice(const QString& path) {
  RemoteResult<QList<RemoteEntry>> entries = listDirectory(path);
  if (auto* error = std::get_if<RemoteFileProviderError>(&entries)) return *error;
  return RemoteListing{std::get<QList<RemoteEntry>>(std::move(entries)), true, {}};
}

RemoteResult<RemoteListing> wholeListingForWalk(RemoteResult<RemoteListing> listing) {
  if (const auto* read = std::get_if<RemoteListing>(&listing); read && !read->complete)
    return RemoteFileProviderError::commandFailed(read->notice);
  return listing;
}

RemoteResult<QList<RemoteEntry>> wholeListing(RemoteResult<RemoteListing> listing) {
  listing = wholeListingForWalk(std::move(listing));
  if (auto* error = std::get_if<RemoteFileProviderError>(&listing)) return *error;
  return std::move(std::get<RemoteListing>(listing).entries);
}

RemoteResult<RemoteListing> RemoteFileProvider::listDirectoryForWalk(const QString& path) {
  RemoteResult<QList<RemoteEntry>> listed = listDirectory(path);
  if (auto* error = std::get_if<RemoteFileProviderError>(&listed)) return *error;
  RemoteListing listing;
  listing.entries = std::move(std::get<QList<RemoteEntry>>(listed));
  return listing;
}

RemoteOutcome RemoteFileProvider::removeEmptyFolder(const QString&) {
  return RemoteFileProviderError::unsupportedOperation();
}

bool RemoteFileProvider::offers(RemoteOperation) const {
  return false;
}

namespace {

class ListingByListing : public RemoteFolderLister {
 public:
  explicit ListingByListing(RemoteFileProvider& provider) : provider_(provider) {}
  RemoteResult<RemoteListing> list(const QString& path) override { return provider_.listDirectoryForWalk(path); }

 private:
  RemoteFileProvider& provider_;
};

}  // namespace

QList<RemoteOutcome> RemoteFileProvider::createDirectories(const QStringList& paths) {
  QList<RemoteOutcome> outcomes;
  outcomes.reserve(paths.size());
  for (const QString& path : paths) outcomes << createDirectory(path);
  return outcomes;
}

std::unique_ptr<RemoteFolderLister> RemoteFileProvider::folderLister() {
  return std::make_unique<ListingByListing>(*this);
}

RemoteOutcome RemoteFileProvider::copy(const QString&, const QString&) {
  return RemoteFileProviderError::unsupportedOperation();
}

RemoteOutcome RemoteFileProvider::setPermissions(const QString&, const QString&) {
  return RemoteFileProviderError::unsupportedOperation();
}

RemoteOutcome RemoteFileProvider::createSymlink(const QString&, const QString&) {
  return RemoteFileProviderError::unsupportedOperation();
}

RemoteResult<QList<RemoteEntry>> RemoteFileProvider::search(const QString&, const QString&) {
  return RemoteFileProviderError::unsupportedOperation();
}

FileItemPtr RemoteEntry::toFileItem(const QString& scheme, const QString& entryHost) const {
  QString kind;
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const QString extension = dot >= 0 ? name.mid(dot + 1) : QString();
  if (isDirectory)
    kind = QStringLiteral("Folder");
  else if (isBrokenLink)
    kind = FileKindLookup::brokenLinkKind();
  else if (extension.isEmpty())
    kind = QStringLiteral("File");
  else
    kind = extension.toUpper() + QStringLiteral(" File");
  FileItemPtr item = FileItem::make(Url::make(scheme, entryHost, remotePath), name, isDirectory, dateModified, kind,
                                    size, std::nullopt, std::nullopt);
  item->remotePermissions = permissions;
  item->dateIsDayOnly = dateModified && dateModifiedResolution >= 86400;
  item->dateIsToTheMinute = dateModified && dateModifiedResolution >= 60;
  // As a local link is shown: what it leads to, with the link emblem.
  if (isSymlink) item->link = isBrokenLink ? FileItem::Link::broken : FileItem::Link::toTarget;
  return item;
}

QString uploadCutShortMessage(const QString& remotePath) {
  return QStringLiteral(
             "The connection to the server was lost during the upload; \u201c%1\u201d on the server was left as it "
             "was.")
      .arg(remotePath.section(u'/', -1, -1, QString::SectionSkipEmpty));
}

QString uploadIncompleteMessage(const QString& remotePath, qint64 sent, std::optional<qint64> stored) {
  const QString name = remotePath.section(u'/', -1, -1, QString::SectionSkipEmpty);
  if (!stored)
    return QStringLiteral(
               "The server did not say how much of \u201c%1\u201d it stored, so the upload could not be checked; the "
               "file on the server was left as it was.")
        .arg(name);
  return QStringLiteral(
             "The server stored only %1 of the %2 bytes sent of \u201c%3\u201d; the file on the server was left as it "
             "was.")
      .arg(*stored)
      .arg(sent)
      .arg(name);
}

}  // namespace korvale
