// One file transfer between this computer and a server, run in the background as a job that a
// progress sheet can show and cancel. The provider does the work (its own temporary file and
// rename for downloads); the job turns its progress and outcome into the shared job reports.
#pragma once

#include <QString>

#include "files/operations/Job.h"
#include "files/seams/RemoteFileProvider.h"

namespace korvale {

enum class RemoteTransferDirection { download, upload };

// The error domain of a failed transfer; the code is the provider error's kind.
inline const QString kRemoteTransferErrorDomain = QStringLiteral("RemoteTransfer");

// Main thread. Downloads `from` (a server path) to `to` (a local path), or uploads the local file
// `from` to the server path `to`, as a job titled "Downloading" or "Uploading". When it finishes,
// `processed` holds the destination, or `errors` the reason; a cancelled transfer keeps nothing.
JobPtr startRemoteTransferJob(const RemoteFileProviderPtr& provider, RemoteTransferDirection direction,
                              const QString& from, const QString& to);

}  // namespace korvale
