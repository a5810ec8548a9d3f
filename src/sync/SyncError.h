// The failures of folder sync that have texts of their own. They travel as platform Errors of the
// domain "SyncError", whose message is the text the user reads.
#pragma once

#include <QString>
#include <QUuid>

#include "files/seams/CloudTypes.h"
#include "platform/Error.h"

namespace korvale::SyncError {

inline constexpr auto kDomain = "SyncError";
enum Code {
  remoteNotConnectedCode = 1,
  cloudNotAuthenticatedCode,
  sourceReadFailedCode,
  destinationWriteFailedCode,
  overlappingEndpointsCode,
  alreadyRunningCode,
  othersFolderCode,
  changedSinceScanCode,
};

// "Remote connection is not connected. Please connect first (ID: " + the id's first 8 characters + ")."
Error remoteNotConnected(const QUuid& connectionID);
// The drive's name + " is not signed in. Sign in under Settings > Cloud Accounts."
Error cloudNotAuthenticated(CloudProvider provider);
// "Cannot read source: " + the text.
Error sourceReadFailed(const QString& text);
// "Cannot write to destination: " + the text.
Error destinationWriteFailed(const QString& text);
// The two endpoints are one folder, or one lies inside the other.
Error overlappingEndpoints();
// The profile is being synced by another run (the scheduler's or another panel's).
Error alreadyRunning(const QString& profileName);
// The drive's folder of the sync is one that another person shares with the user.
Error othersFolder();
// The item a write was to replace or delete is no longer what the scan saw (changed, moved,
// renamed, or a folder that holds something new): nothing was written or removed.
Error changedSinceScan();

}  // namespace korvale::SyncError
