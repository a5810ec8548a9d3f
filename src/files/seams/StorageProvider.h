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
  // The new or renamed item, or what went wrong.
  using ItemResult = std::variant<FileItemPtr, Error>;
  using ItemCompletion = std::function<void(ItemResult)>;
  // nullopt = done; otherwise what went wrong.
  using Completion = std::function<void(std::optional<Error>)>;

  // What the one who started a copy follows it by: `progress` hears the share done (0 to 1) as the
  // drive tells it, on any thread; `isCancelled` is asked, on any thread, while the drive works.
  struct CopyWatch {
    std::function<void(double fraction)> progress;
    std::function<bool()> isCancelled;
  };
  // The code of the error a cancelled copy answers.
  static constexpr int kCopyCancelled = -999;

  virtual ~StorageProvider() = default;

  // Each operation answers once through its completion, which may run on any thread; callers move
  // to the main thread themselves. The operations are the same for every drive; a drive supplies
  // the protected steps below, and whatever a drive does to get its answer (a token refreshed and
  // the request sent again) stays behind them.

  // Lists the whole folder (all pages), folders first in natural name order.
  void listFolder(const Url& folderURL, ListCompletion completion) { doListFolder(folderURL, std::move(completion)); }
  // Answers the renamed item (same URL, the new name).
  void rename(const FileItemPtr& item, const QString& newName, ItemCompletion completion) {
    doRename(item, newName, std::move(completion));
  }
  void deleteItem(const FileItemPtr& item, Completion completion) { doDeleteItem(item, std::move(completion)); }
  // Answers the new folder as the drive named it.
  void createFolder(const QString& name, const Url& parentURL, ItemCompletion completion) {
    doCreateFolder(name, parentURL, std::move(completion));
  }
  // Copies an item of this drive into a folder of this drive and answers the copy. A copy the drive
  // finishes later may answer an item whose URL is unknown (an empty Url): refresh the folder then.
  void copy(const FileItemPtr& item, const Url& destinationFolderURL, ItemCompletion completion) {
    doCopy(item, destinationFolderURL, std::move(completion));
  }
  // The folder that holds a folder of this drive, named as the drive names it: the drive's top is
  // the record of its sidebar row ("root|<the drive's name>"). Null for the top itself, and for a
  // folder whose parent is not the user's to see (one shared with them from another's drive). The
  // drive's addresses name no parent, so it is asked.
  void parentFolder(const Url& folderURL, ItemCompletion completion) {
    doParentFolder(folderURL, std::move(completion));
  }
  // The same copy, followed: a drive that copies in the background (a big folder takes minutes)
  // reports how far it is and stops when asked. A stopped copy answers an error of kCopyCancelled.
  void copy(const FileItemPtr& item, const Url& destinationFolderURL, ItemCompletion completion, CopyWatch watch) {
    doWatchedCopy(item, destinationFolderURL, std::move(completion), std::move(watch));
  }

 protected:
  virtual void doListFolder(const Url& folderURL, ListCompletion completion) = 0;
  virtual void doRename(const FileItemPtr& item, const QString& newName, ItemCompletion completion) = 0;
  virtual void doDeleteItem(const FileItemPtr& item, Completion completion) = 0;
  virtual void doCreateFolder(const QString& name, const Url& parentURL, ItemCompletion completion) = 0;
  virtual void doCopy(const FileItemPtr& item, const Url& destinationFolderURL, ItemCompletion completion) = 0;
  // A drive that cannot tell answers that it does not know.
  virtual void doParentFolder(const Url& folderURL, ItemCompletion completion) {
    Q_UNUSED(folderURL);
    completion(Error::make(QStringLiteral("CloudStorage"), -1,
                           QStringLiteral("The drive does not tell which folder holds this one.")));
  }
  // Drives whose copies end with their answer have nothing to report on the way.
  virtual void doWatchedCopy(const FileItemPtr& item, const Url& destinationFolderURL, ItemCompletion completion,
                             CopyWatch) {
    doCopy(item, destinationFolderURL, std::move(completion));
  }
};

}  // namespace korvale
