// The provider of SFTP connections, on OpenSSH's own clients: listings through an sftp batch,
// changes through one remote shell command over ssh, transfers through scp. A password reaches the
// tools only when they ask for it, from an askpass server that lives in this process from connect
// to disconnect (nothing on disk ever holds it); host keys are kept in Korvale's own known-hosts file,
// where only the user's word puts one.
#pragma once

#include <QHash>
#include <QMap>
#include <QStringList>
#include <chrono>
#include <memory>
#include <mutex>

#include "files/seams/RemoteFileProvider.h"
#include "remote/RemoteConnection.h"
#include "remote/servers/providers/LsListingReader.h"
#include "remote/servers/providers/ModificationTimeNotice.h"
#include "remote/servers/providers/ParallelRunGate.h"

namespace korvale {

class AskpassServer;
class SshConnectionShare;
struct ToolRun;
struct ToolResult;

class SFTPFileProvider : public RemoteFileProvider {
 public:
  // knownHostsPath: Korvale's own known-hosts file (a key the user trusted is recorded, a changed
  // one refused unless the user forgets the old one).
  SFTPFileProvider(const RemoteConnection& connection, const QString& knownHostsPath);
  ~SFTPFileProvider() override;

  const RemoteConnection& connection() const { return connection_; }
  QUuid connectionId() const override { return connection_.id; }
  QString scheme() const override { return QStringLiteral("sftp"); }
  QString host() const override { return connection_.host; }

  bool isConnected() const override { return connected_.load(); }
  RemoteOutcome connect(const std::optional<QString>& password) override;
  void disconnect() override;

  RemoteResult<QList<RemoteEntry>> listDirectory(const QString& path) override;
  RemoteResult<RemoteListing> listDirectoryWithNotice(const QString& path) override;
  RemoteResult<RemoteListing> listDirectoryForWalk(const QString& path) override;
  // Permissions and links always (sftp does them); a copy on the server and a search where a shell
  // answered at connect().
  bool offers(RemoteOperation operation) const override;
  RemoteOutcome download(const QString& remotePath, const QString& localPath, const Progress& progress = {},
                         const std::atomic<bool>* cancel = nullptr) override;
  RemoteOutcome upload(const QString& localPath, const QString& remotePath, const Progress& progress = {},
                       const std::atomic<bool>* cancel = nullptr) override;
  RemoteOutcome remove(const QString& path) override;
  RemoteOutcome removeEmptyFolder(const QString& path) override;
  RemoteOutcome createDirectory(const QString& path) override;
  // One sftp run for the lot, where each folder would otherwise be a run (a process and a channel)
  // of its own; a folder the server refuses is told as createDirectory tells it.
  QList<RemoteOutcome> createDirectories(const QStringList& paths) override;
  RemoteOutcome rename(const QString& path, const QString& newName) override;
  RemoteOutcome move(const QString& sourcePath, const QString& destinationPath) override;
  RemoteOutcome copy(const QString& sourcePath, const QString& destinationPath) override;
  RemoteOutcome setPermissions(const QString& path, const QString& octalMode) override;
  RemoteOutcome createSymlink(const QString& targetPath, const QString& linkPath) override;
  RemoteResult<QList<RemoteEntry>> search(const QString& folderPath, const QString& query) override;
  QString modificationTimeNotice() const override { return timeNotice_.text(); }
  QString loginFolder() const override;
  QString startFolder() const override;
  // How long a run (a download or an upload, a listing, a command) may go on without a byte moving
  // before it is ended: FTP's rule for transfers (six times the connection's time-out, at least two
  // minutes) unless set here. A copy or a search that works on the server without a word is not
  // held to it. Any thread.
  std::chrono::milliseconds stallLimit() const { return std::chrono::milliseconds(stallLimitMs_.load()); }
  void setStallLimit(std::chrono::milliseconds limit) { stallLimitMs_ = limit.count(); }

  // The pieces of every run; public for the tests that check them. sshOptions() ends with the
  // options that share the connection's one login while it is connected.
  QStringList sshOptions() const;
  // The shared login's master process while there is one (for the tests that end it), else 0.
  qint64 sharedLoginProcessId() const;
  QString userAtHost() const;
  // The askpass server's socket while the provider holds a password.
  std::optional<QString> askpassPath() const;
  // What every run on this connection passes (the folder lister's listings too): the runs take
  // turns once one that went on beside another has stalled.
  ParallelRunGate& runGate() const { return gate_; }
  // The error of a run ended for being still for the stall limit.
  RemoteFileProviderError stalledRunError() const;

  // The arguments of an sftp run that reads its commands from standard input, and the environment
  // its password comes through. batch: sftp ends at the first command that fails (a run of its
  // own); else it goes on (the folder lister's session, which outlives a folder that is gone).
  QStringList sftpArguments(bool batch) const;
  QMap<QString, QString> askpassEnvironment() const;
  // A tool's message as the error it means; `fallback` for one that says nothing known.
  RemoteFileProviderError sshError(const QString& message, RemoteFileProviderError::Kind fallback) const;
  // One sftp session for all the listings of a walk, after one find over ssh for the whole tree.
  std::unique_ptr<RemoteFolderLister> folderLister() override;
  // The folders of a whole tree below `root` (the root included) with their entries, from one
  // GNU find run over ssh: one connection and exact times, where an sftp listing gives minutes.
  // Names that cannot name a file here (a line break, not UTF-8) are counted in their folder's
  // leftOut, and nothing inside such a folder is listed. nullopt when the server cannot run it (no
  // shell, another find, a folder it may not read). The entries carry no owner.
  std::optional<QHash<QString, RemoteListing>> listTree(const QString& root) const;

  // "'" + text with every "'" written as "'\''" + "'": the remote shell reads back the exact text.
  static QString shellQuoted(const QString& text);
  // A path in an sftp batch line, every special character escaped so that sftp takes it literally.
  static QString batchQuoted(const QString& path);
  // A reader of sftp's long listing of `folder`, as sftp prints it: a name may hold a tab or \x01
  // (its commands take those back), and a carriage return at a line's end belongs to the name.
  static LsListingReader listingReader(const QString& folder);

 private:
  // onOutput set: the output goes there as it arrives and the result is empty text.
  // fallback: the error of a failure whose message says nothing known.
  RemoteResult<QString> runSftpBatch(
      const QStringList& lines, const std::function<void(const QByteArray&)>& onOutput = {},
      RemoteFileProviderError::Kind fallback = RemoteFileProviderError::Kind::pathNotFound) const;
  RemoteOutcome runBatchCommand(const QStringList& lines) const;
  // worksSilently: a command that may work on the server for long without a word (a copy, a
  // search), which the stall limit does not end.
  RemoteResult<QString> runSSHCommand(const QString& command, bool worksSilently = false) const;
  // A command for the server's shell, its output when it ran to its end. On a server that runs no
  // shell it fails with a message that says this server allows SFTP only, naming `what` needed one.
  RemoteResult<QString> runShellCommand(const QString& command, const QString& what, bool worksSilently = false) const;
  // A folder's long listing as sftp prints it, its links as they are.
  RemoteResult<RemoteListing> readListing(const QString& path) const;
  // Asks the server where the listed links lead (listDirectoryWithNotice); a link it cannot tell
  // stays as listed.
  void followLinks(const QString& folder, QList<RemoteEntry>& entries) const;
  // Several folders listed in one sftp run, in the order asked.
  RemoteResult<QList<QList<RemoteEntry>>> listFolders(const QStringList& paths) const;
  // The entry of a path as its folder's listing shows it; nullopt when it is not there or when the
  // listing failed (then *failure says why).
  std::optional<RemoteEntry> entryOf(const QString& path, RemoteOutcome* failure) const;
  // One sftp run that carries a get or a put (sending: a put), its commands `lines`. moved is asked
  // while it runs, with sftp's process id: how many bytes of the file have moved so far (nullopt:
  // not known just now). A run on which that stays the same for the stall limit is ended, with
  // that reason. onOutput: sftp's output as it comes (each command's echo, then what it printed);
  // restOfInput: as a tool run's. *toolSaid: sftp's own words when it failed.
  RemoteOutcome runSftpTransfer(const QStringList& lines, const std::function<std::optional<qint64>(qint64 pid)>& moved,
                                bool sending, const std::atomic<bool>* cancel,
                                const std::function<void(const QByteArray&)>& onOutput = {},
                                const std::function<std::optional<QByteArray>()>& restOfInput = {},
                                QString* toolSaid = nullptr) const;
  // The file a listing of one path shows: nullopt for a folder, nothing, or more than one entry.
  static std::optional<RemoteEntry> fileOf(const QList<RemoteEntry>& listed);
  // The same from the lines sftp printed for a listing of `path`.
  static std::optional<RemoteEntry> fileListed(const QString& path, const QByteArray& printed);
  // sftp's output of a batch cut at each command's echo ("sftp> ..."): what each command printed,
  // in order; a command not reached has no part.
  static QList<QByteArray> commandOutputs(const QByteArray& output);
  // The file at a path as the server states it; nullopt for a folder, nothing, or a failure (then
  // *failure says why, when given).
  std::optional<RemoteEntry> statFile(const QString& path, RemoteOutcome* failure) const;
  // The uploaded piece takes the place of the file it replaces on a server that will not rename
  // over a file.
  RemoteOutcome replaceStepByStep(const QString& hidden, const QString& remotePath);
  // What a refused mkdir of `path` means: the name is taken, else what the server said.
  RemoteOutcome folderRefused(const QString& path, const RemoteFileProviderError& said) const;
  // Removes what uploads of a killed run left on this server.
  void removeLeftoverPieces();
  // Whether the file the server stored carries the local file's modification time.
  static bool timeKept(const QString& localPath, const RemoteEntry& stored);
  void keepModificationTime(const QString& localPath, const QString& remotePath);
  // Before any login: the server's key is one the user trusted, or the user is asked (a first
  // connection, a changed key); nothing is sent to the server unless it is trusted.
  RemoteOutcome trustHostKey() const;
  // Runs ssh, sftp or scp; a run refused for a host key that changed since connect() puts the
  // question of a changed key to the user and, once the key is trusted, runs once more (after
  // beforeAgain).
  RemoteResult<ToolResult> runSshTool(const ToolRun& run) const;
  // One run through the connection's gate; a stall is noted there.
  RemoteResult<ToolResult> runThroughGate(const ToolRun& run) const;
  // Whether the key the server shows now is trusted, after asking the user where needed; false
  // once the user refused it (until the next connect()).
  bool askAboutChangedHostKey() const;
  RemoteOutcome startAskpassServer(const QString& password);
  void stopAskpassServer();
  QStringList ownSshOptions() const;  // sshOptions() without the sharing
  void startSharedLogin();
  void stopSharedLogin();

  const RemoteConnection connection_;
  const QString knownHostsPath_;
  std::atomic<bool> connected_{false};
  enum class ShellAnswer { unknown, yes, no };
  mutable std::atomic<ShellAnswer> shell_{ShellAnswer::unknown};
  ModificationTimeNotice timeNotice_;
  std::atomic<qint64> stallLimitMs_;
  mutable ParallelRunGate gate_;
  mutable std::mutex mutex_;  // guards askpass_ and share_: runs read them while connect and disconnect change them
  std::shared_ptr<AskpassServer> askpass_;
  std::shared_ptr<SshConnectionShare> share_;
  QString loginFolder_;  // guarded by mutex_: where connect() found the login lands
  mutable std::mutex hostKeyQuestionMutex_;
  mutable std::atomic<bool> hostKeyRefused_{false};
  mutable QString hostKeyRefusal_;  // guarded by hostKeyQuestionMutex_: why the key was refused
};

}  // namespace korvale
