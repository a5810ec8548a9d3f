// Thin wrappers over the Linux calls that the file operations and the Trash share. Paths are the
// native bytes (QFile::encodeName), so names that are not valid UTF-8 survive. Results are 0 or an
// errno value.
#pragma once

#include <sys/stat.h>

#include <QByteArray>
#include <QString>
#include <optional>

namespace korvale::NativeFileSystem {

QByteArray encode(const QString& path);
// The text of a native path or name; bytes that are not UTF-8 read as replacement characters. A
// leading U+FEFF is part of the name, not a byte-order mark to drop: without it the text would name
// another file ("\uFEFFa.txt" beside "a.txt"), as QFile::decodeName and QString::fromUtf8 read it.
QString decode(QByteArrayView path);
// The same text, only when the bytes are valid UTF-8.
std::optional<QString> decodeValid(QByteArrayView path);

// Whether a name handed in as text stands for bytes that cannot be recovered from it (the text
// holds replacement characters where the native name had bytes that are not UTF-8).
bool mayBeUndecodable(const QString& path);
// The native bytes of a path handed in as text whose names may hold such replacement characters:
// each such name is matched against its folder's entries, and taken when exactly one entry reads as
// that text. nullopt when no entry, or more than one, does.
std::optional<QByteArray> recoverUndecodable(const QString& path);

// lstat: the entry itself, never what a symbolic link points to.
int entryStat(const QByteArray& path, struct stat* st);
bool entryExists(const QByteArray& path);

// rename(2) that never replaces: EEXIST when `to` is taken. Falls back to a check and a plain
// rename where the file system does not offer RENAME_NOREPLACE.
int renameNoReplace(const QByteArray& from, const QByteArray& to);
// Swaps two existing entries atomically (RENAME_EXCHANGE); EINVAL where unsupported.
int exchange(const QByteArray& a, const QByteArray& b);
// Plain rename(2), replacing a non-folder at `to`.
int renameReplacing(const QByteArray& from, const QByteArray& to);

// How replaceWhole writes. `synced`: the contents reach the disk before they take the name, for a
// file that must outlive a lost power (the settings, the trusted host keys); unsynced, it outlives
// a killed run (the system keeps the pages it wrote), and no one waits for whatever else the disk
// is writing, as a sync does, nor for the new contents to be written out. `newFileMode`: the mode
// of a file not there before; one that is keeps its own.
struct WholeFileWrite {
  bool synced = true;
  mode_t newFileMode = 0600;
};
// Replaces the file at `path` whole with `contents`: written beside it, then renamed over it, so
// that no reader ever meets half of it, and a write that fails (a full disk) leaves the file as it
// was, with nothing beside it. Every write, the sync and the close are checked: a write that only
// fails when its buffer is flushed must not pass for a whole file. A symbolic link at `path` keeps
// leading to the file it names, which is replaced.
int replaceWhole(const QByteArray& path, const QByteArray& contents, WholeFileWrite how);

// Removes an entry and, for a folder, everything inside it, without following symbolic links.
// makeWritable: the tree is our own partial copy, whose folders may already carry their final
// read-only modes; open them up on the way down. Answers the first error met; it goes on past it.
int removeTree(const QByteArray& path, bool makeWritable);

// The entry's path with the folders above it resolved (symbolic links, "..", doubled slashes),
// the last component kept as it is; empty when the parent cannot be resolved.
QByteArray canonicalEntryPath(const QByteArray& path);
// Whether `inner` equals `outer` or lies below it (both canonical).
bool isSameOrInside(const QByteArray& inner, const QByteArray& outer);

// mkdir -p: creates the folder and its missing parents. Answers 0 (also when it exists) or an
// errno value (ENOTDIR when something else stands in the way).
int makePath(const QByteArray& path);

QByteArray parentPath(const QByteArray& path);
QByteArray lastComponent(const QByteArray& path);

// A fresh hidden name beside `folder`'s entries for work in progress: folder/.korvale_<tag>_<UUID>.
// Its writer records the folder with the name's prefix in the PartialsLedger.
QByteArray temporarySibling(const QByteArray& folder, const char* tag);
// The start of those names: ".korvale_<tag>_".
QByteArray temporarySiblingPrefix(const char* tag);

}  // namespace korvale::NativeFileSystem
