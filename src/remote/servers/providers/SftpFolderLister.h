// Lists folder after folder of an SFTP server for a walk over a whole tree. The first folder asked
// for is taken as the walk's top: one find over ssh lists the whole tree below it at once (one
// login, exact times), and the folders inside it are answered from that. Where the server cannot
// run it, and for any folder outside it, the listings go through one sftp session instead: a
// listing is then one request on a connection already open, where a run of its own would log in
// again for each folder. Commands go to sftp's standard input, each followed by a comment line
// holding a token of this lister; sftp echoes every command it reads, so the echo of the comment
// marks where the listing's output ends. Used from one thread at a time.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>

#include "files/seams/RemoteFileProvider.h"

class QProcess;

namespace korvale {

class SFTPFileProvider;

class SftpFolderLister : public RemoteFolderLister {
 public:
  // wholeTree false: every folder through the sftp session (tests of that way).
  explicit SftpFolderLister(const SFTPFileProvider& provider, bool wholeTree = true);
  ~SftpFolderLister() override;

  RemoteResult<RemoteListing> list(const QString& path) override;

 private:
  std::optional<RemoteFileProviderError> start();
  RemoteFileProviderError lostSession();
  void stop();

  const SFTPFileProvider& provider_;
  bool treeTried_;
  std::optional<QHash<QString, RemoteListing>> tree_;
  std::unique_ptr<QProcess> process_;
  QByteArray marker_;  // the echo that ends one listing's output
};

}  // namespace korvale
