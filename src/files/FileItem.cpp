#include "files/FileItem.h"

#include <QFile>
#include <fcntl.h>

#include "files/CloudServices.h"
#include "files/CloudTypes.h"
#include "files/LocalItemBuilder.h"
#include "platform/Symbols.h"
#include "platform/Workspace.h"

namespace korvale {

FileItem::FileItem(const Url& url, const QString& name, bool isDirectory, std::optional<QDateTime> dateModified,
                   const QString& kind, std::optional<qint64> size, std::optional<QString> sidebarName,
                   std::optional<QDateTime> dateCreated)
    : id(QUuid::createUuid()),
      url(url),
      name(name),
      isDirectory(isDirectory),
      dateModified(std::move(dateModified)),
      kind(kind),
      size(size),
      sidebarName(std::move(sidebarName)),
      dateCreated(std::move(dateCreated)) {}

FileItemPtr FileItem::make(const Url& url, const QString& name, bool isDirectory,
                           std::optional<QDateTime> dateModified, const QString& kind, std::optional<qint64> size,
                           std::optional<QString> sidebarName, std::optional<QDateTime> dateCreated) {
  return std::make_shared<FileItem>(url, name, isDirectory, std::move(dateModified), kind, size,
                                    std::move(sidebarName), std::move(dateCreated));
}

FileItemPtr FileItem::fromLocalURL(const Url& url, const std::optional<QString>& sidebarName) {
  if (isCloudLocation(url)) {
    // A cloud location is known only to its drive: a placeholder, without touching the disk.
    const QDateTime now = QDateTime::currentDateTime();
    return make(url, sidebarName ? *sidebarName : url.lastPathComponent(), true, now, QStringLiteral("Cloud File"),
                std::nullopt, sidebarName, now);
  }
  if (!url.isLocalFile() || url.path().isEmpty()) return nullptr;

  const QString path = url.path();
  const QByteArray native = QFile::encodeName(path);
  struct statx st{};
  if (!LocalItemBuilder::statEntry(AT_FDCWD, native.constData(), &st)) return nullptr;
  LocalItemBuilder builder;
  return builder.build(path, url.lastPathComponent(), AT_FDCWD, native.constData(), st, sidebarName);
}

QIcon FileItem::icon() const {
  if (isDirectory) return Symbols::icon(QStringLiteral("folder"));
  if (isCloudLocation(url)) {
    if (auto* services = CloudServices::installed()) {
      if (auto copy = services->cachedFileURL(*this)) return Workspace::iconForFile(copy->path());
    }
    return Symbols::icon(QStringLiteral("cloud"));
  }
  return Symbols::icon(QStringLiteral("doc"));
}

}  // namespace korvale
