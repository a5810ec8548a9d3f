// The download cache of cloud files: "KorvaleCloudTemp" in Korvale's private temporary folder. Each
// item has a folder of its own, named after a digest of its provider, account and id, holding the
// copy under the item's (made safe) name, so two items of the same name never share a copy. A copy
// carries the item's modified date; it is used only while date and size still match the item. The
// folder is kept at or below 500 MiB, oldest placements first.
#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <optional>
#include <variant>

#include "files/model/FileItem.h"
#include "platform/Dispatch.h"
#include "platform/Error.h"
#include "platform/Url.h"

namespace korvale {

class CloudTempFileManager {
 public:
  static constexpr auto kErrorDomain = "CloudDownload";
  static constexpr qint64 kCacheLimitBytes = 524288000;  // 500 MiB

  static CloudTempFileManager& shared();

  // The cache folder, created 0700 when missing; nullopt (with *error) when it is not a folder of
  // this user (a link, another owner) or cannot be made.
  std::optional<QString> cacheFolder(QString* error = nullptr) const;
  // The file name a copy gets: the last component of the item's name with "/", "\" and NUL made
  // "_", shortened to what the file system takes; "downloaded_file" for an empty name, "." or "..".
  static QString cacheFileName(const FileItem& item);
  // Where the item's copy lives (nothing is created), or nullopt for no cloud item.
  std::optional<QString> cachePath(const FileItem& item) const;

  // The item's copy when it exists and still matches the item's size and date. Any thread; no
  // network, no keychain.
  std::optional<Url> cachedFileURL(const FileItem& item) const;

  using Result = std::variant<Url, Error>;
  using Completion = std::function<void(Result)>;
  // Downloads the item into the cache, or answers its up-to-date copy at once. A 401 refreshes the
  // account's token once and tries again. Progress and completion may run on any thread.
  void downloadCloudItem(const FileItemPtr& item, bool isRetry, std::function<void(double)> progress,
                         Completion completion);
  void prefetch(const FileItemPtr& item);
  // Places a finished local file as the item's copy (the transfer queue's downloads and uploads).
  // `then` runs on the cache queue once the copy is placed or has failed (the queue then lets go of
  // its own file).
  void injectCachedFile(const QString& localPath, const FileItemPtr& item, std::function<void()> then = {});
  // Brings the folder down to the limit, deleting the oldest placements first; `spare` (a copy just
  // placed) is never deleted. Runs on the cache queue.
  void trimCache(const QString& spare = {});
  // Tests use a smaller limit than 500 MiB.
  void setLimitForTesting(qint64 bytes) { limit_ = bytes; }
  // Waits until the placements, injections and trims queued so far have run (tests).
  void waitForCacheQueue();

  // Tests shorten the test service's one-second pause.
  void setMockDelayForTesting(int milliseconds) { mockDelayMs_ = milliseconds; }

 private:
  CloudTempFileManager() = default;
  std::optional<QString> itemFolder(const FileItem& item, bool create, QString* error) const;
  void place(const QString& downloaded, const QString& destination, const FileItemPtr& item, Completion completion);
  void createMockFile(const FileItemPtr& item, Completion completion);

  SerialQueue cacheQueue_{QStringLiteral("com.korvale.cloudtempfile.cache")};
  int mockDelayMs_ = 1000;
  std::atomic<qint64> limit_{kCacheLimitBytes};
};

}  // namespace korvale
