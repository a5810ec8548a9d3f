#include "cloud/CloudTempFileManager.h"

#include <sys/stat.h>

#include <QFile>

#include "platform/TempFolder.h"

namespace korvale {

CloudTempFileManager& CloudTempFileManager::shared() {
  static CloudTempFileManager manager;
  return manager;
}

std::optional<QString> CloudTempFileManager::cacheFolder() const {
  const auto temp = TempFolder::path();
  if (!temp) return std::nullopt;
  return *temp + QStringLiteral("/KorvaleCloudTemp");
}

std::optional<Url> CloudTempFileManager::cachedFileURL(const FileItem& item) const {
  // The name comes from the drive: it must stay a plain name inside the cache folder.
  const QString& name = item.name;
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')) ||
      name.contains(QChar(0)))
    return std::nullopt;
  const auto folder = cacheFolder();
  if (!folder) return std::nullopt;
  const QString path = *folder + QLatin1Char('/') + name;
  // Only a regular file counts; a link is never followed out of the cache.
  struct stat st;
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Url::fromLocalFile(path);
}

}  // namespace korvale
