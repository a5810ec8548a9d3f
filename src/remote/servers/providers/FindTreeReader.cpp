#include "remote/servers/providers/FindTreeReader.h"

#include <cstring>

#include "platform/NativeFileSystem.h"

namespace korvale {

namespace {

// Digits from `at` as a number; `at` ends after them.
qint64 readDigits(QByteArrayView text, qsizetype& at) {
  qint64 value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') value = value * 10 + (text[at++] - '0');
  return value;
}

}  // namespace

FindTreeReader::FindTreeReader(const QString& root) {
  paths_ << (root.size() > 1 && root.endsWith(u'/') ? root.chopped(1) : root);
  listings_.append(RemoteListing());
}

void FindTreeReader::feed(QByteArrayView piece) {
  pending_.append(piece);
  const char* const begin = pending_.constData();
  const char* const end = begin + pending_.size();
  const char* at = begin;
  for (;;) {
    // A record is three fields, each ended by a NUL.
    const char* fields[3];
    const char* from = at;
    int found = 0;
    for (; found < 3; ++found) {
      const auto* nul = static_cast<const char*>(std::memchr(from, 0, size_t(end - from)));
      if (!nul) break;
      fields[found] = nul;
      from = nul + 1;
    }
    if (found < 3) break;
    readRecord(QByteArrayView(at, fields[0]), QByteArrayView(fields[0] + 1, fields[1]),
               QByteArrayView(fields[1] + 1, fields[2]));
    at = fields[2] + 1;
  }
  pending_.remove(0, at - begin);
}

qsizetype FindTreeReader::folderOf(QByteArrayView parent) {
  if (parent.isEmpty()) return 0;
  if (parent == QByteArrayView(lastParent_)) return lastFolder_;
  const qsizetype folder = folders_.value(parent.toByteArray(), -1);
  lastParent_ = parent.toByteArray();
  lastFolder_ = folder;
  return folder;
}

void FindTreeReader::readRecord(QByteArrayView facts, QByteArrayView relative, QByteArrayView target) {
  // "TYPE SIZE SECONDS.FRACTION MODE"
  if (facts.size() < 7 || facts[1] != ' ' || relative.isEmpty()) return;
  qsizetype at = 2;
  const qint64 size = readDigits(facts, at);
  if (at >= facts.size() || facts[at++] != ' ') return;
  const bool before1970 = at < facts.size() && facts[at] == '-';
  if (before1970) ++at;
  qint64 ms = readDigits(facts, at) * 1000;
  if (at < facts.size() && facts[at] == '.') {
    ++at;
    for (int digit = 0, scale = 100; digit < 3; ++digit, scale /= 10)
      if (at < facts.size() && facts[at] >= '0' && facts[at] <= '9') ms += (facts[at++] - '0') * scale;
    while (at < facts.size() && facts[at] >= '0' && facts[at] <= '9') ++at;
  }
  if (at >= facts.size() || facts[at++] != ' ') return;
  const QByteArrayView mode = facts.sliced(at);

  const qsizetype slash = relative.lastIndexOf('/');
  const qsizetype folder = folderOf(slash < 0 ? QByteArrayView() : relative.first(slash));
  // Inside a folder that was left out itself: that folder was counted.
  if (folder < 0) return;
  const QByteArrayView nameBytes = relative.sliced(slash + 1);
  RemoteListing& listing = listings_[folder];
  RemoteEntry entry;
  entry.name = NativeFileSystem::decode(nameBytes);
  // A name that is not UTF-8 or could not name a file is left out, as a listing leaves it out, and
  // counted.
  if (!nameBytes.isValidUtf8() || !safeLocalName(entry.name)) {
    ++listing.leftOut;
    return;
  }
  const QString& parentPath = paths_[folder];
  entry.remotePath.reserve(parentPath.size() + 1 + entry.name.size());
  entry.remotePath.append(parentPath);
  if (!parentPath.endsWith(u'/')) entry.remotePath.append(u'/');
  entry.remotePath.append(entry.name);
  entry.isDirectory = facts[0] == 'd';
  entry.isSymlink = facts[0] == 'l';
  if (entry.isSymlink) entry.symlinkTarget = NativeFileSystem::decode(target);
  entry.size = size;
  entry.dateModified = QDateTime::fromMSecsSinceEpoch(before1970 ? -ms : ms, Qt::UTC);
  if (mode != QByteArrayView(lastModeBytes_)) {
    lastModeBytes_ = mode.toByteArray();
    lastMode_ = QString::fromLatin1(mode);
  }
  entry.permissions = lastMode_;
  if (entry.isDirectory) {
    // find names a folder before what it holds.
    folders_.insert(relative.toByteArray(), paths_.size());
    paths_ << entry.remotePath;
    listings_.append(RemoteListing());
  }
  // listings_ may have moved: the folder's listing is looked up again.
  listings_[folder].entries.append(std::move(entry));
}

QHash<QString, RemoteListing> FindTreeReader::finish() {
  QHash<QString, RemoteListing> tree;
  tree.reserve(paths_.size());
  for (qsizetype i = 0; i < paths_.size(); ++i) tree.insert(paths_[i], std::move(listings_[i]));
  paths_.clear();
  listings_.clear();
  return tree;
}

}  // namespace korvale
