// The freedesktop Trash: $XDG_DATA_HOME/Trash for items on the home's volume, the volume's own
// $topdir/.Trash/$uid or $topdir/.Trash-$uid otherwise. Each trashed item gets a .trashinfo with
// its original path (percent-encoded) and deletion date, so other file managers can restore it.
// Qt's QFile::moveToTrash is not used: it takes its location from QStandardPaths, which ignores
// XDG_DATA_HOME in test mode, and it leaves undo to the caller.
#pragma once

#include <QByteArray>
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

// Puts a trashed item back at `originalPath`, never over an item that took its place, and
// removes its .trashinfo. Answers 0 or an errno value.
int restore(const Entry& entry, const QByteArray& originalPath);

}  // namespace korvale::Trash
