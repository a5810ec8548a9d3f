// What the file model needs of the cloud storage subsystem: the registered drive clients, the
// signed-in accounts and the download cache. cloud/ implements it and installs it at start-up;
// files/ never includes cloud/. With nothing installed every cloud listing is empty and no cloud
// file has a downloaded copy.
#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <variant>

#include "files/seams/CloudTypes.h"
#include "files/seams/StorageProvider.h"
#include "platform/Error.h"
#include "platform/Url.h"

namespace korvale {

class FileItem;

class CloudServices {
 public:
  virtual ~CloudServices() = default;

  // The client registered for the drive, or nullptr when none is.
  virtual StorageProvider* provider(CloudProvider provider) = 0;
  // The up-to-date downloaded copy of a cloud item when the cache holds one. Any thread; no network.
  virtual std::optional<Url> cachedFileURL(const FileItem& item) = 0;

  // The signed-in account of the drive (a built-in name when none is stored).
  virtual QString accountID(CloudProvider provider) = 0;
  // Whether a listed item is a drive document: one of Google Drive's own types (a Doc, a Sheet, a
  // Form, a Site...), a OneDrive package (a OneNote notebook) or a file only dropbox.com opens (a
  // Paper document). It holds no file, at most exports of one. Known for items listed in this run.
  // Any thread; no network. False without a cloud subsystem.
  virtual bool isDriveDocument(const Url& itemURL);
  // Whether an item lives in the drive of another person who shares it with the user (a OneDrive
  // folder shared with them, entered through its link in their files): told by its id, with no
  // network. False without a cloud subsystem.
  virtual bool isInAnotherPersonsDrive(const Url& itemURL);
  // Whether a folder belongs to another person who shares it with the user, asked of the drive
  // where only the drive can tell (a Google Drive folder that is not the user's own: "ownedByMe"
  // false, or reached through a shortcut). The completion runs once, on any thread, with the answer
  // or why the drive could not give one. Without a cloud subsystem: isInAnotherPersonsDrive.
  using OwnerResult = std::variant<bool, Error>;
  virtual void isAnotherPersonsFolder(const Url& folderURL, std::function<void(OwnerResult)> completion);
  // Whether an access token is stored for that account: the drive counts as connected. It asks the
  // Secret Service, so call it on a user's action, not for every painted row.
  virtual bool hasAccessToken(CloudProvider provider) = 0;

  // Downloads a cloud file into the cache (or answers its up-to-date copy at once). Progress and
  // completion may run on any thread; the completion is called once.
  using DownloadResult = std::variant<Url, Error>;
  virtual void download(const FileItemPtr& item, std::function<void(double)> progress,
                        std::function<void(DownloadResult)> completion) = 0;
  // Starts a download when there is no up-to-date copy; the outcome is dropped.
  virtual void prefetch(const FileItemPtr& item) = 0;

  // Starts signing in to the drive in the user's browser and returns at once. The completion runs
  // once, on the main thread, with whether the account is now connected and the text to show the
  // user ("Google Drive connected." or what went wrong). Tokens stay inside the cloud subsystem.
  // Announcing the new account is the caller's: it knows when the user has seen the result.
  // Without a cloud subsystem the completion says so.
  using SignInCompletion = std::function<void(bool success, const QString& message)>;
  // While the sign-in waits for the user: the service's page, and whether a browser was started on
  // it (when none could be, the user opens the page themselves). Told once, on the main thread,
  // before the completion.
  struct SignInWaiting {
    QUrl page;
    bool browserStarted = true;
  };
  using SignInWaitingHandler = std::function<void(const SignInWaiting&)>;
  virtual void signIn(CloudProvider provider, SignInCompletion completion, SignInWaitingHandler waiting = {});
  // Gives up the sign-in that waits: its completion says it was cancelled.
  virtual void cancelSignIn() {}
  // Signs the drive's account out by removing its access and refresh tokens from the keyring. An
  // error when the keyring could not remove them: they are then still stored, and the caller must
  // not pretend otherwise.
  virtual std::optional<Error> signOut(CloudProvider provider);
  // Whether the service refused the account's sign-in for good (its refresh token expired or was
  // revoked): the drive is "Signed out — sign in again" until the user signs in. False without a
  // cloud subsystem.
  virtual bool isSignedOut(CloudProvider provider);
  // The redirect address the user registers with the drive's service for signing in; empty when
  // the service needs none registered, and without a cloud subsystem.
  virtual QString redirectToRegister(CloudProvider provider);
  // What a listing saw of a drive's item that a write is to replace or delete.
  struct SeenItem {
    Url url;        // the item; a link's "<target>~<link>" is acted on as the link
    Url folderURL;  // the folder it was listed in
    QString name;
    bool isFolder = false;
    qint64 size = 0;
    std::optional<QDateTime> modified;
    QString version;  // FileItem::version, empty when the listing gave none
  };
  // The code of the error that says an item is no longer what its listing saw: changed, moved,
  // renamed or trashed since, or a folder that holds something now.
  static constexpr int kChangedSinceSeen = -412;

  // Single-file transfers outside the transfer queue (folder sync), one request each. Progress and
  // completion may run on any thread; the completion is called once. Only a 2xx answer succeeds.
  // With nothing installed both fail at once.
  using UploadResult = std::variant<Url, Error>;  // the uploaded item
  // Puts a local file into a cloud folder under `name`. With `replacing` (a file of that folder, as
  // its listing saw it) that file's content is replaced instead, so no second file of the name
  // appears, and only while the file is still as seen: kChangedSinceSeen otherwise, and nothing is
  // sent. The drive keeps the local file's modification time where its API lets the uploader set it.
  virtual void uploadFile(const QString& localPath, const Url& folderURL, const QString& name,
                          const std::optional<SeenItem>& replacing, std::function<void(double)> progress,
                          std::function<void(UploadResult)> completion);
  // Deletes the item only while it is as its listing saw it, and a folder only while it holds
  // nothing: kChangedSinceSeen otherwise, and it stays. The completion runs once, on any thread.
  virtual void deleteSeenItem(const SeenItem& item, std::function<void(std::optional<Error>)> completion);
  // Writes a cloud file's content to `localPath`, replacing the file there only once the whole
  // answer has arrived: an error answer never becomes the file.
  virtual void downloadFile(const Url& itemURL, const QString& localPath, std::function<void(double)> progress,
                            std::function<void(std::optional<Error>)> completion);

  // The installed services, or nullptr. install(nullptr) removes them (tests).
  static CloudServices* installed();
  static void install(CloudServices* services);
};

}  // namespace korvale
