// The pane's file commands on a cloud drive: new folder, rename and permanent delete, each sent to
// the drive's client (StorageProvider), and Copy and Paste of cloud items: within one drive the
// drive copies them itself, into another drive each file becomes a copy task of the transfer queue.
// A drive keeps no Trash the pane could use and offers no undo, so nothing here registers an undo
// step.
//
// The clients answer on their own threads; every answer is carried to the main thread before it
// touches anything, so the outcomes of many parallel requests are gathered in one place, in order
// of arrival, and none is lost.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <variant>
#include <vector>

#include "files/model/FileItem.h"
#include "files/operations/CloudFolderNames.h"
#include "files/operations/Job.h"
#include "platform/Url.h"

class QWidget;

namespace korvale {

class StorageProvider;

class CloudFileCommands : public QObject {
  Q_OBJECT
 public:
  // `dialogAnchor`: the widget whose window the confirmations are modal to.
  explicit CloudFileCommands(QWidget* dialogAnchor, QObject* parent = nullptr);

  // The client of the drive a cloud URL belongs to, or nullptr (no cloud URL, or no client
  // registered for its drive).
  static StorageProvider* providerFor(const Url& url);

  // "Untitled Folder" in the cloud folder; the drive decides what a second one is called. The new
  // folder is reported by the item the drive handed back, so that its name opens for editing even
  // when other folders of that name are listed.
  void newFolder(const FileItemPtr& folder);
  // Renames a cloud item of the shown folder; false when the name is refused or the item has no
  // client (nothing is sent then).
  bool rename(const FileItemPtr& item, const QString& newName, const FileItemPtr& shownFolder);
  // Asks, then deletes the selection's cloud items for good, all at once. Items that are not on a
  // connected drive are named in the question and left alone.
  void deleteItems(const FileItemList& items, const FileItemPtr& shownFolder);

  // The cloud entries the last Copy of any pane picked up; a paste into a cloud folder copies them.
  static const FileItemList& rememberedItems();
  // Copy: remembers the selection's cloud entries (none: the list empties) and, when there are
  // some, puts every selected entry's URL on the clipboard. False when the selection held no cloud
  // entry: the clipboard is then the local commands' to write.
  bool copy(const FileItemList& items);
  // Paste into a cloud folder. Cloud entries of the folder's own drive are copied by that drive;
  // cloud entries with any from another drive go to the transfer queue; files of the disk alone are
  // uploaded by the copy engine (uploadRequested). What cannot be copied is named.
  void paste(const Url& destinationFolder);
  // Cloud files onto a folder of the disk: one download of the transfer queue each, after the
  // question for a name the folder holds. Folders are named and left: the queue takes files.
  void downloadInto(const FileItemList& items, const Url& localFolder);
  // Paste onto a folder of the disk: the cloud items the last Copy remembered come down through
  // the queue. False when the clipboard holds none.
  bool pasteDownloads(const Url& localFolder);
  // The cloud entries of a drag out of a pane, remembered for its drop: a URL alone does not say
  // an item's name or size.
  static void rememberDragged(const FileItemList& items);
  // The remembered entries (of the last drag or Copy) with these URLs.
  static FileItemList rememberedFor(const std::vector<Url>& urls);
  // One cloud-copy task of the transfer queue per remembered file, with its size, once the folder's
  // names are read: a name it holds is asked about (Replace, Keep Both, Skip), as an upload's is.
  // Folders are skipped; files the queue refuses are named, and stay remembered for another paste.
  void performCrossProviderCloudCopy(const FileItemList& items, const Url& destinationFolder);
  // Asks the drive which folder holds `folder` (its addresses do not say): parentFound tells it,
  // or that there is none the user may open; a failure is told as an errorMessage.
  void findParent(const FileItemPtr& folder);
  // "Could not load Google Drive." over the anchor's window, not application-modal: it may come
  // from a poll while the user works elsewhere.
  void tellListingFailed(const Url& folder, const QString& message);

 Q_SIGNALS:
  // A folder was made in `folder`: the pane selects `url` (the new folder's) and opens its name.
  void folderCreated(const Url& folder, const Url& url);
  // An item of `folder` now has a new name.
  void entryRenamed(const Url& folder, const Url& url);
  // The entries of `folder` changed: it is listed again when shown.
  void folderChanged(const Url& folder);
  // Files of the disk to be copied into a cloud folder: the copy engine uploads them.
  void uploadRequested(const std::vector<Url>& urls, const Url& folder);
  // Downloads into a folder of the disk were queued, `count` of them.
  void downloadsQueued(int count);
  // The folder that holds `folder`, named; null when the drive names none the user may open.
  void parentFound(const korvale::Url& folder, const korvale::FileItemPtr& parent);
  // A failure the user must read.
  void errorMessage(const QString& message);
  // Long work began (a paste the drive copies): the pane shows its progress, with Cancel.
  void jobStarted(const korvale::JobPtr& job, const QString& title, const QString& message);

 private:
  QWidget* dialogWindow() const;
  void pasteWithinProvider(const FileItemList& items, const Url& destinationFolder);
  // One copy task per file, after the question for each name the folder holds.
  void queueCrossProviderCopies(const FileItemList& files, const Url& destinationFolder,
                                const std::variant<CloudFolderNames, Error>& names);

  QPointer<QWidget> dialogAnchor_;
};

}  // namespace korvale
