// Single-file transfers outside the transfer queue, for folder sync: an upload into a folder (or
// onto an existing file) by the queue's own route for its size (one request, or the drive's upload
// session above what one request takes), and one download request to a path, built by
// CloudTransferRequests and sent on CloudHttp. Only a 2xx answer succeeds: an error answer never
// becomes a local file, and a refused upload is never taken for done.
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "files/seams/CloudServices.h"

namespace korvale::CloudFileTransfer {

// The completion runs once, on the network thread or at once on the caller's.
void upload(const QString& localPath, const Url& folderURL, const QString& name, const std::optional<Url>& replacing,
            std::function<void(double)> progress, std::function<void(CloudServices::UploadResult)> completion);
// The same, replacing only the version `replacingVersion` of `replacing` (a OneDrive eTag, a
// Dropbox rev), and no other: an error of CloudServices::kChangedSinceSeen then.
void upload(const QString& localPath, const Url& folderURL, const QString& name, const std::optional<Url>& replacing,
            const QString& replacingVersion, std::function<void(double)> progress,
            std::function<void(CloudServices::UploadResult)> completion);

void download(const Url& itemURL, const QString& localPath, std::function<void(double)> progress,
              std::function<void(std::optional<Error>)> completion);

}  // namespace korvale::CloudFileTransfer
