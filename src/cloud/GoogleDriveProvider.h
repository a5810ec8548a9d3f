// The Google Drive v3 client: lists folders page by page and copies, renames, deletes and creates
// items of the one signed-in account. Requests go through CloudRestCall, which refreshes the token
// once when the service refuses one with HTTP 401; this client knows only the service's addresses
// and records.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QUrl>
#include <memory>
#include <optional>
#include <variant>

#include "cloud/CloudHttp.h"
#include "files/seams/CloudTypes.h"
#include "files/seams/StorageProvider.h"

namespace korvale {

class GoogleDriveProvider : public StorageProvider, public std::enable_shared_from_this<GoogleDriveProvider> {
 public:
  static constexpr CloudProvider kProvider = CloudProvider::googleDrive;
  static constexpr auto kErrorDomain = "GoogleDrive";
  static constexpr auto kFolderMimeType = "application/vnd.google-apps.folder";
  // The query item every request about an item carries: without it the service does not find the
  // items of shared drives.
  static constexpr auto kAllDrives = "supportsAllDrives=true";
  static constexpr auto kShortcutMimeType = "application/vnd.google-apps.shortcut";

  // A Google Workspace file (a Docs document, a Sheets spreadsheet, a Slides presentation, a
  // drawing) holds no bytes of its own: it is opened and downloaded exported to an office format,
  // and its local copy carries that format's extension.
  struct WorkspaceExport {
    QString mimeType;
    QString extension;
  };
  static std::optional<WorkspaceExport> workspaceExport(const QString& driveMimeType);
  // The export of an item listed in this run, by its id; nullopt for a stored file. Any thread.
  static std::optional<WorkspaceExport> exportOf(const QString& itemID);
  // The name a copy of the item goes by on a disk or another drive: a Workspace file's with its
  // export's extension added (unless it ends so already), any other as it is. Any thread.
  static QString exportedName(const QString& itemID, const QString& name);
  // The request that fetches the item's bytes: its export for a Workspace file, else the file itself.
  static QUrl contentURL(const QString& itemID);
  // The item's record with its type alone: a queued transfer restored after a restart knows its
  // item by id only, and learns here whether it is a Workspace file.
  static QUrl typeURL(const QString& itemID);
  // Records the type of an item read from such a record; answers whether it is a Workspace file,
  // whose bytes are its export from then on. Any thread.
  static bool noteType(const QString& itemID, const QString& driveMimeType);
  // Whether the service refused a download because the item is a Workspace file (403
  // "fileNotDownloadable": only its export has bytes).
  static bool isNotDownloadable(int status, const QByteArray& body);

  // Whether a folder is another person's, shared with the user: the service says it is not the
  // user's own ("ownedByMe" false) and no shared drive holds it (a shared drive's folders are the
  // team's), or the id names a shortcut. The top folder and the folder of the shared drives are
  // the user's. Asked of the service with the account's token; the completion runs once, on any
  // thread, with the answer or why there is none.
  static void isAnotherPersonsFolder(const QString& folderID, const QString& accountID,
                                     std::function<void(std::variant<bool, Error>)> completion);

  // The folder of the shared drives is no folder of the drive: the service would answer "File not
  // found" for anything put there. What the user is told instead.
  static QString sharedDrivesRefusal();

  // baseURL: the files collection, e.g. "https://www.googleapis.com/drive/v3/files".
  explicit GoogleDriveProvider(QString baseURL);
  static std::shared_ptr<GoogleDriveProvider> makeDefault();

  // The fields of one Drive file record that a listed item is made of, as either page reader
  // (GoogleDriveFilesPage, or Qt's for a page it does not take) found them: a text that is absent,
  // null or no text is empty; the date and the size as read (see readSize).
  struct FileRecord {
    QString id;
    QString name;
    QString mimeType;
    QString targetID;                       // "shortcutDetails"."targetId"
    QString targetMimeType;                 // "shortcutDetails"."targetMimeType"
    std::optional<QDateTime> modifiedTime;  // nullopt when absent, null or no date
    std::optional<qint64> size = 0;         // readSize of the record's text, 0 when it holds none
  };
  // A size as the service writes it, a text: "+42" and "-7" read, "12a", "", "+" and anything beyond
  // 64 bits do not.
  static std::optional<qint64> readSize(const QString& text);

  // One Drive file record as a listed item; nullptr when it has no id. A shortcut is a link
  // (FileItem::Link::toTarget) with the kind of what it points to: its URL leads to the target and
  // keeps its own id for rename and delete (see StorageType::linkID).
  static FileItemPtr toFileItem(const QJsonObject& record, const QString& accountID);
  static FileItemPtr toFileItem(const FileRecord& record, const QString& accountID);

 protected:
  void doListFolder(const Url& folderURL, ListCompletion completion) override;
  void doRename(const FileItemPtr& item, const QString& newName, ItemCompletion completion) override;
  void doDeleteItem(const FileItemPtr& item, Completion completion) override;
  void doCreateFolder(const QString& name, const Url& parentURL, ItemCompletion completion) override;
  void doCopy(const FileItemPtr& item, const Url& destinationFolderURL, ItemCompletion completion) override;
  void doParentFolder(const Url& folderURL, ItemCompletion completion) override;

 private:
  // The request of a file's record with the fields given, in any drive.
  CloudRequest recordRequest(const QString& id, const QString& fields) const;
  // The listing request of one page of the folder (the first without a page token).
  std::optional<CloudRequest> pageRequest(const QString& folderID, const std::optional<QString>& pageToken) const;
  // The same for the list of the shared drives.
  std::optional<CloudRequest> sharedDrivesRequest(const std::optional<QString>& pageToken) const;
  // Lists the shared drives the user belongs to, each a folder.
  void listSharedDrives(const QString& token, ListCompletion completion);

  const QString baseURL_;
};

}  // namespace korvale
