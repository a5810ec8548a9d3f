// The fake cloud APIs of tests/servers/fake_cloud_server.py, started once per test program on
// 127.0.0.1; KORVALE_CLOUD_TEST_ENDPOINT points the clients at it.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QString>
#include <optional>

#include "files/seams/CloudTypes.h"
#include "support/TestSupport.h"

namespace korvale::test {

class FakeCloudServer {
 public:
  static FakeCloudServer& shared();
  QString base() const { return base_; }
  // Forgets the rules and the request log.
  void reset();
  void script(const QJsonArray& rules);
  void script(const QJsonObject& rule) { script(QJsonArray{rule}); }
  // The requests since the last reset: {method, path, query, headers, body}.
  QJsonArray log();
  // The logged requests to one path.
  QJsonArray requestsTo(const QString& path);
  // The Dropbox that keeps its items (id -> path, a folder's path ending in "/") until the next
  // reset, and the items as they are now.
  void setDropboxItems(const QJsonObject& items);
  // What the authorisation pages send the browser back with until the next reset: {"code": …} or
  // {"error": …, "error_description": …} (the state is added).
  void setAuthorizeAnswer(const QJsonObject& answer);
  // Tokens the service takes as its own: {"access": [...], "refresh": [...], "lifetime"?: seconds
  // of the access tokens its token endpoints hand out}. The stateful drives answer only requests
  // signed with a live access token.
  void setKnownTokens(const QJsonObject& tokens);
  // Expires access tokens and revokes refresh tokens (with their access tokens) until the next reset.
  void expireTokens(const QStringList& accessTokens, const QStringList& refreshTokens = {});
  // The redirect addresses registered for the Dropbox app until the next reset: its authorisation
  // page sends the browser only to one of them, compared exactly.
  void registerDropboxRedirects(const QStringList& addresses);
  QJsonObject dropboxItems();

  // Stateful mode: the three drives ("gdrive", "onedrive", "dropbox") start empty and answer
  // every request that no rule answers (listing, folders, deletion, uploads, downloads).
  void enableDrives();
  // Back to rules alone: a request no rule answers gets 404.
  void disableDrives();
  // Places a file (or with `folder` a folder) at a "/"-separated path of a drive, making the
  // folders above it; answers its id. `modified` is the service's date text (now when empty).
  QString put(const QString& service, const QString& path, const QByteArray& content = {}, bool folder = false,
              const QString& modified = {});
  // Places what a request of /_control/put describes ({"service", "path"} and "shortcut_to",
  // "shared", "package", "workspace" or "paper": a Drive shortcut, an item another user shares on
  // OneDrive, a OneNote package, a Google Workspace file whose "content" is its export, a Dropbox
  // Paper document; "link_in" puts the link to a shared item into that folder of the user's drive;
  // "owner" makes the item another person's); answers its id.
  QString put(const QJsonObject& request);
  // How many monitor polls a Graph copy of the stateful OneDrive stays in progress (0 after a
  // reset); copies still running take the new count too.
  void setGraphCopySteps(int steps);
  // Lowers the largest file the service ("gdrive", "onedrive", "dropbox") takes in one request
  // (until the next reset), so that a test reaches the limit with a small file.
  void setSingleRequestLimit(const QString& service, qint64 bytes);
  // Ages the Dropbox upload sessions open now past the seven days the service keeps one: each part
  // sent to one is refused with not_found from then on.
  void expireDropboxSessions();
  // Renames or moves the item at `path` of a drive to `to` (making the folders above it), as its
  // user would on the service's website: its id stays; OneDrive gives it a new eTag, Dropbox keeps
  // its rev.
  void move(const QString& service, const QString& path, const QString& to);
  // Puts the Google Drive item at `path` into the drive's trash.
  void trash(const QString& path);
  // Every item of a drive by path: {"id", "folder", "size", "modified", "sha256", "content"}.
  QJsonObject tree(const QString& service);

 private:
  FakeCloudServer();
  QByteArray control(const QByteArray& method, const QString& path, const QByteArray& body = {});
  QProcess process_;
  QString base_;
};

// A rule answering `status` with a JSON body.
QJsonObject rule(const QString& method, const QString& path, int status, const QJsonValue& json = QJsonValue());
QJsonObject rawRule(const QString& method, const QString& path, int status, const QString& body);
QJsonObject once(QJsonObject rule, int times = 1);

// A signed-in account of the provider with a fresh id (the test keyring is shared by the tests
// running in parallel), its tokens stored and its id in the defaults. Removed again on destruction.
struct SignedInAccount {
  SignedInAccount(CloudProvider provider, const QString& accessToken = QStringLiteral("access-1"),
                  const std::optional<QString>& refreshToken = QStringLiteral("refresh-1"));
  ~SignedInAccount();
  CloudProvider provider;
  QString id;
};

// Holds the one answer of an asynchronous call, made on any thread; `wait` runs the event loop.
template <class T>
class Answer {
 public:
  void set(T value) {
    QMutexLocker lock(&mutex_);
    ++count_;
    value_ = std::move(value);
  }
  bool wait(int timeoutMs = 10000) {
    return waitUntil(
        [this] {
          QMutexLocker lock(&mutex_);
          return count_ > 0;
        },
        timeoutMs);
  }
  T get() {
    wait();
    QMutexLocker lock(&mutex_);
    return *value_;
  }
  int count() {
    QMutexLocker lock(&mutex_);
    return count_;
  }

 private:
  QMutex mutex_;
  std::optional<T> value_;
  int count_ = 0;
};

}  // namespace korvale::test
