// The names a cloud folder holds, read once for a copy run that uploads into it, so that a name
// the folder holds is asked about as on the disk instead of the drive keeping both. The names that
// the transfer queue is still uploading into it count too: a second paste of a file whose first
// upload has not ended is asked about, not sent again beside it. Dropbox and OneDrive take two
// names that differ only in letter case for one name ("Report.txt" is the "report.txt" a folder
// holds); Google Drive keeps such names apart, and asks only for the same name exactly.
#pragma once

#include <QString>
#include <variant>

#include "files/model/FileItem.h"
#include "platform/Error.h"
#include "platform/Url.h"

namespace korvale {

class CloudFolderNames {
 public:
  // Lists the cloud folder through its drive's client and waits for the answer, and asks the
  // transfer queue what it is uploading into the folder: a worker thread's call, never the main
  // thread's (the client may answer there). No names without a client.
  static std::variant<CloudFolderNames, Error> read(const Url& folder);

  // The item of the folder that an upload under `name` would meet, or nullptr: a listed item, else
  // one the queue is uploading (see isQueued).
  FileItemPtr holder(const QString& name) const;
  // Whether a holder is an upload the queue has not finished: no item of the drive yet, so there is
  // nothing to replace.
  bool isQueued(const FileItemPtr& holder) const;
  // Keep Both: "name 2.ext", "name 3.ext"... the first name the folder does not hold.
  QString freeName(const QString& name) const;
  // A name this run has just queued an upload of.
  void addQueued(const Url& folder, const QString& name, qint64 size);

 private:
  FileItemList items_;
  FileItemList queued_;
  bool ignoresCase_ = false;
};

}  // namespace korvale
