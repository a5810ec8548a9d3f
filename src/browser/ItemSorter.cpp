#include "browser/ItemSorter.h"

#include <QCollatorSortKey>
#include <QHash>
#include <QLocale>
#include <algorithm>
#include <atomic>
#include <string>
#include <string_view>

#include "files/model/AsciiNameKeys.h"
#include "files/model/FolderListing.h"
#include "files/model/TrashedItem.h"
#include "platform/Dispatch.h"
#include "platform/NativeFileSystem.h"

namespace korvale {

namespace {

enum class Key { name, dateModified, kind, size, location };

Key keyOf(const std::optional<SortDescriptor>& descriptor) {
  if (!descriptor) return Key::name;
  if (descriptor->key == ItemSorter::dateModifiedKey) return Key::dateModified;
  if (descriptor->key == ItemSorter::kindKey) return Key::kind;
  if (descriptor->key == ItemSorter::sizeKey) return Key::size;
  if (descriptor->key == ItemSorter::locationKey) return Key::location;
  return Key::name;
}

// An unknown key sorts by name in ascending order, whatever direction it came with.
bool ascendingOf(const std::optional<SortDescriptor>& descriptor) {
  if (!descriptor) return true;
  const Key key = keyOf(descriptor);
  if (key == Key::name && descriptor->key != ItemSorter::nameKey) return true;
  return descriptor->ascending;
}

// The folder shown in the Location column: a trashed item's is the one it came from.
QString locationOf(const FileItem& item) {
  if (const TrashedItem* trashed = TrashedItem::of(item); trashed && !trashed->originalUrl.isEmpty())
    return trashed->originalUrl.deletingLastPathComponent().path();
  return item.url.deletingLastPathComponent().path();
}

// The date of the Date column: a trashed item's is when it was trashed.
const std::optional<QDateTime>& shownDateOf(const FileItem& item) {
  if (const TrashedItem* trashed = TrashedItem::of(item)) return trashed->deletionDate;
  return item.dateModified;
}

template <typename T>
int compareValues(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// The order itself, with the text comparisons handed in: plain collation for single comparisons,
// precomputed keys for a whole listing. Ties under dates, sizes, kinds and locations fall back to
// names A to Z, so that a listing never shows in the disk's own order.
// `Fields`: a FileItem, or what a whole listing's sort read out of one (RecordFields).
template <typename Fields, typename CompareNames, typename CompareTexts>
bool before(const Fields& a, const Fields& b, Key key, bool ascending, CompareNames compareNames,
            CompareTexts compareTexts) {
  if (a.isDirectory != b.isDirectory) return a.isDirectory;
  const auto directed = [ascending](int c) { return ascending ? c < 0 : c > 0; };
  switch (key) {
    case Key::name:
      return directed(compareNames());
    case Key::dateModified: {
      const std::optional<QDateTime>& dateA = shownDateOf(a);
      const std::optional<QDateTime>& dateB = shownDateOf(b);
      if (dateA && dateB) {
        if (const int c = compareValues(*dateA, *dateB); c != 0) return directed(c);
      } else if (dateA.has_value() != dateB.has_value()) {
        return dateA.has_value();  // undated entries last, in both directions
      }
      break;
    }
    case Key::size:
      if (a.size && b.size) {
        if (const int c = compareValues(*a.size, *b.size); c != 0) return directed(c);
      } else if (a.size.has_value() != b.size.has_value()) {
        return a.size.has_value();
      }
      break;
    case Key::kind:
    case Key::location:
      if (const int c = compareTexts(); c != 0) return directed(c);
      break;
  }
  return compareNames() < 0;
}

// What the order reads of a record, read out of it beforehand for a whole listing.
struct RecordFields {
  bool isDirectory;
  const std::optional<QDateTime>& dateModified;
  const std::optional<qint64>& size;
};

// Read out already as the Date column shows it (shownDateOf of the record).
const std::optional<QDateTime>& shownDateOf(const RecordFields& fields) {
  return fields.dateModified;
}

// One row of a whole listing's sort, with what a sort by name compares: the sort moves these, so
// that a comparison reads its two entries side by side and only the keys' bytes elsewhere. Through
// an index per row, each comparison of a million rows' sort also waited for the row's key view and
// its folder flag, each in an array of its own.
struct SortEntry {
  std::string_view asciiName;  // the name's ASCII key, when every name has one
  uint32_t row;
  bool isDirectory;
};

}  // namespace

QCollator ItemSorter::makeCollator() {
  // The C locale collates by code point and ignores numeric mode; names then sort as in English.
  QLocale locale;
  if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
  QCollator collator(locale);
  collator.setNumericMode(true);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  return collator;
}

ItemSorter::ItemSorter(std::optional<SortDescriptor> descriptor)
    : collator_(makeCollator()), descriptor_(std::move(descriptor)) {}

bool ItemSorter::lessThan(const FileItem& a, const FileItem& b) const {
  const Key key = keyOf(descriptor_);
  return before(
      a, b, key, ascendingOf(descriptor_), [&] { return collator_.compare(a.name, b.name); },
      [&] {
        return key == Key::kind ? collator_.compare(a.kind, b.kind) : collator_.compare(locationOf(a), locationOf(b));
      });
}

FileItemList ItemSorter::sorted(FileItemList items) const {
  if (items.size() < 2) return items;
  const std::vector<uint32_t> rows = order(items);
  FileItemList result;
  result.reserve(items.size());
  for (uint32_t row : rows) result.push_back(std::move(items[row]));
  return result;
}

std::vector<uint32_t> ItemSorter::order(const FileItemList& items) const {
  if (items.size() < 2) return std::vector<uint32_t>(items.size(), 0);
  const Key key = keyOf(descriptor_);
  const bool ascending = ascendingOf(descriptor_);
  // A big listing is sorted on several cores: its collation keys made part by part, each part
  // sorted on its own, then the parts merged. One collator per part: ICU's are not for sharing.
  const int parts = partsFor(items.size(), 8192);

  // The keys of each part in one buffer, each name's key a view into it: a key of its own per name
  // cost three times the bytes, and an allocation per name, for a million names a tenth of a
  // gigabyte held through the sort.
  std::vector<std::string> asciiBuffers;
  std::vector<SortEntry> entries(items.size());
  std::vector<std::optional<QCollatorSortKey>> names;
  bool asciiNames = false;
  if (items.size() >= 64 && AsciiNameKeys::appliesTo(collator_)) {
    const AsciiNameKeys keys(collator_);
    asciiBuffers.resize(size_t(parts));
    std::atomic<bool> allAscii = true;
    runInParts(items.size(), parts, [&](int part, size_t begin, size_t end) {
      std::string& buffer = asciiBuffers[size_t(part)];
      buffer.reserve((end - begin) * 24);
      std::vector<uint32_t> ends(end - begin);
      for (size_t i = begin; i < end; ++i) {
        if (!allAscii.load(std::memory_order_relaxed) || !keys.append(items[i]->name, &buffer)) {
          allAscii = false;
          return;
        }
        ends[i - begin] = uint32_t(buffer.size());
      }
      // The buffer is whole: the views into it stay valid.
      uint32_t start = 0;
      for (size_t i = begin; i < end; ++i) {
        entries[i].asciiName = std::string_view(buffer.data() + start, ends[i - begin] - start);
        start = ends[i - begin];
      }
    });
    asciiNames = allAscii;
    if (!allAscii) asciiBuffers.clear();
  }
  if (!asciiNames) {
    names.resize(items.size());
    runInParts(items.size(), parts, [&](int part, size_t begin, size_t end) {
      const QCollator collator = part == 0 ? collator_ : makeCollator();
      for (size_t i = begin; i < end; ++i) names[i].emplace(collator.sortKey(items[i]->name));
    });
  }
  const auto compareNames = [&](const SortEntry& a, const SortEntry& b) {
    return asciiNames ? a.asciiName.compare(b.asciiName) : names[a.row]->compare(*names[b.row]);
  };

  // Kinds and locations repeat: collate each distinct text once and compare ranks.
  std::vector<int> textRanks;
  if (key == Key::kind || key == Key::location) {
    QHash<QString, int> rankOf;
    std::vector<QString> texts;
    texts.reserve(items.size());
    for (const FileItemPtr& item : items) {
      texts.push_back(key == Key::kind ? item->kind : locationOf(*item));
      rankOf.insert(texts.back(), 0);
    }
    QStringList distinct = rankOf.keys();
    std::sort(distinct.begin(), distinct.end(),
              [&](const QString& a, const QString& b) { return collator_.compare(a, b) < 0; });
    int rank = 0;
    for (qsizetype i = 0; i < distinct.size(); ++i) {
      if (i > 0 && collator_.compare(distinct[i - 1], distinct[i]) != 0) ++rank;
      rankOf[distinct[i]] = rank;
    }
    textRanks.reserve(items.size());
    for (const QString& text : texts) textRanks.push_back(rankOf.value(text));
  }

  // What the order compares, read out of the records once: a comparison that reads two records
  // waits for memory twice, a big listing's records being spread all over the heap, and a sort of a
  // million makes twenty million comparisons.
  std::vector<std::optional<QDateTime>> dates;
  std::vector<std::optional<qint64>> sizes;
  if (key == Key::dateModified) dates.resize(items.size());
  if (key == Key::size) sizes.resize(items.size());
  runInParts(items.size(), parts, [&](int, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const FileItem& item = *items[i];
      entries[i].row = uint32_t(i);
      entries[i].isDirectory = item.isDirectory;
      if (key == Key::dateModified) dates[i] = shownDateOf(item);
      if (key == Key::size) sizes[i] = item.size;
    }
  });
  const std::optional<QDateTime> noDate;
  const std::optional<qint64> noSize;
  const auto less = [&](const SortEntry& x, const SortEntry& y) {
    const size_t i = x.row, j = y.row;
    const RecordFields a{x.isDirectory, dates.empty() ? noDate : dates[i], sizes.empty() ? noSize : sizes[i]};
    const RecordFields b{y.isDirectory, dates.empty() ? noDate : dates[j], sizes.empty() ? noSize : sizes[j]};
    return before(
        a, b, key, ascending, [&] { return compareNames(x, y); },
        [&] { return compareValues(textRanks[i], textRanks[j]); });
  };
  std::vector<size_t> bounds;
  for (int part = 0; part <= parts; ++part) bounds.push_back(items.size() * size_t(part) / size_t(parts));
  runInParts(items.size(), parts, [&](int part, size_t, size_t) {
    std::stable_sort(entries.begin() + std::ptrdiff_t(bounds[size_t(part)]),
                     entries.begin() + std::ptrdiff_t(bounds[size_t(part) + 1]), less);
  });
  // Neighbouring parts merged pairwise, the left one first on ties, so the whole stays stable.
  for (size_t width = 1; width < size_t(parts); width *= 2) {
    const size_t merges = (size_t(parts) + 2 * width - 1) / (2 * width);
    runInParts(merges, int(merges), [&](int merge, size_t, size_t) {
      const size_t first = size_t(merge) * 2 * width;
      const size_t middle = std::min(first + width, size_t(parts));
      const size_t last = std::min(first + 2 * width, size_t(parts));
      if (middle >= last) return;
      std::inplace_merge(entries.begin() + std::ptrdiff_t(bounds[first]),
                         entries.begin() + std::ptrdiff_t(bounds[middle]),
                         entries.begin() + std::ptrdiff_t(bounds[last]), less);
    });
  }
  std::vector<uint32_t> rows;
  rows.reserve(items.size());
  for (const SortEntry& entry : entries) rows.push_back(entry.row);
  return rows;
}

bool ItemSorter::ordersByName() const {
  return keyOf(descriptor_) == Key::name;
}

namespace {

// The positions of the first `count` names of [begin, end) (count <= end - begin) in the pane's
// order by name: folders first, then by key, equal keys in the order read. `makeKey(i, &key)` gives
// the key of name i and may refuse it (false), which ends the pick with nothing.
template <typename NameKey, typename MakeKey, typename CompareKeys>
std::optional<std::vector<size_t>> pickFirstNames(const std::vector<FolderListing::ListedName>& names, size_t begin,
                                                  size_t end, size_t count, bool ascending, const MakeKey& makeKey,
                                                  const CompareKeys& compareKeys) {
  struct Candidate {
    size_t index = 0;
    bool isFolder = false;
    NameKey key;
  };
  // a before b in the pane's order; equal names keep the order they were read in.
  const auto before = [&](const Candidate& a, const Candidate& b) {
    if (a.isFolder != b.isFolder) return a.isFolder;
    const int c = compareKeys(a.key, b.key);
    if (c != 0) return ascending ? c < 0 : c > 0;
    return a.index < b.index;
  };
  // The first `count` kept in a heap whose top is the last of them: most names are compared once,
  // and a file is not even read while the first rows are all folders.
  std::vector<Candidate> first(count);
  for (size_t i = 0; i < count; ++i) {
    first[i].index = begin + i;
    first[i].isFolder = names[begin + i].isFolder;
    if (!makeKey(begin + i, &first[i].key)) return std::nullopt;
  }
  std::make_heap(first.begin(), first.end(), before);
  Candidate next;
  for (size_t i = begin + count; i < end; ++i) {
    if (first.front().isFolder && !names[i].isFolder) continue;
    next.index = i;
    next.isFolder = names[i].isFolder;
    if (!makeKey(i, &next.key)) return std::nullopt;
    if (!before(next, first.front())) continue;
    std::pop_heap(first.begin(), first.end(), before);
    std::swap(first.back(), next);
    std::push_heap(first.begin(), first.end(), before);
  }
  std::sort_heap(first.begin(), first.end(), before);
  std::vector<size_t> positions;
  positions.reserve(count);
  for (const Candidate& c : first) positions.push_back(c.index);
  return positions;
}

}  // namespace

std::vector<size_t> ItemSorter::firstByName(const std::vector<FolderListing::ListedName>& names, size_t count) const {
  count = std::min(count, names.size());
  if (count == 0) return {};
  const bool ascending = ascendingOf(descriptor_);
  const auto rawText = [&names](size_t i) { return QLatin1StringView(names[i].raw, qsizetype(names[i].length)); };

  // The same keys as sorted() gives the whole listing: ASCII ranks when every name allows them,
  // else the collator (only for the names compared, never a key per name). The ASCII keys are
  // made once a name, in the pass that picks: a name that has none (rare) starts the pick over
  // with the collator. Checking every name first and then making the keys again took a million
  // names 220-300 ms, as long again as reading them.
  if (AsciiNameKeys::appliesTo(collator_)) {
    // The keys' table is only read, so the parts of a big folder share it: each part picks its own
    // first rows on a core of its own, and the first of those are the folder's.
    const AsciiNameKeys ascii(collator_);
    const auto makeKey = [&](size_t i, std::string* key) {
      key->clear();
      return ascii.append(rawText(i), key);
    };
    const auto compareKeys = [](const std::string& a, const std::string& b) { return a.compare(b); };
    const int parts = firstByNameCores(names.size(), count);
    std::vector<std::optional<std::vector<size_t>>> partFirst(static_cast<size_t>(parts));
    runInParts(names.size(), parts, [&](int part, size_t begin, size_t end) {
      partFirst[size_t(part)] =
          pickFirstNames<std::string>(names, begin, end, std::min(count, end - begin), ascending, makeKey, compareKeys);
    });
    if (std::all_of(partFirst.begin(), partFirst.end(), [](const auto& first) { return first.has_value(); })) {
      if (parts == 1) return *partFirst.front();
      // The parts' picks, in the order read (so that equal names keep it), picked from again.
      std::vector<size_t> candidates;
      for (const auto& first : partFirst) candidates.insert(candidates.end(), first->begin(), first->end());
      std::sort(candidates.begin(), candidates.end());
      std::vector<FolderListing::ListedName> shortlist;
      shortlist.reserve(candidates.size());
      for (size_t i : candidates) shortlist.push_back(names[i]);
      const auto makeShortlistKey = [&](size_t i, std::string* key) {
        key->clear();
        return ascii.append(QLatin1StringView(shortlist[i].raw, qsizetype(shortlist[i].length)), key);
      };
      std::vector<size_t> picked =
          *pickFirstNames<std::string>(shortlist, 0, shortlist.size(), count, ascending, makeShortlistKey, compareKeys);
      for (size_t& i : picked) i = candidates[i];
      return picked;
    }
  }
  const auto makeName = [&](size_t i, QString* name) {
    *name =
        NativeFileSystem::decode(QByteArrayView(names[i].raw, qsizetype(names[i].length)));  // as the listing names it
    return true;
  };
  const auto compareNames = [this](const QString& a, const QString& b) { return collator_.compare(a, b); };
  return *pickFirstNames<QString>(names, 0, names.size(), count, ascending, makeName, compareNames);
}

int ItemSorter::firstByNameCores(size_t names, size_t count) {
  return partsFor(names, std::max<size_t>(65536, std::min(count, names) * 16));
}

void ItemSorter::sortTree(FileItemList& items) const {
  items = sorted(std::move(items));
  for (const FileItemPtr& item : items)
    if (item->children && !item->children->empty()) sortTree(*item->children);
}

}  // namespace korvale
