// The one order of a pane's entries: folders first, then by one key and direction. The listing,
// the children of an opened row and a re-sort after a header click all go through here.
//
// Sorting a big folder is dominated by text comparison, so sorted() turns every text into a
// collation key once (ranks for the few distinct kinds and locations) and then compares keys;
// it touches nothing but the items' listing fields and may run on any thread.
#pragma once

#include <QCollator>
#include <QString>
#include <optional>
#include <vector>

#include "files/model/FileItem.h"
#include "files/model/FolderListing.h"

namespace korvale {

struct SortDescriptor {
  QString key;
  bool ascending = true;

  friend bool operator==(const SortDescriptor&, const SortDescriptor&) = default;
};

class ItemSorter {
 public:
  // The keys the sorter understands; any other key (or none) orders by name, A to Z.
  static inline const QString nameKey = QStringLiteral("name");
  static inline const QString dateModifiedKey = QStringLiteral("datemodified");
  static inline const QString kindKey = QStringLiteral("kind");
  static inline const QString sizeKey = QStringLiteral("size");
  static inline const QString locationKey = QStringLiteral("url.path");

  explicit ItemSorter(std::optional<SortDescriptor> descriptor = std::nullopt);

  const std::optional<SortDescriptor>& descriptor() const { return descriptor_; }

  // Whether a goes before b; false both ways for entries the order cannot tell apart.
  bool lessThan(const FileItem& a, const FileItem& b) const;
  // The items in order, with precomputed collation keys; a stable sort.
  FileItemList sorted(FileItemList items) const;
  // The same order as positions in `items`: the caller makes the sorted list (or several) itself.
  std::vector<uint32_t> order(const FileItemList& items) const;
  // Whether the order is by name (folders first), so that names alone place an entry.
  bool ordersByName() const;
  // Of a folder's names read, the positions of the first `count` in this order (folders first,
  // then by name; equal names in the order given); for an order by name only. It needs no item,
  // so that a big folder's first rows can be built before the rest of it.
  std::vector<size_t> firstByName(const std::vector<FolderListing::ListedName>& names, size_t count) const;
  // The cores firstByName takes at most for that many names.
  static int firstByNameCores(size_t names, size_t count);
  // Sorts the items and, level by level, the children of every item whose children are loaded.
  // The children are main-thread fields: call it there, or on items no other thread can see.
  void sortTree(FileItemList& items) const;

  // Natural, case-insensitive order of names as the user's locale has it ("File 2" before "File 10").
  static QCollator makeCollator();

 private:
  QCollator collator_;
  std::optional<SortDescriptor> descriptor_;
};

}  // namespace korvale
