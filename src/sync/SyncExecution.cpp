#include "sync/SyncExecution.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/Dispatch.h"
#include "platform/NativeFileSystem.h"
#include "platform/TempFolder.h"
#include "sync/SyncError.h"
#include "sync/SyncPaths.h"

namespace korvale {

namespace {

bool isDeletion(SyncAction action) {
  return action == SyncAction::deleteOnLeft || action == SyncAction::deleteOnRight;
}

// At least this many file copies in a row between two local folders run on several threads at once;
// fewer run one after the other, as starting the threads would cost more than they save.
constexpr size_t kCopiesTogether = 16;

bool isCopy(const SyncEntry& entry) {
  return entry.action == SyncAction::copyLeftToRight || entry.action == SyncAction::copyRightToLeft;
}

void addAncestors(QSet<QString>& folders, const QString& path) {
  for (QString parent = SyncPaths::parent(path); !parent.isEmpty(); parent = SyncPaths::parent(parent)) {
    if (folders.contains(parent)) return;  // and so are all above it
    folders.insert(parent);
  }
}

// Gives a transfer file the source's time, so that the next scan finds the two copies in step.
void setModificationTime(const QString& path, qint64 mtimeMs) {
  if (mtimeMs <= kSyncDistantPastMs) return;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  qint64 seconds = mtimeMs / 1000;
  qint64 millis = mtimeMs % 1000;
  if (millis < 0) {
    millis += 1000;
    seconds -= 1;
  }
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = static_cast<long>(millis * 1000000);
  ::utimensat(AT_FDCWD, NativeFileSystem::encode(path).constData(), times, 0);
}

}  // namespace

SyncExecution::SyncExecution(SyncFileSystemPtr left, SyncFileSystemPtr right, std::vector<SyncEntry> entries)
    : left_(std::move(left)),
      right_(std::move(right)),
      entries_(std::move(entries)),
      linksCopied_(left_->localRoot() && right_->localRoot()) {
  const int count = static_cast<int>(entries_.size());
  for (int i = 0; i < count; ++i)
    if (entries_[i].action != SyncAction::skip && !isDeletion(entries_[i].action)) order_.push_back(i);
  for (int i = count - 1; i >= 0; --i)
    if (isDeletion(entries_[i].action)) order_.push_back(i);
  // Whatever stays, or is made, on a side keeps its folders there.
  for (const SyncEntry& entry : entries_) {
    const bool onLeft = entry.has(true) || entry.action == SyncAction::copyRightToLeft;
    const bool onRight = entry.has(false) || entry.action == SyncAction::copyLeftToRight;
    if (onLeft && entry.action != SyncAction::deleteOnLeft) addAncestors(keptLeft_, entry.leftPath());
    if (onRight && entry.action != SyncAction::deleteOnRight) addAncestors(keptRight_, entry.rightPath());
  }
}

void SyncExecution::run(const std::function<bool()>& cancelled, const Observer& observer) {
  // Between two local folders each file's copy is a copy of its own (made under a temporary name
  // beside its target, then renamed), most of whose time is the kernel's work on that one file: a
  // row of them runs on several threads. A folder's creation or a deletion waits for the copies
  // before it and runs alone, so that a folder is there before its contents and deletions still
  // come after every copy.
  const bool bothLocal = left_->localRoot() && right_->localRoot();
  size_t finished = 0;
  for (size_t k = 0; k < order_.size();) {
    size_t end = k;
    size_t files = 0;
    for (; bothLocal && end < order_.size() && isCopy(entries_[size_t(order_[end])]); ++end)
      files += !entries_[size_t(order_[end])].isDirectory;
    if (files < kCopiesTogether) {
      for (end = std::max(end, k + 1); k < end; ++k)
        if (!runEntries(k, k + 1, &finished, cancelled, observer)) return;
      continue;
    }
    // The folders of a stretch of copies are made first, one after the other, parents first; then
    // its files are copied together, across all those folders: taken in the plan's order, every
    // thread copied into the same folder, and they took turns on its lock.
    const auto firstFile =
        size_t(std::stable_partition(order_.begin() + qsizetype(k), order_.begin() + qsizetype(end),
                                     [this](int index) { return entries_[size_t(index)].isDirectory; }) -
               order_.begin());
    for (; k < firstFile; ++k)
      if (!runEntries(k, k + 1, &finished, cancelled, observer)) return;
    if (!runEntries(k, end, &finished, cancelled, observer)) return;
    k = end;
  }
}

bool SyncExecution::runEntries(size_t begin, size_t end, size_t* finished, const std::function<bool()>& cancelled,
                               const Observer& observer) {
  const double total = static_cast<double>(order_.size());
  // The observer hears one entry at a time, in the order the entries end, and the fraction done
  // never goes back.
  std::mutex reporting;
  Observer told;
  told.entryStarted = [&](int index, const QString& name) {
    std::lock_guard lock(reporting);
    if (observer.entryStarted) observer.entryStarted(index, name);
  };
  told.transferProgress = [&](double fraction) {
    std::lock_guard lock(reporting);
    if (observer.transferProgress) observer.transferProgress(fraction);
  };
  // Each thread takes the entries of a stretch of its own from its front, so that the threads work
  // in different folders: two copies into one folder take turns on its lock, to make the partial
  // file and again to rename it. A thread whose stretch is done takes from the back of the one with
  // the most left, far from where that one's thread is.
  const int parts = end - begin < kCopiesTogether ? 1 : partsFor(end - begin, kCopiesTogether / 4);
  struct Stretch {
    size_t front;
    size_t back;
  };
  std::vector<Stretch> stretches;
  for (int part = 0; part < parts; ++part)
    stretches.push_back({begin + (end - begin) * size_t(part) / size_t(parts),
                         begin + (end - begin) * size_t(part + 1) / size_t(parts)});
  std::mutex taking;
  const auto take = [&](int part) -> std::optional<size_t> {
    std::lock_guard lock(taking);
    Stretch& own = stretches[size_t(part)];
    if (own.front < own.back) return own.front++;
    Stretch* most = nullptr;
    for (Stretch& stretch : stretches)
      if (stretch.back > stretch.front && (!most || stretch.back - stretch.front > most->back - most->front))
        most = &stretch;
    if (!most) return std::nullopt;
    return --most->back;
  };
  std::atomic<bool> stopped{false};
  const auto runShare = [&](int part, size_t, size_t) {
    for (;;) {
      if (stopped) return;
      if (cancelled && cancelled()) {
        stopped = true;
        return;
      }
      const std::optional<size_t> k = take(part);
      if (!k) return;
      const int index = order_[*k];
      const SyncEntry& entry = entries_[static_cast<size_t>(index)];
      told.entryStarted(index, SyncPaths::lastComponent(entry.relativePath));
      const std::optional<Error> failure = perform(entry, told);
      const SyncEntryStatus status =
          failure ? SyncEntryStatus::failed(failure->message) : SyncEntryStatus{SyncEntryStatus::Kind::completed, {}};
      std::lock_guard lock(reporting);
      ++*finished;
      if (observer.entryFinished) observer.entryFinished(index, status, static_cast<double>(*finished) / total);
    }
  };
  if (parts == 1)
    runShare(0, begin, end);
  else
    runInParts(end - begin, parts, runShare);
  return !stopped;
}

std::optional<Error> SyncExecution::perform(const SyncEntry& entry, const Observer& observer) {
  if (!entry.problem().isEmpty()) return Error::make(QString::fromLatin1(SyncError::kDomain), 0, entry.problem());
  const auto report = [&observer](double fraction) {
    if (observer.transferProgress) observer.transferProgress(fraction);
  };
  const bool toRight = entry.action == SyncAction::copyLeftToRight;
  switch (entry.action) {
    case SyncAction::copyLeftToRight:
    case SyncAction::copyRightToLeft: {
      const std::optional<QString> sourceID = toRight ? entry.leftNativeID() : entry.rightNativeID();
      if (!sourceID) return std::nullopt;
      if (entry.folderAgainstFile())
        return SyncError::destinationWriteFailed(
            QStringLiteral("“%1” is a folder on one side and a file on the other; neither replaces the other.")
                .arg(SyncPaths::lastComponent(entry.relativePath)));
      if (std::optional<Error> held = linkRefusal(entry)) return held;
      SyncFileSystem& source = toRight ? *left_ : *right_;
      SyncFileSystem& destination = toRight ? *right_ : *left_;
      const QString& destinationPath = toRight ? entry.rightPath() : entry.leftPath();
      if (entry.isDirectory) return destination.createDirectory(destinationPath);
      const std::optional<QDateTime> date = toRight ? entry.leftModDate() : entry.rightModDate();
      return transferFile(source, *sourceID, toRight ? entry.leftIsSymlink() : entry.rightIsSymlink(),
                          date ? date->toMSecsSinceEpoch() : kSyncDistantPastMs, destination, destinationPath,
                          entry.seenOn(!toRight), report);
    }
    case SyncAction::deleteOnRight:
    case SyncAction::deleteOnLeft: {
      const bool onLeft = entry.action == SyncAction::deleteOnLeft;
      if (!entry.has(onLeft)) return std::nullopt;
      std::optional<Error> failure = remove(entry, onLeft);
      if (failure)
        addAncestors(onLeft ? keptLeft_ : keptRight_, onLeft ? entry.leftPath() : entry.rightPath());
      else
        report(1.0);
      return failure;
    }
    case SyncAction::conflict:
    case SyncAction::skip:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<Error> SyncExecution::linkRefusal(const SyncEntry& entry) const {
  if (linksCopied_) return std::nullopt;
  const QString name = SyncPaths::lastComponent(entry.relativePath);
  // A copy onto a link would write into what it leads to (a shortcut's upload replaces its
  // target's content); a copy from one would make its target's content a file of its own here.
  if (entry.leftIsSymlink() || entry.rightIsSymlink())
    return Error::make(QString::fromLatin1(SyncError::kDomain), SyncError::destinationWriteFailedCode,
                       QStringLiteral("“%1” is %2, which a sync never copies onto or from.")
                           .arg(name, syncLinkName(shownLinkKind(entry))));
  if (const std::optional<SyncLinkKind> above = entry.linkAbove())
    return Error::make(
        QString::fromLatin1(SyncError::kDomain), SyncError::destinationWriteFailedCode,
        QStringLiteral("“%1” lies inside %2, which a sync never copies into or from.").arg(name, syncLinkName(*above)));
  return std::nullopt;
}

std::optional<Error> SyncExecution::remove(const SyncEntry& entry, bool onLeft) {
  const QString& path = onLeft ? entry.leftPath() : entry.rightPath();
  if ((onLeft ? keptLeft_ : keptRight_).contains(path))
    return SyncError::destinationWriteFailed(
        QStringLiteral("“%1” was not deleted: it still holds items that this sync keeps.")
            .arg(SyncPaths::lastComponent(path)));
  return (onLeft ? *left_ : *right_).deleteItem(*entry.seenOn(onLeft));
}

std::optional<Error> SyncExecution::transferFile(SyncFileSystem& source, const QString& sourceNativeID,
                                                 bool sourceIsSymlink, qint64 sourceMtimeMs,
                                                 SyncFileSystem& destination, const QString& destinationPath,
                                                 const std::optional<SyncSeenItem>& replacing,
                                                 const SyncFileSystem::Progress& progress) {
  const bool sourceIsLocal = source.localRoot().has_value();
  const std::optional<QString> sourcePath = source.localPath(sourceNativeID);
  if (sourceIsLocal && !sourcePath)
    return SyncError::sourceReadFailed(
        QStringLiteral("“%1” is not inside “%2”.").arg(SyncPaths::printable(sourceNativeID), *source.localRoot()));
  if (sourceIsLocal && destination.localRoot()) {
    std::optional<Error> failure = destination.upload(*sourcePath, destinationPath, replacing, {});
    if (!failure && progress) progress(1.0);
    return failure;
  }
  if (sourceIsSymlink)
    return SyncError::sourceReadFailed(
        QStringLiteral("“%1” is a symbolic link; links are copied only between two local folders.")
            .arg(SyncPaths::lastComponent(destinationPath)));
  if (sourceIsLocal) return destination.upload(*sourcePath, destinationPath, replacing, progress);

  QString error;
  const std::optional<QString> temporary = TempFolder::uniquePath(QStringLiteral("korvale-sync-"), {}, &error);
  if (!temporary) return SyncError::destinationWriteFailed(error);
  std::optional<Error> failure = source.download(sourceNativeID, *temporary, [&progress](double fraction) {
    if (progress) progress(fraction * 0.5);
  });
  if (!failure) {
    setModificationTime(*temporary, sourceMtimeMs);
    failure = destination.upload(*temporary, destinationPath, replacing, [&progress](double fraction) {
      if (progress) progress(0.5 + fraction * 0.5);
    });
  }
  QFile::remove(*temporary);
  return failure;
}

}  // namespace korvale
