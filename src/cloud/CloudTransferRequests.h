// Ready HTTP requests for one file transfer of the transfer queue or the folder sync: a single-request
// upload (Google Drive multipart, OneDrive simple upload, Dropbox upload) and a download. Sending,
// progress and retries belong to the callers; an expired token shows up as their 401.
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>
#include <utility>

#include "cloud/CloudHttp.h"

namespace korvale {

// What a transfer names: the service (a provider raw value), the account whose token signs the
// request, the item's id (download) or the destination folder's id (upload, "root" for the top), and
// for an upload the new file's name and the local file.
struct CloudTransferTarget {
  QString providerRawValue;
  QString accountID;
  QString remoteID;
  QString fileName;
  QString localPath;
};

// How an upload treats what is there (folder sync; the queue's uploads take the defaults).
struct CloudUploadOptions {
  // The id of the file in the same folder whose content the upload replaces (empty: a new file;
  // Dropbox then overwrites the file of that name instead of adding "name (1)").
  QString replacingID;
  // The local file's modification time, sent where the service lets the uploader set it (Google
  // Drive's modifiedTime).
  std::optional<QDateTime> modifiedTime;
};

namespace CloudTransferRequests {

// The request and the file to send as its body: a multipart file written to the private temporary
// folder ("korvale_upload_<UUID>.tmp", 0600; the caller removes it) for Google Drive, the local file
// itself otherwise. No request for an unknown service, the test service, or an account without a
// token; the test service still names the local file.
std::pair<std::optional<CloudRequest>, std::optional<QString>> buildUploadRequest(
    const CloudTransferTarget& target, const CloudUploadOptions& options = {});
std::optional<CloudRequest> buildDownloadRequest(const CloudTransferTarget& target);

}  // namespace CloudTransferRequests

}  // namespace korvale
