#include "tools/DropStackBatchRenameCoordinator.h"

#include <sys/stat.h>

#include <QDateTime>

#include "platform/NativeFileSystem.h"
#include "platform/widgets/Alert.h"

namespace korvale {

DropStackBatchRenameCoordinator::DropStackBatchRenameCoordinator(QObject* parent) : QObject(parent) {}

void DropStackBatchRenameCoordinator::performBatchRename(const std::vector<FileOperationManager::RenamePair>& renames) {
  const JobPtr job = FileOperationManager::shared().batchRename(renames, nullptr);
  connect(job.get(), &Job::finished, this,
          [](const JobResult& result) { showFailures(FileOperationManager::failedRenameNames(result)); });
}

void DropStackBatchRenameCoordinator::showFailures(const QStringList& failedNames) {
  if (failedNames.isEmpty()) return;
  QString text = failedNames.mid(0, 5).join(QLatin1Char('\n'));
  if (failedNames.size() > 5)
    text += QStringLiteral("\n\u2026and ") + QString::number(failedNames.size() - 5) + QStringLiteral(" more.");
  Alert alert(QStringLiteral("Some files could not be renamed"), text, {QStringLiteral("OK")});
  alert.runModal();
}

FileItemList DropStackBatchRenameCoordinator::fileItems(const std::vector<Url>& urls) {
  FileItemList items;
  for (const Url& url : urls) {
    struct stat st {};
    // The file itself, not what a link points to: the rename changes the link's name.
    const bool readable = NativeFileSystem::entryStat(NativeFileSystem::encode(url.path()), &st) == 0;
    const bool isDirectory = readable && S_ISDIR(st.st_mode);
    std::optional<QDateTime> modified;
    std::optional<qint64> size;
    if (readable) {
      modified = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec, Qt::UTC);
      size = static_cast<qint64>(st.st_size);
    }
    items.push_back(FileItem::make(url, url.lastPathComponent(), isDirectory, modified,
                                   isDirectory ? QStringLiteral("Folder") : url.pathExtension(), size, std::nullopt,
                                   std::nullopt));
  }
  return items;
}

}  // namespace korvale

#include "moc_DropStackBatchRenameCoordinator.cpp"
