#include "sync/SyncError.h"

#include "sync/SyncEndpoint.h"

namespace korvale::SyncError {

namespace {
Error make(Code code, const QString& message) {
  return Error::make(QString::fromLatin1(kDomain), code, message);
}
}  // namespace

Error remoteNotConnected(const QUuid& connectionID) {
  return make(remoteNotConnectedCode, QStringLiteral("Remote connection is not connected. Please connect first (ID: ") +
                                          connectionID.toString(QUuid::WithoutBraces).toUpper().left(8) +
                                          QStringLiteral(")."));
}

Error cloudNotAuthenticated(CloudProvider provider) {
  return make(
      cloudNotAuthenticatedCode,
      QStringLiteral("%1 is not signed in. Sign in under Settings > Cloud Accounts.").arg(cloudServiceName(provider)));
}

Error sourceReadFailed(const QString& text) {
  return make(sourceReadFailedCode, QStringLiteral("Cannot read source: ") + text);
}

Error destinationWriteFailed(const QString& text) {
  return make(destinationWriteFailedCode, QStringLiteral("Cannot write to destination: ") + text);
}

Error overlappingEndpoints() {
  return make(
      overlappingEndpointsCode,
      QStringLiteral("The two folders are the same, or one lies inside the other. Choose two separate folders."));
}

Error othersFolder() {
  return make(othersFolderCode,
              QStringLiteral("The drive's folder of this sync is one that another person shares with you: a sync never "
                             "writes into another person's files. Choose a folder of your own."));
}

Error changedSinceScan() {
  return make(changedSinceScanCode, QStringLiteral("changed since the scan: scan again"));
}

Error alreadyRunning(const QString& profileName) {
  return make(alreadyRunningCode,
              QStringLiteral("“%1” is being synced already. Scan again when that run has ended.").arg(profileName));
}

}  // namespace korvale::SyncError
