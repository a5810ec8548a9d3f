// Korvale's private temporary folder, $XDG_CACHE_HOME/Korvale/tmp: created 0700 and checked to be
// a real folder owned by the user before use. Linux's /tmp is shared by every user; this folder is
// not, so clean-ups by prefix touch only Korvale's own items.
#pragma once

#include <QString>
#include <optional>

namespace korvale::TempFolder {

// The folder's path, created when missing; nullopt (with *error set) when it cannot be made safe.
std::optional<QString> path(QString* error = nullptr);

// A new unique path inside it: prefix + upper-case UUID + suffix (nothing is created).
std::optional<QString> uniquePath(const QString& prefix, const QString& suffix = {}, QString* error = nullptr);

// A new unique path inside it for a copy of a file named elsewhere (a server, an editor's title):
// prefix + upper-case UUID + "_" + the name. The name may come from outside: "/", NUL and other
// control characters become "_", "." and ".." become "_", and it is shortened to fit a file name,
// so that the path never leaves the folder.
std::optional<QString> uniquePathNamed(const QString& prefix, const QString& name, QString* error = nullptr);

}  // namespace korvale::TempFolder
