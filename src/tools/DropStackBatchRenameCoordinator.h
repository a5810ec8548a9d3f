// Applies a batch rename started from the Drop Stack: through the shared file operations, without
// undo, and with one alert for the names that could not be changed. The shelf follows the renamed
// files through FileOperationManager::itemsRenamed.
#pragma once

#include <QObject>
#include <QStringList>

#include "files/model/FileItem.h"
#include "files/operations/BatchRenameDelegate.h"

namespace korvale {

class DropStackBatchRenameCoordinator : public QObject, public BatchRenameDelegate {
  Q_OBJECT
 public:
  explicit DropStackBatchRenameCoordinator(QObject* parent = nullptr);

  void performBatchRename(const std::vector<FileOperationManager::RenamePair>& renames) override;
  // "Some files could not be renamed" with the first five names and "…and N more.".
  static void showFailures(const QStringList& failedNames);

  // The shelf's entries as records for the rename sheet: every entry, also one whose file is gone.
  static FileItemList fileItems(const std::vector<Url>& urls);
};

}  // namespace korvale
