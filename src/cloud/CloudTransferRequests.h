// Ready HTTP requests for one file transfer of the transfer queue or the folder sync: a single-request
// upload (Google Drive multipart, OneDrive simple upload, Dropbox upload) and a download. Sending,
// progress and retries belong to the callers; an expired token shows up as their 401.
#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <variant>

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
  // The version of the replaced file that the upload may replace (a OneDrive eTag, sent as
  // If-Match; a Dropbox rev, for the "update" write mode): the service refuses it when the file is
  // no longer that version. Empty: whatever version is there.
  QString replacingVersion;
};

namespace CloudTransferRequests {

// The request and the file to send as its body: a multipart file written to the private temporary
// folder ("korvale_upload_<UUID>.tmp", 0600; the caller removes it) for Google Drive, the local file
// itself otherwise. No request for an unknown service, the test service, an account without a
// token, a name that cannot be a file name (see isUploadName), or a Dropbox folder known only by its
// "id:" (its path must be looked up first: prepareUpload does that); the test service still names
// the local file.
std::pair<std::optional<CloudRequest>, std::optional<QString>> buildUploadRequest(
    const CloudTransferTarget& target, const CloudUploadOptions& options = {});
std::optional<CloudRequest> buildDownloadRequest(const CloudTransferTarget& target);

// The upload request of any target, a Dropbox folder known by its "id:" included: its path is
// looked up (DropboxProvider::resolvePath) and the file goes there, never elsewhere. The completion
// runs on any thread, once, with the request or with why there is none.
struct CloudUploadRequest {
  CloudRequest request;
  QString bodyPath;  // the file whose bytes are the body (see buildUploadRequest)
};
using CloudUploadPreparation = std::variant<CloudUploadRequest, Error>;
void prepareUpload(const CloudTransferTarget& target, std::function<void(CloudUploadPreparation)> completion,
                   const CloudUploadOptions& options = {});

// The Dropbox path of a folder given as the transfer queue and the panes name it: "" for the top
// ("root" or empty), the path itself when it begins with "/", else (an "id:") looked up with the
// service. nullopt when the lookup finds nothing. Any thread.
void resolveDropboxFolder(const QString& remoteID, const QString& accessToken,
                          std::function<void(std::optional<QString>)> completion);
// The path of a new file in a Dropbox folder path ("" for the top).
QString dropboxChildPath(const QString& folderPath, const QString& fileName);
// The Dropbox write mode of an upload: "add" for a new file, "overwrite" for a Replace, "update"
// with the rev for a Replace of that version only.
QJsonValue dropboxWriteMode(const CloudUploadOptions& options);

// An id or a name as one path segment: nothing in it can start a query, a fragment, another
// segment, or OneDrive's ":" path addressing.
QString pathSegment(const QString& text);

// A name a file may be stored under at the service: not empty, not "." or "..", no "/" or NUL, at
// most 255 characters.
bool isUploadName(const QString& name);

// Why the service would refuse this upload before a byte of it is sent, in words for the user: a
// name it cannot store (see isUploadName, OneDriveProvider::nameRefusal), or Google Drive's folder
// of shared drives, which holds no files. nullopt for an upload it takes. Also why an upload must
// not replace the file `options` names, though the service would take it: a link (a Drive shortcut
// or a OneDrive item shared with the user, named by its item text "<target>~<link>"), whose upload
// would replace what it leads to, another person's file; or a drive document this run has seen
// (CloudDocuments), whose content is no file and would be replaced by the upload's bytes. Only what
// is known without asking: checkReplaced asks the drive about the rest.
std::optional<QString> uploadRefusal(const CloudTransferTarget& target, const CloudUploadOptions& options = {});
// uploadRefusal, and for a Replace of a file whose type this run does not know (a queued Replace
// restored at the next start, before any listing of its folder) what the drive says it is: a drive
// document, a link or a folder is refused before a byte is sent. The completion runs once, on any
// thread, with the refusal or nullopt (also when there is no token: the upload then fails itself).
void checkReplaced(const CloudTransferTarget& target, const CloudUploadOptions& options,
                   std::function<void(std::optional<QString>)> completion);

}  // namespace CloudTransferRequests

}  // namespace korvale
