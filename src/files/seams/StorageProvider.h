// The contract of a cloud drive client, as the file model and the file operations use it. The
// clients themselves live in cloud/ and are reached through CloudServices.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <variant>

#include "files/model/FileItem.h"
#include "platform/Error.h"
#include "platform/Url.h"

namespace korvale {

class StorageProvider {
 public:
  using ListResult = std::variant<FileItemList, Error>;
  using ListCompletion = std::function<void(ListResult)>;
  // nullopt = done; otherwise what went wrong.
  using Completion = std::function<void(std::optional<Error>)>;

  virtual ~StorageProvider() = default;

  // Each operation answers once through its completion, which may run on any thread; callers move
  // to the main thread themselves.

  // Lists the whole folder (all pages).
  virtual void listFolder(const Url& folderURL, ListCompletion completion) = 0;
  virtual void rename(const Url& itemURL, const QString& newName, Completion completion) = 0;
  virtual void deleteItem(const Url& itemURL, Completion completion) = 0;
  virtual void createFolder(const Url& parentURL, const QString& name, Completion completion) = 0;
  // Copies an item of this drive into a folder of this drive.
  virtual void copy(const Url& itemURL, const Url& destinationFolderURL, Completion completion) = 0;
};

}  // namespace korvale
