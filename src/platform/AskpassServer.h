// Hands a password to OpenSSH's tools at the moment they ask for it, without ever writing it down.
//
// ssh asks for a password by running the program named in SSH_ASKPASS and reading what it prints.
// That program is korvale-askpass (platform/askpass/AskpassHelper.cpp), beside the korvale binary:
// it connects to the server's Unix socket named in its environment and prints what the server
// sends. The server lives in the process that holds the password, answers only helpers that
// descend from that process and run as the same user, and goes away with it: a crash leaves an
// empty socket node, never a password. The socket sits in the private runtime folder, mode 0600.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <atomic>
#include <memory>
#include <thread>

#include "platform/askpass/AskpassProtocol.h"

namespace korvale {

class AskpassServer {
 public:
  // The environment variable that carries the socket's path to the helper (a path, no secret).
  static constexpr const char* kSocketVariable = askpass::kSocketVariable;
  // The socket's name begins with this, followed by an upper-case UUID.
  static inline const QString kSocketPrefix = QStringLiteral("korvale_askpass_");

  // Starts serving the secret; nullptr with *error set when the socket cannot be made or the
  // helper program is missing.
  static std::unique_ptr<AskpassServer> start(const QByteArray& secret, QString* error = nullptr);
  // Stops serving, removes the socket and wipes the secret from memory.
  ~AskpassServer();
  AskpassServer(const AskpassServer&) = delete;
  AskpassServer& operator=(const AskpassServer&) = delete;

  QString socketPath() const { return socketPath_; }
  // What a tool run needs to ask: SSH_ASKPASS (the helper program), SSH_ASKPASS_REQUIRE=force and
  // the socket's path.
  QMap<QString, QString> environment() const;
  // How many helpers have been answered, for the tests.
  int answered() const { return answered_.load(); }

  // The helper program: korvale-askpass in `folder`, or beside this executable when none was set
  // (the tests, whose programs live elsewhere in the build, name the build's).
  static QString helperPath();
  static void setHelperFolder(const QString& folder);

  // Removes the askpass sockets in the runtime folder whose server is gone (a Korvale that was
  // killed), and nothing else.
  static void removeStaleSockets();

 private:
  AskpassServer(QByteArray secret, QString socketPath, int listenFd, int wakeFd);
  void serve();
  void answer(int connection);

  QByteArray secret_;
  const QString socketPath_;
  const int listenFd_;
  const int wakeFd_;
  std::atomic<int> answered_{0};
  std::thread thread_;
};

}  // namespace korvale
