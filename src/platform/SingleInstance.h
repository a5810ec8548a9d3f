// One Korvale process per user. The first start listens on a local socket in the user's runtime
// folder; a later start hands its folders to it and exits. A later start without folders asks the
// running one to reopen (a new window when none is open). The launcher a user starts (`korvale`,
// platform/launcher) hands folders over the same way without loading Qt.
//
// The wire format is in platform/launcher/InstanceProtocol.h, shared with the launcher. The
// receiver trusts nothing it reads: messages are bounded, peers must be the same user, malformed
// data is dropped.
#pragma once

#include <QDir>
#include <QObject>
#include <QStringList>
#include <optional>
#include <vector>

#include "platform/launcher/InstanceProtocol.h"

class QLocalServer;
class QLocalSocket;

namespace korvale {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  enum class Role { Primary, HandedOver, Failed };

  // What a start asks of the running instance.
  struct Request {
    QStringList folderPaths;  // absolute, cleaned
    QStringList urls;         // "korvaledesk:" redirects of a sign-in
    bool isReopen() const { return folderPaths.isEmpty() && urls.isEmpty(); }
  };

  static constexpr qint64 kMaxMessageBytes = qint64(instance::kMaxMessageBytes);

  // The per-user socket in the runtime folder.
  explicit SingleInstance(QObject* parent = nullptr);
  SingleInstance(const QString& socketPath, QObject* parent);
  ~SingleInstance() override;

  static QString defaultSocketPath();
  // Paths are resolved against the sender's own working folder; "file:" URLs become paths.
  static Request requestFromArguments(const QStringList& arguments,
                                      const QString& workingDirectory = QDir::currentPath());

  // Primary: now listening; what it was started with is the caller's to open. HandedOver: a running
  // instance took the request; the caller exits. Failed: neither (errorString() says why).
  Role start(const QStringList& arguments);

  // Hands the request to a running instance, if one answers at the socket: HandedOver, or Failed
  // when it answered the connection but did not take the request; nullopt when nobody listens.
  // Needs no application object, so that a later start can hand its folders over before it makes
  // the GUI application (connecting to the display and loading the platform plugin and fonts cost
  // several times the hand-over itself). Takes no lock: finding nobody only means the caller goes
  // on to start(), which looks again under the lock.
  std::optional<Role> handOverToRunning(const QStringList& arguments);

  // Requests that arrive before this are kept and delivered, in order, when it is called.
  void setReady();
  bool isReady() const { return ready_; }
  bool isListening() const;
  QString socketPath() const { return socketPath_; }
  QString errorString() const { return error_; }

 Q_SIGNALS:
  void foldersReceived(const QStringList& absolutePaths);
  void reopenRequested();
  void urlsReceived(const QStringList& urls);

 private:
  void acceptConnections();
  void readFrom(QLocalSocket* socket);
  void deliver(const Request& request);
  bool handOver(int descriptor, const Request& request);
  bool listen();

  QString socketPath_;
  QString error_;
  QLocalServer* server_ = nullptr;
  bool ready_ = false;
  std::vector<Request> pending_;
};

}  // namespace korvale
