// Where a pane's server folders come from: the listings and searches of the server's provider, run
// on a background worker (a server answers slowly, and ten thousand entries take a while to turn
// into items), with the entries turned into items whose URLs name the server exactly (login and
// port). A server URL is listed through the provider the pane opened when that provider's server
// holds it, else through the saved connection that does.
//
// A listing or search supersedes every one still on its way: each request takes a new generation
// number, and an answer of an older generation is dropped, so that a slow answer never replaces a
// newer folder, a search's results, or a place that is no server at all.
#pragma once

#include <QObject>
#include <QString>

#include "browser/FolderSource.h"
#include "files/model/FileItem.h"
#include "files/seams/RemoteFileProvider.h"
#include "files/seams/RemoteServices.h"

namespace korvale {

class ServerFolderSource : public FolderSource {
  Q_OBJECT
 public:
  explicit ServerFolderSource(QObject* parent = nullptr);

  // The server a provider reaches, from its connection (a session-only one too); without the
  // remote services, what the provider itself tells.
  static RemoteServerInfo serverOf(const RemoteFileProvider& provider);
  // The items of a server's entries, in the server's order.
  static FileItemList itemsOf(const QList<RemoteEntry>& entries, const RemoteServerInfo& server);

  // The provider of the server the pane opened last.
  void setProvider(const RemoteFileProviderPtr& provider);
  RemoteFileProviderPtr provider() const { return provider_; }
  // The provider that reaches the server of a URL, or null when none does (any more).
  RemoteFileProviderPtr providerFor(const Url& url) const;

  // Lists the server folder; a failure also comes as listingFailed(), with the provider's error.
  void list(Request request) override;
  // Searches below the folder; the answer arrives as searched() or searchFailed().
  void search(const RemoteFileProviderPtr& provider, const QString& folder, const QString& query);
  // Drops whatever is on its way (the pane shows another place now).
  void forget() override;
  // A server folder's record names its server.
  FileItemPtr recordOf(const Url& place) const override;
  // Whether a listing or search is on its way.
  bool isBusy() const { return busy_; }

 Q_SIGNALS:
  void listingFailed(const QString& path, const korvale::RemoteFileProviderError& error);
  void searched(const QString& query, const korvale::FileItemList& items);
  void searchFailed(const QString& query, const korvale::RemoteFileProviderError& error);
  // An answer of an older request arrived and was dropped.
  void staleAnswerDropped();

 private:
  RemoteFileProviderPtr provider_;
  RemoteServerInfo providerServer_;
  quint64 generation_ = 0;
  bool busy_ = false;
};

}  // namespace korvale
