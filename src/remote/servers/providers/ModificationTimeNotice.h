// Whether a server keeps the modification times that uploads hand it. A sync compares files by
// their times: an upload that carries the time of its upload instead looks changed at the next
// comparison, so a server that refuses to set times is named, not passed over.
#pragma once

#include <QString>
#include <mutex>
#include <optional>

namespace korvale {

class ModificationTimeNotice {
 public:
  explicit ModificationTimeNotice(const QString& host) : host_(host) {}

  // After an upload's attempt to set the time: nullopt when the server took it, else its words.
  void record(const std::optional<QString>& refusal);
  // Empty while the last attempt succeeded (or none was made); else the text for the user.
  QString text() const;

  // The local file's modification time, in UTC, in the given QDateTime format; nullopt when the
  // file cannot be read.
  static std::optional<QString> stampOf(const QString& localPath, const QString& format);

 private:
  const QString host_;
  mutable std::mutex mutex_;
  QString text_;
};

}  // namespace korvale
