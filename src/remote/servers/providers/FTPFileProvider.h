// The provider of FTP and FTPS connections, on the system's curl. It keeps no network connection
// of its own: each operation runs curl once (a folder delete a few times) and logs in afresh.
#pragma once

#include <QStringList>
#include <mutex>

#include "files/seams/RemoteFileProvider.h"
#include "remote/RemoteConnection.h"
#include "remote/TlsCertificateProbe.h"
#include "remote/servers/providers/ModificationTimeNotice.h"

namespace korvale {

class FTPFileProvider : public RemoteFileProvider {
 public:
  explicit FTPFileProvider(const RemoteConnection& connection);

  const RemoteConnection& connection() const { return connection_; }
  QUuid connectionId() const override { return connection_.id; }
  QString scheme() const override { return rawValue(connection_.protocol).toLower(); }
  QString host() const override { return connection_.host; }

  bool isConnected() const override { return connected_.load(); }
  RemoteOutcome connect(const std::optional<QString>& password) override;
  void disconnect() override;

  RemoteResult<QList<RemoteEntry>> listDirectory(const QString& path) override;
  RemoteResult<RemoteListing> listDirectoryWithNotice(const QString& path) override;
  RemoteResult<RemoteListing> listDirectoryForWalk(const QString& path) override;
  bool offers(RemoteOperation operation) const override;
  RemoteOutcome download(const QString& remotePath, const QString& localPath, const Progress& progress = {},
                         const std::atomic<bool>* cancel = nullptr) override;
  RemoteOutcome upload(const QString& localPath, const QString& remotePath, const Progress& progress = {},
                       const std::atomic<bool>* cancel = nullptr) override;
  RemoteOutcome remove(const QString& path) override;
  RemoteOutcome removeEmptyFolder(const QString& path) override;
  RemoteOutcome createDirectory(const QString& path) override;
  RemoteOutcome rename(const QString& path, const QString& newName) override;
  RemoteOutcome move(const QString& sourcePath, const QString& destinationPath) override;
  // FTP has no copy command: a file goes down to a private temporary file and up again, a folder
  // is made anew and filled entry by entry.
  RemoteOutcome copy(const QString& sourcePath, const QString& destinationPath) override;
  // SITE CHMOD, which many servers take: a file that must keep its mode (live editing's uploads)
  // gets it here. Not offered as a command (offers): FTP itself has no permissions.
  RemoteOutcome setPermissions(const QString& path, const QString& octalMode) override;
  QString modificationTimeNotice() const override { return timeNotice_.text(); }
  QString loginFolder() const override;
  QString startFolder() const override {
    return connection_.remotePath.isEmpty() ? loginFolder() : connection_.remotePath;
  }

  // The pieces of every curl run; public for the tests that check them.
  QStringList baseArguments(bool forTransfer) const;
  // What curl reads on its standard input: the login, so that it never shows in the process list.
  QByteArray credentialsConfig() const;
  QString curlURL(const QString& path) const;

  static inline const QString anonymousPassword = QStringLiteral("guest@korvale.invalid");
  static inline const QString curlPath = QStringLiteral("/usr/bin/curl");

 private:
  struct Run {
    int exitStatus = 0;
    QString standardError;  // curl's own message, without its conversation with the server
    QString reply;          // the server's answer to a command it refused, e.g. "550 Permission denied."
    // The run's failure: the sentence, with the server's own words after it.
    RemoteFileProviderError refused(const QString& sentence) const;
  };
  // How this server takes a file's modification time: not known yet (MFMT is tried, then MDTM),
  // MFMT, MDTM with a time, or not at all.
  enum class TimeCommand { untried, mfmt, mdtm, none };
  // The options of one curl session after the login, without the login itself: a run of two
  // sessions gives them to each.
  QStringList sessionOptions(bool forTransfer) const;
  static QString timeCommandText(TimeCommand command, const QString& stamp, const QString& path);
  // An upload the server stored under another name (nothing has the name it was sent under
  // afterwards), or of which it holds another size than was sent, fails with a message that says so.
  static RemoteOutcome checkStoredSize(qint64 sent, const QString& remotePath, const QString& sizeReply);
  // Gives the uploaded piece the target's name, over the file there, in a session of its own, and
  // checks that what has the name then holds the `sent` bytes: for a server that does not rename
  // over a file in the upload's own session.
  RemoteOutcome replaceWith(const QString& hidden, const QString& remotePath, qint64 sent);
  // After an upload the server cut short: an error that says its disk is full, when a small file
  // sent to the same folder is refused for want of room; nothing when it is not.
  RemoteOutcome stoppedStoring(const QString& remotePath, const QString& standardError) const;
  // Removes what uploads of a killed run left on this server.
  void removeLeftoverPieces();
  RemoteResult<Run> runQuote(const QStringList& commands) const;
  // loginFolder set: the run also reads where the login lands from the server's answer to PWD
  // (empty when the server did not say), and an empty path lists that folder. explainRefusal: a
  // folder the server would not enter is looked for in its parent's listing, to tell a folder
  // this login may not open from one that is not there.
  RemoteResult<RemoteListing> fetchListing(const QString& path, QString* loginFolder = nullptr,
                                           bool explainRefusal = true) const;
  // What a listing brought: some lines, none, or a refusal of "LIST -a".
  enum class ListingAnswer { someLines, noLines, optionRefused };
  // One listing, with "LIST -a" or a plain LIST; *answer says what it brought.
  RemoteResult<RemoteListing> fetchListing(const QString& path, QString* loginFolder, bool explainRefusal,
                                           bool withHidden, ListingAnswer* answer) const;
  // The entry of a path as its folder's listing shows it; nullopt when it is not there or when the
  // listing failed (then *failure says why).
  std::optional<RemoteEntry> entryOf(const QString& path, RemoteOutcome* failure) const;
  // Asks the server where the listed links lead (listDirectoryWithNotice); a link it cannot tell
  // stays as listed.
  void followLinks(QList<RemoteEntry>& entries) const;
  RemoteOutcome removeTree(const QString& path, int depth);
  RemoteOutcome copyEntry(const RemoteEntry& source, const QString& destinationPath, int depth);
  // FTPS whose certificate the system does not trust. keepTrustedCertificate: the certificate the
  // user trusted before is still the one presented, and its key is pinned for every run.
  // askAboutCertificate: the user is shown the presented one and may trust it (kept with the
  // connection); a refusal is the connection's error.
  std::optional<TlsCertificateInfo> presentedCertificate(QString* error) const;
  RemoteOutcome keepTrustedCertificate();
  RemoteOutcome askAboutCertificate();
  QString pinnedKey() const;

  const RemoteConnection connection_;
  std::atomic<bool> connected_{false};
  std::atomic<TimeCommand> timeCommand_{TimeCommand::untried};
  // Listings ask for hidden entries too ("LIST -a") until the server shows that it takes "-a" for a
  // name. Proven: a listing with it brought some lines, so the server takes it as an option.
  mutable std::atomic<bool> listsHidden_{true};
  mutable std::atomic<bool> hiddenListingProven_{false};
  ModificationTimeNotice timeNotice_;
  mutable std::mutex mutex_;  // guards password_, trustedFingerprint_, pinnedKey_ and loginFolder_
  std::optional<QString> password_;
  QString trustedFingerprint_;
  QString pinnedKey_;    // base64 SHA-256 of the trusted certificate's public key; empty: curl verifies
  QString loginFolder_;  // where connect() found the login lands; empty: the server did not say
};

// A clear message for a curl exit status, with curl's own words after it.
RemoteFileProviderError curlError(int exitStatus, const QString& standardError, const RemoteConnection& connection,
                                  RemoteFileProviderError::Kind fallback);

}  // namespace korvale
