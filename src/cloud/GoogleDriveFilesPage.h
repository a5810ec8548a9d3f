// A page of a Google Drive folder listing ({"files": [...], "nextPageToken": "..."}) read with
// simdjson, which reads a page of 1,000 records in a small part of the time Qt's JSON reader takes:
// the next page is asked for as soon as this one's token is known, and the records become items on
// a worker thread meanwhile.
//
// It takes only the pages it reads exactly as Qt's reader does (a duplicated key counts by its last
// value, as there) and leaves every other page to Qt's reader, which then says what is wrong with it:
// anything but an object whose "files" is an array (or absent or null) and whose "nextPageToken" is
// a text (or absent or null), and anything simdjson refuses where Qt's reader may not (an escaped
// lone surrogate, a number beyond 64 bits, an unescaped control character in a text).
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

#include "files/model/FileItem.h"

namespace korvale {

class GoogleDriveFilesPage {
 public:
  static std::optional<GoogleDriveFilesPage> read(const QByteArray& body);

  // The token of the next page; nullopt on the last page.
  const std::optional<QString>& nextPageToken() const { return nextPageToken_; }
  // The records as items of the account, in the page's order (nullptr for a record without an id);
  // nullopt when a record is malformed (no object, a required text missing, an optional field
  // neither a text nor null). Any thread; once per page.
  std::optional<FileItemList> items(const QString& accountID) const;

  // Readies the readers a big folder's first pages will take: each with room for a page of 1,000
  // records and its memory touched once by reading one, the simdjson code chosen for the processor
  // and loaded. A fresh process read its first pages into fresh buffers, about 2 ms a page while
  // the next page waited. Once per process, on any thread (at start, where a drive is signed in).
  static void prepareReaders();

 private:
  struct Parsed;
  std::shared_ptr<Parsed> parsed_;
  std::optional<QString> nextPageToken_;
};

}  // namespace korvale
