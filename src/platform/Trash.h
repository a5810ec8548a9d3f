// The freedesktop Trash: $XDG_DATA_HOME/Trash for items on the home's volume, the volume's own
// $topdir/.Trash/$uid or $topdir/.Trash-$uid otherwise. Each trashed item gets a .trashinfo with
// its original path (percent-encoded) and deletion date, so other file managers can restore it.
// Qt's QFile::moveToTrash is not used: it takes its location from QStandardPaths, which ignores
// XDG_DATA_HOME in test mode, and it leaves undo to the caller.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <optional>

namespace korvale::Trash {

struct Entry {
  QByteArray itemPath;  // where the item lies now, in the Trash's files/ folder
  QByteArray infoPath;  // its .trashinfo in info/
};

// The home Trash folder: $XDG_DATA_HOME/Trash (~/.local/share/Trash when unset).
QByteArray homeTrashPath();
// Makes the home Trash and its files/ and info/ folders where they are missing, private (0700) as
// the desktop's Trash rules ask; answers whether they are there.
bool ensureHomeTrash();

// Moves the entry at `path` (native bytes; a symbolic link itself, not its target) into the Trash
// of its volume. On failure answers nullopt with an errno value in *errorCode: EINVAL for the Trash
// itself or a folder that holds it, EALREADY for an item that is in the Trash already.
std::optional<Entry> moveToTrash(const QByteArray& path, int* errorCode = nullptr);

// The Trash folder (holding files/ and info/) whose files/ folder holds the entry at `itemPath`
// directly: the home Trash or a volume's. nullopt for any other entry, deeper ones included.
std::optional<QByteArray> trashOfItem(const QByteArray& itemPath);
// Whether the entry lies in a Trash's files/ folder, directly or inside a trashed folder.
bool isInsideTrash(const QByteArray& path);
// Whether `folderPath` is a Trash's files/ folder, whose entries are trashed items.
bool isTrashFilesFolder(const QByteArray& folderPath);

// What a trashed item's .trashinfo says: where it came from and when it was trashed.
struct Record {
  QByteArray originalPath;  // absolute, decoded from the percent-encoded Path
  std::optional<QDateTime> deletionDate;
};
// The record of an entry directly in a Trash's files/ folder; nullopt when it has none (or an
// unreadable one).
std::optional<Record> recordOf(const QByteArray& itemPath);
// The .trashinfo of an entry directly in a Trash's files/ folder (which may not exist); empty for
// any other entry.
QByteArray infoPathOf(const QByteArray& itemPath);
// A record leaving with its item (a move out of the Trash, a permanent delete): its bytes, so that
// an undo can write it back with restoreRecord.
struct TakenRecord {
  QByteArray infoPath;
  QByteArray contents;
};
// Reads the record of an entry directly in a Trash's files/ folder; nullopt when there is none.
std::optional<TakenRecord> readRecordFile(const QByteArray& itemPath);
// Writes a taken record back, never over one that took its place; answers 0 or an errno value.
int restoreRecord(const TakenRecord& record);

// Puts a trashed item back at `originalPath`, never over an item that took its place, and
// removes its .trashinfo. Answers 0 or an errno value.
int restore(const Entry& entry, const QByteArray& originalPath);

}  // namespace korvale::Trash
