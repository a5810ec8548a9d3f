#include "sync/SyncContentComparison.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <thread>

#include "platform/Digest.h"
#include "platform/NativeFileSystem.h"
#include "platform/TempFolder.h"

namespace korvale::SyncContentComparison {

namespace {

// Files read at once when both sides are local: the digests keep a core each busy, and a disk
// answers several reads at a time better than one.
constexpr unsigned kContentReaders = 4;

std::optional<QByteArray> digestOfLocalFile(const QString& path) {
  // Never through a link: a link is compared as a link, by the plan.
  const int fd = ::open(NativeFileSystem::encode(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  Digest digest(Digest::Algorithm::sha256);
  static constexpr size_t kBlock = 256 * 1024;
  std::unique_ptr<char[]> buffer(new char[kBlock]);
  for (;;) {
    const ssize_t got = ::read(fd, buffer.get(), kBlock);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    digest.update(buffer.get(), static_cast<size_t>(got));
  }
  ::close(fd);
  return digest.finish();
}

std::optional<QByteArray> digestOf(SyncFileSystem& side, const QString& nativeID) {
  if (const std::optional<QString> path = side.localPath(nativeID)) return digestOfLocalFile(*path);
  const std::optional<QString> temporary = TempFolder::uniquePath(QStringLiteral("korvale-sync-"), {}, nullptr);
  if (!temporary) return std::nullopt;
  std::optional<QByteArray> digest;
  if (!side.download(nativeID, *temporary, {})) digest = digestOfLocalFile(*temporary);
  QFile::remove(*temporary);
  return digest;
}

bool comparable(const SyncEntry& entry) {
  return !entry.isDirectory && !entry.folderAgainstFile() && entry.problem().isEmpty() && !entry.leftIsSymlink() &&
         !entry.rightIsSymlink() && entry.has(true) && entry.has(false) && entry.leftSize() == entry.rightSize();
}

void decide(SyncEntry& entry, SyncMode mode, const QByteArray& left, const QByteArray& right) {
  if (left == right) {
    entry.action = SyncAction::skip;
    return;
  }
  if (entry.action != SyncAction::skip) return;  // the dates already call for a copy, or a conflict
  if (mode == SyncMode::mirrorLeftToRight)
    entry.action = SyncAction::copyLeftToRight;
  else if (mode == SyncMode::mirrorRightToLeft)
    entry.action = SyncAction::copyRightToLeft;
  else
    entry.action = SyncAction::conflict;
}

}  // namespace

void apply(std::vector<SyncEntry>& entries, SyncMode mode, SyncFileSystem& left, SyncFileSystem& right,
           const std::function<bool()>& cancelled, const std::function<void(const QString&)>& progress) {
  if (!Digest::available()) return;
  std::vector<size_t> pairs;
  for (size_t i = 0; i < entries.size(); ++i)
    if (comparable(entries[i])) pairs.push_back(i);
  if (pairs.empty()) return;
  std::atomic<size_t> next{0};
  std::atomic<bool> stopped{false};
  // Only the calling thread reports: the caller's progress handler is not shared between threads.
  const auto work = [&](bool reports) {
    for (size_t k = next++; k < pairs.size() && !stopped; k = next++) {
      if (cancelled && cancelled()) {
        stopped = true;
        return;
      }
      SyncEntry& entry = entries[pairs[k]];
      if (reports && progress) progress(entry.relativePath);
      const std::optional<QByteArray> l = digestOf(left, *entry.leftNativeID());
      const std::optional<QByteArray> r = l ? digestOf(right, *entry.rightNativeID()) : std::nullopt;
      if (l && r) decide(entry, mode, *l, *r);
    }
  };
  // A server or a drive is asked one file at a time, as its own operations are.
  const bool local = left.localRoot() && right.localRoot();
  const unsigned readers = local ? std::min<unsigned>(kContentReaders, static_cast<unsigned>(pairs.size())) : 1;
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < readers; ++t) helpers.emplace_back(work, false);
  work(true);
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace korvale::SyncContentComparison
