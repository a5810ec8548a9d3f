// Files that travel to and from the server folder a pane shows: pasted or dropped onto it, dropped
// from it onto a folder of the disk, copied from it to the clipboard. Single files go through the
// server transfer queue; a move on the same server is a rename there. A name the destination holds
// is asked about first with the pane's conflict question; nothing is replaced unasked.
//
// A server is its protocol, host, port and login: an entry of another server, or of another account
// on the same host, is copied from that server's own connection, never moved as a path of this one.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <optional>
#include <vector>

#include "browser/DropRouter.h"
#include "files/operations/Job.h"
#include "files/seams/RemoteFileProvider.h"
#include "platform/Url.h"

namespace korvale {

class DetailViewController;

class ServerTransfers : public QObject {
  Q_OBJECT
 public:
  explicit ServerTransfers(DetailViewController& pane);

  // The live provider of the server that holds the entry: the pane's own when it is that server,
  // else a connected saved connection of exactly that server; nullptr for none.
  static RemoteFileProviderPtr providerHolding(const Url& url, const RemoteFileProviderPtr& shown);

  // A drop on the server folder the pane shows: into the folder under the pointer, else the one
  // shown; entries of this very server move there unless the user asked for a copy; everything
  // else is copied. Refused while search results are shown.
  static DropDecision decideDrop(const DropRequest& request, const DetailViewController& pane);

  // Server entries dropped or pasted on a local folder: files are downloaded by the queue, and
  // the user is told at once that folders are not (Directory Sync brings those down). `move` (a
  // Cut pasted): each server file is removed once its copy here is whole.
  void download(const std::vector<Url>& urls, const Url& localFolder, bool move = false);
  // Paste onto a folder of the disk: the server entries the clipboard holds come down through the
  // queue, a Cut moving them. False when it holds none (the local paste is then the files').
  bool pasteDownloads(const Url& localFolder);
  // Local files and folders, and server entries, pasted or dropped onto the server folder `folder`
  // of the pane's server. `move`: the entries of this very server are moved there.
  void receive(const std::vector<Url>& urls, const QString& folder, bool move);
  // Paste onto the folder shown: what the clipboard holds, a Cut moving entries of this server.
  void paste();
  // Copy and Cut in a server pane: the entries' URLs on the clipboard (login and port included).
  void copyToClipboard(bool cut);

 Q_SIGNALS:
  // The transfers of a paste or drop are queued (or moved); `count` of them.
  void transfersStarted(int count);

 private:
  // The URLs on the clipboard, cloud items (kept beside them) included; `cut`: a Cut of exactly these.
  static std::vector<Url> clipboardUrls(bool* cut);
  // download() once the server said which of the entries are folders.
  void queueDownloads(const std::vector<Url>& urls, const QSet<Url>& folders, const Url& localFolder, bool move);

  DetailViewController& pane_;
};

}  // namespace korvale
