#include "sync/SyncScan.h"

#include <algorithm>
#include <cstring>

#include "sync/SyncPaths.h"

namespace korvale {

namespace {

// The index of the first unit at which a and b differ, or the shorter length. Paths of one tree
// share long prefixes ("dir012/sub3/file0"): they are stepped over four units at a time.
qsizetype firstDifference(const char16_t* x, qsizetype xn, const char16_t* y, qsizetype yn) {
  const qsizetype n = std::min(xn, yn);
  qsizetype i = 0;
  for (; i + 4 <= n; i += 4) {
    quint64 wx, wy;
    std::memcpy(&wx, x + i, sizeof wx);
    std::memcpy(&wy, y + i, sizeof wy);
    if (wx != wy) break;
  }
  while (i < n && x[i] == y[i]) ++i;
  return i;
}

int keyCompare(const char16_t* x, qsizetype xn, const char16_t* y, qsizetype yn) {
  const qsizetype i = firstDifference(x, xn, y, yn);
  if (i == xn || i == yn) return xn == yn ? 0 : (xn < yn ? -1 : 1);
  const bool xs = QChar::isSurrogate(x[i]);
  const bool ys = QChar::isSurrogate(y[i]);
  // A surrogate stands for a code point above every character of the first plane.
  if (xs != ys) return xs ? 1 : -1;
  return x[i] < y[i] ? -1 : 1;
}

int keyCompare(QStringView a, QStringView b) {
  return keyCompare(a.utf16(), a.size(), b.utf16(), b.size());
}

// What the sort compares, made once per item: the key's text in place, beside the item.
struct SortRecord {
  const char16_t* key;
  qsizetype keySize;
  const SyncScanItem* item;
};

}  // namespace

QString syncLinkName(SyncLinkKind kind) {
  switch (kind) {
    case SyncLinkKind::symbolic:
      return QStringLiteral("a symbolic link");
    case SyncLinkKind::driveShortcut:
      return QStringLiteral("a Drive shortcut");
    case SyncLinkKind::sharedFolder:
      return QStringLiteral("a shared folder");
    case SyncLinkKind::sharedFile:
      return QStringLiteral("a shared file");
  }
  return {};
}

QString SyncScan::keyOf(const QString& path) {
  return SyncPaths::isAscii(path) ? path : path.normalized(QString::NormalizationForm_C);
}

QString SyncScan::keyFor(const QString& path) const {
  return ignoresCase_ ? keyOf(path).toCaseFolded() : keyOf(path);
}

int SyncScan::compareKeys(QStringView a, QStringView b) {
  return keyCompare(a, b);
}

void SyncScan::add(const QString& path, const SyncFSEntry& entry) {
  if (chunks_.empty() || chunks_.back().size() == chunks_.back().capacity()) {
    chunks_.emplace_back();
    chunks_.back().reserve(chunks_.size() < 2 ? 64 : 4096);
  }
  SyncScanItem& item = chunks_.back().emplace_back(SyncScanItem{path, entry});
  QString key = keyOf(path);
  if (key != path) keys_.insert_or_assign(&item, std::move(key));
}

void SyncScan::adopt(Chunk&& chunk) {
  if (!chunk.empty()) chunks_.push_back(std::move(chunk));
}

void SyncScan::finish() {
  std::vector<SortRecord> records;
  size_t count = 0;
  for (const Chunk& chunk : chunks_) count += chunk.size();
  records.reserve(count);
  // In the order added, so that the stable sort keeps the last of a path added twice last.
  for (const Chunk& chunk : chunks_)
    for (const SyncScanItem& item : chunk) {
      const QString& key = itemKey(&item);
      records.push_back({QStringView(key).utf16(), key.size(), &item});
    }
  std::stable_sort(records.begin(), records.end(), [](const SortRecord& a, const SortRecord& b) {
    const int byKey = keyCompare(a.key, a.keySize, b.key, b.keySize);
    if (byKey != 0) return byKey < 0;
    // Names that differ only in composition: the side's own spellings decide.
    return a.item->path != b.item->path && keyCompare(a.item->path, b.item->path) < 0;
  });
  order_.clear();
  order_.reserve(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    if (i + 1 < records.size() && records[i].item->path == records[i + 1].item->path) continue;
    order_.push_back(records[i].item);
  }
}

void SyncScan::ignoreCase() {
  ignoresCase_ = true;
  for (Chunk& chunk : chunks_)
    for (const SyncScanItem& item : chunk) {
      QString folded = itemKey(&item).toCaseFolded();
      if (folded == item.path)
        keys_.erase(&item);
      else
        keys_.insert_or_assign(&item, std::move(folded));
    }
  finish();
}

const SyncScanItem* SyncScan::findKey(QStringView key) const {
  const auto it = std::lower_bound(order_.begin(), order_.end(), key, [this](const SyncScanItem* item, QStringView k) {
    return keyCompare(itemKey(item), k) < 0;
  });
  return it != order_.end() && itemKey(*it) == key ? *it : nullptr;
}

const SyncFSEntry* SyncScan::find(QStringView path) const {
  const QString key = keyFor(path.toString());
  auto it =
      std::lower_bound(order_.begin(), order_.end(), QStringView(key),
                       [this](const SyncScanItem* item, QStringView k) { return keyCompare(itemKey(item), k) < 0; });
  for (; it != order_.end() && itemKey(*it) == key; ++it)
    if ((*it)->path == path) return &(*it)->entry;
  return nullptr;
}

SyncFSEntry* SyncScan::find(QStringView path) {
  // The items are this scan's own; only the order holds them as const.
  return const_cast<SyncFSEntry*>(std::as_const(*this).find(path));
}

QStringList SyncScan::paths() const {
  QStringList list;
  list.reserve(static_cast<qsizetype>(order_.size()));
  for (const SyncScanItem* item : order_) list.append(item->path);
  return list;
}

}  // namespace korvale
