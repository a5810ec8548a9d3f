// The OneDrive client over Microsoft Graph ("/v1.0/me/drive"): lists folders by following
// "@odata.nextLink", and copies, renames, deletes and creates items of the one signed-in account. A
// copy the service runs in the background is followed through its status monitor. Items shared with
// the user live in their owner's drive: the user's drive holds a link to them (a record with a
// remoteItem facet), listed as a link "<drive id>:<item id>~<link id>" that is entered as the
// shared item and renamed or deleted as the link; the items inside are "<drive id>:<item id>", and
// every request about them goes to that drive. Requests go through
// CloudRestCall; this client knows only the service's addresses and records.
#pragma once

#include <QJsonObject>
#include <functional>
#include <memory>
#include <optional>

#include "cloud/CloudHttp.h"
#include "files/seams/CloudTypes.h"
#include "files/seams/StorageProvider.h"

namespace korvale {

class OneDriveProvider : public StorageProvider, public std::enable_shared_from_this<OneDriveProvider> {
 public:
  static constexpr CloudProvider kProvider = CloudProvider::oneDrive;
  static constexpr auto kErrorDomain = "OneDrive";
  // A copy monitor is polled, with growing pauses, for this many pause lengths at most.
  static constexpr int kMonitorPatience = 1800;

  // graphBase: e.g. "https://graph.microsoft.com".
  explicit OneDriveProvider(QString graphBase);
  static std::shared_ptr<OneDriveProvider> makeDefault();

  // The Graph address of an item (after the service's base): "/v1.0/me/drive/root" for the top,
  // "/v1.0/drives/<drive>/items/<item>" for a shared item, "/v1.0/me/drive/items/<id>" otherwise.
  static QString itemAddress(const QString& id);

  // Tests shorten the first pause between two polls of a copy monitor (2 s).
  void setMonitorIntervalForTesting(int milliseconds) { monitorIntervalMs_ = milliseconds; }

  // Why OneDrive would refuse a file or folder name, in words for the user; nullopt for a name it
  // takes. It refuses the characters " * : < > ? / \ |, a blank at either end, the names .lock,
  // desktop.ini, CON, PRN, AUX, NUL, COM0 to COM9 and LPT0 to LPT9 (in any letter case), a name
  // beginning with "~$" and one holding "_vti_".
  static std::optional<QString> nameRefusal(const QString& name);
  // The kind a OneNote notebook is shown with: a package, neither a folder nor a file with bytes.
  static constexpr auto kOneNoteKind = "OneNote Notebook";

  // The drive of an id "<drive>:<item>" of another drive; empty for the user's own.
  static QString driveOf(const QString& id);
  // An item id of the drive `driveID` as this client names it: "<drive>:<item>", or the id alone
  // for the user's own drive (an empty `driveID`).
  static QString inDrive(const QString& driveID, const QString& id);

  // One Graph record, listed in a folder of `driveID` (empty for the user's own drive).
  static FileItemPtr toFileItem(const QJsonObject& record, const QString& accountID, const QString& driveID = {});

 protected:
  void doListFolder(const Url& folderURL, ListCompletion completion) override;
  void doRename(const FileItemPtr& item, const QString& newName, ItemCompletion completion) override;
  void doDeleteItem(const FileItemPtr& item, Completion completion) override;
  void doCreateFolder(const QString& name, const Url& parentURL, ItemCompletion completion) override;
  void doCopy(const FileItemPtr& item, const Url& destinationFolderURL, ItemCompletion completion) override;
  void doWatchedCopy(const FileItemPtr& item, const Url& destinationFolderURL, ItemCompletion completion,
                     CopyWatch watch) override;
  void doParentFolder(const Url& folderURL, ItemCompletion completion) override;

 private:
  // One copy the service runs in the background, followed through its monitor address.
  struct MonitoredCopy {
    QUrl monitor;
    FileItemPtr source;
    QString driveID;      // the destination's drive, where the copy is made
    QString namingDrive;  // the same, when it is another user's (see inDrive); else empty
    CopyWatch watch;
    std::shared_ptr<ItemCompletion> completion;
    qint64 waitedMs = 0;
    int pauseMs = 0;
    // Answered already: the user cancelled, and the copy is followed only to be removed once made.
    bool answered = false;
  };

  // A page address as a request, when it leads to the service it came from: it carries the token.
  std::optional<CloudRequest> pageRequest(const QString& address) const;
  // Sends the copy once the destination's drive and real id are known.
  void sendCopy(const FileItemPtr& item, const QString& driveID, const QString& folderID, const QString& token,
                CopyWatch watch, std::shared_ptr<ItemCompletion> completion, const QString& namingDrive);
  // Ends the copy when the destination folder holds its name already; else goes on with `proceed`.
  void refuseTakenName(const FileItemPtr& item, const QString& driveID, const QString& folderID, const QString& token,
                       std::shared_ptr<ItemCompletion> completion, std::function<void()> proceed);
  // Polls until the copy ends, with growing pauses.
  void pollCopyMonitor(std::shared_ptr<MonitoredCopy> copy);
  // Waits `leftMs` before the next poll, looking out for a cancel meanwhile.
  void pauseBeforePoll(std::shared_ptr<MonitoredCopy> copy, int leftMs);
  // Answers a cancel the user asked for, once.
  static bool answerIfCancelled(MonitoredCopy& copy);
  // Deletes the copy a cancelled job made after all (into the drive's recycle bin).
  void removeCancelledCopy(const QString& driveID, const QString& itemID);

  const QString graphBase_;
  int monitorIntervalMs_ = 2000;
};

}  // namespace korvale
