// One SSH login per connection: an OpenSSH master connection (ControlMaster) that the provider's
// ssh and sftp runs share through a socket in the private runtime folder. Each run then opens a
// channel on a connection already open instead of logging in again: a sync of many folders costs
// no login per folder, and a server's limit of logins at once (sshd's MaxStartups) is never met.
// The master runs for as long as this object lives: it ends on disconnect, and with Korvale
// whatever way Korvale ends (it is a child tied to its own thread). A run that finds the master
// gone, or a server that refuses another channel (sshd's MaxSessions), logs in on its own as
// before: ssh does that by itself when the socket does not answer or the channel is refused.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace korvale {

class SshConnectionShare {
 public:
  // Starts "/usr/bin/ssh" as the master with these arguments before the destination (the
  // connection's options and port) and the destination, and waits until it has logged in. nullptr
  // when it could not (*error: what ssh said): the runs then log in on their own.
  static std::unique_ptr<SshConnectionShare> start(const QStringList& options, const QString& destination,
                                                   const QMap<QString, QString>& environment, QString* error);
  ~SshConnectionShare();
  SshConnectionShare(const SshConnectionShare&) = delete;
  SshConnectionShare& operator=(const SshConnectionShare&) = delete;

  // The options that make a run use the master, without ever becoming one itself.
  QStringList clientOptions() const;
  const QString& socketPath() const { return socket_; }
  // The master's process id while it runs, else 0.
  qint64 masterProcessId() const { return pid_.load(); }

 private:
  explicit SshConnectionShare(QString socket) : socket_(std::move(socket)) {}

  const QString socket_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<qint64> pid_{0};
};

}  // namespace korvale
