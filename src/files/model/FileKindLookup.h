// The kind text of a file ("PDF document", "Folder", "File") from the shared MIME database. One
// lookup serves one listing: it remembers what each name signature (the part of the name the
// database's patterns look at) gave, so a folder of 100,000 files asks the database once per
// signature instead of once per file, and items of one type share one text.
#pragma once

#include <sys/stat.h>

#include <QHash>
#include <QMimeDatabase>
#include <QString>
#include <optional>

namespace korvale {

class FileKindLookup {
 public:
  static const QString& folderKind();      // "Folder"
  static const QString& fileKind();        // "File": no type, or the database's "unknown data"
  static const QString& brokenLinkKind();  // "Broken link": a symbolic link that leads nowhere

  // The kind of a non-folder entry from its name, or, when the name tells nothing, from its mode
  // and size (empty, executable). The file is never read. `mode` is what the entry is (a link's
  // own mode when its target is missing).
  const QString& kindForFile(const QString& name, mode_t mode, qint64 size);

  // The text of a MIME type, shared by every item of that type.
  const QString& kindForMime(const QMimeType& type);

 private:
  const QString& kindByName(const QString& name, bool* settled);

  QMimeDatabase database_;
  QHash<QString, QString> kindByMimeName_;
  // Name signature -> its kind, or nullopt when the name says nothing.
  QHash<QString, std::optional<QString>> kindBySignature_;
};

}  // namespace korvale
