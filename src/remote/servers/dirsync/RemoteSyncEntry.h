// The records of a local-to-server directory sync: what is known of one path on each side, the
// action proposed for it, how far the run has carried it out, and the phase of the whole session.
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace korvale {

enum class RemoteSyncAction { uploadToRemote, downloadToLocal, skip, conflict };

// "Upload", "Download", "Skip", "Conflict".
QString rawValue(RemoteSyncAction action);
std::optional<RemoteSyncAction> remoteSyncActionFromRawValue(const QString& text);
// The action a click on a row in the preview gives: Upload, Download, Skip, Upload again; a
// conflict becomes Upload. A click never makes a conflict.
RemoteSyncAction nextRemoteSyncAction(RemoteSyncAction action);

struct RemoteSyncPhase {
  enum class Kind { idle, scanning, preview, syncing, completed, failed };
  Kind kind = Kind::idle;
  QString message;  // why it failed

  static RemoteSyncPhase failed(const QString& message) { return {Kind::failed, message}; }
  // The window's status line: "Ready", "Scanning…", "Preview — click rows to change action",
  // "Syncing…", "Completed", "Error: " + the message.
  QString displayText() const;
  friend bool operator==(const RemoteSyncPhase&, const RemoteSyncPhase&) = default;
};

struct RemoteSyncEntryStatus {
  enum class Kind { pending, inProgress, completed, failed };
  Kind kind = Kind::pending;
  QString message;  // why it failed
  friend bool operator==(const RemoteSyncEntryStatus&, const RemoteSyncEntryStatus&) = default;
};

// What one side knows of a path.
struct RemoteSyncFacts {
  QString relativePath;  // as this side spells it ("/" between components)
  qint64 size = 0;
  QDateTime modified;     // invalid when the side gives no date
  qint64 resolution = 0;  // seconds the date may lie below the true time (a listing's minute or day)
  bool isDirectory = false;
};

struct RemoteSyncEntry {
  QString relativePath;  // "/" between components, no leading "/", never empty
  std::optional<QString> localPath;
  std::optional<QString> remotePath;
  std::optional<qint64> localSize;
  std::optional<qint64> remoteSize;
  std::optional<QDateTime> localModDate;
  std::optional<QDateTime> remoteModDate;
  bool isDirectory = false;
  RemoteSyncAction action = RemoteSyncAction::skip;
  RemoteSyncEntryStatus status;
};

}  // namespace korvale
