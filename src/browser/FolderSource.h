// Where a pane's listing comes from: one source for each kind of place, chosen by the scheme of the
// place's URL (FolderModel holds one of each). The local source reads a folder of the disk (its
// first rows early, its changes through a watcher), the cloud source asks the drive through
// CloudServices (and is polled, having no watcher), the server source asks the server's provider
// through RemoteServices.
//
// A listing supersedes every one still on its way, and forget() drops them all: a slow answer
// never replaces a newer place. The answer is kept until the model takes it (takeListing), so that
// a big listing is never copied on its way to the rows.
#pragma once

#include <QObject>
#include <QString>
#include <optional>

#include "files/model/FileItem.h"
#include "files/model/FolderListing.h"
#include "platform/Url.h"

namespace korvale {

class FolderSource : public QObject {
  Q_OBJECT
 public:
  enum class Kind { local, cloud, server };
  // The source that lists a place: a cloud drive's scheme, a server's ("ftp", "ftps", "sftp"),
  // and everything else the disk's.
  static Kind kindOf(const Url& place);
  // Whether the folder can be listed: a drive's folders always count (the drive tells what fails);
  // a missing folder of the disk, or a file, does not.
  static bool canList(const Url& folder);

  struct Request {
    Url folder;
    bool showHiddenFiles = false;
    // A Trash's files/ folder: its entries become TrashedItems, with where they came from.
    bool trash = false;
    // A big local folder's first rows, handed over before the rest (firstRowsListed).
    std::optional<FolderListing::ListingHead> head;
    // The local folder is watched already; otherwise its watch is added first.
    bool watched = false;
  };

  using QObject::QObject;

  // Lists the folder: listed() or failed() follows, unless forget() or a newer list() comes first.
  virtual void list(Request request) = 0;
  // Drops every answer on its way.
  virtual void forget() = 0;
  // The record of a place of this source named by its URL alone (a step of the history).
  virtual FileItemPtr recordOf(const Url& place) const = 0;
  // The entries of the last listed(), in the place's own order; once.
  FileItemList takeListing() { return std::exchange(listing_, {}); }

 Q_SIGNALS:
  // `notice`: what the user is told about a listing the place cut short or partly garbled.
  void listed(const korvale::Url& folder, const QString& notice);
  void failed(const korvale::Url& folder, const QString& message);

 protected:
  void deliver(const Url& folder, FileItemList items, const QString& notice = {});

 private:
  FileItemList listing_;
};

}  // namespace korvale
