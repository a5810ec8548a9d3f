#include "remote/servers/dirsync/RemoteSyncEntry.h"

namespace korvale {

QString rawValue(RemoteSyncAction action) {
  switch (action) {
    case RemoteSyncAction::uploadToRemote:
      return QStringLiteral("Upload");
    case RemoteSyncAction::downloadToLocal:
      return QStringLiteral("Download");
    case RemoteSyncAction::skip:
      return QStringLiteral("Skip");
    case RemoteSyncAction::conflict:
      return QStringLiteral("Conflict");
  }
  return {};
}

std::optional<RemoteSyncAction> remoteSyncActionFromRawValue(const QString& text) {
  for (RemoteSyncAction action : {RemoteSyncAction::uploadToRemote, RemoteSyncAction::downloadToLocal,
                                  RemoteSyncAction::skip, RemoteSyncAction::conflict})
    if (rawValue(action) == text) return action;
  return std::nullopt;
}

RemoteSyncAction nextRemoteSyncAction(RemoteSyncAction action) {
  switch (action) {
    case RemoteSyncAction::uploadToRemote:
      return RemoteSyncAction::downloadToLocal;
    case RemoteSyncAction::downloadToLocal:
      return RemoteSyncAction::skip;
    case RemoteSyncAction::skip:
    case RemoteSyncAction::conflict:
      return RemoteSyncAction::uploadToRemote;
  }
  return RemoteSyncAction::uploadToRemote;
}

QString RemoteSyncPhase::displayText() const {
  switch (kind) {
    case Kind::idle:
      return QStringLiteral("Ready");
    case Kind::scanning:
      return QStringLiteral("Scanning\u2026");
    case Kind::preview:
      return QStringLiteral("Preview \u2014 click rows to change action");
    case Kind::syncing:
      return QStringLiteral("Syncing\u2026");
    case Kind::completed:
      return QStringLiteral("Completed");
    case Kind::failed:
      return QStringLiteral("Error: ") + message;
  }
  return {};
}

}  // namespace korvale
