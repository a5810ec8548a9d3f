// Where a download is written while it runs, and how it takes its final name: a hidden file beside
// the destination, renamed over it only once the transfer has succeeded. A truncated file never
// carries the name the user asked for, and an older file of that name keeps its contents until then.
#pragma once

#include <QString>

#include "files/seams/RemoteFileProvider.h"
#include "platform/PartialsLedger.h"

namespace korvale {

class PartialDownload {
 public:
  explicit PartialDownload(const QString& localPath);
  ~PartialDownload();
  PartialDownload(const PartialDownload&) = delete;
  PartialDownload& operator=(const PartialDownload&) = delete;

  // The temporary file's path, in the destination's folder and never longer than a file name may be.
  const QString& path() const { return partial_; }
  // The hidden name of a piece in progress beside a file of that name (a download's, or an upload's
  // on the server): a leading dot, the name and a suffix of our own, never longer than a file name
  // may be. The start-up clean-up knows it by that suffix (PartialsLedger::isOurPartialName).
  static QString partialName(const QString& fileName);
  // A download into a folder that is not there fails at once with a message that says so (the tools
  // would only say that they could not write).
  static RemoteOutcome checkFolder(const QString& localPath);
  // Renames the temporary file over the destination (making an empty one when the tool wrote
  // nothing for an empty file). On failure the temporary file is gone and the destination untouched.
  RemoteOutcome finish();

 private:
  QString target_;
  QString partial_;
  // The folder is recorded while the download runs: the next start removes what a crash left.
  PartialsLedger::Registration registration_;
  bool finished_ = false;
};

}  // namespace korvale
