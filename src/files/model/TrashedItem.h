// An entry of a Trash's files/ folder as the Trash shows it: the record of the entry itself (its
// path in the Trash, so that opening, dragging and previewing use the real file) together with what
// its .trashinfo says: where it came from and when it was trashed.
#pragma once

#include <QDateTime>
#include <optional>

#include "files/model/FileItem.h"

namespace korvale {

class TrashedItem final : public FileItem {
 public:
  TrashedItem(const FileItem& listed, const Url& originalUrl, std::optional<QDateTime> deletionDate);

  // Where the item was before it was trashed (empty when its record is missing or unreadable).
  const Url originalUrl;
  const std::optional<QDateTime> deletionDate;

  // The trashed item behind a record, or null for any other record. Cheap: sorting asks it of
  // every record it compares.
  static const TrashedItem* of(const FileItem& item);

  // The entries of a Trash's files/ folder with their records read (any thread: it reads the disk).
  // An entry without a record stays as it was listed.
  static FileItemList fromListing(const FileItemList& listed);
  static FileItemPtr fromListed(const FileItemPtr& listed);
};

}  // namespace korvale
