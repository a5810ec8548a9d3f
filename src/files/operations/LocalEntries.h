// Single local entries made, renamed and removed by the pane's file commands. None of these ever
// replaces an existing entry: another program may take a name between a check and the change.
// Failures come back as an Error whose code is the errno value.
#pragma once

#include <QString>
#include <optional>
#include <variant>

#include "platform/Error.h"
#include "platform/Url.h"

namespace korvale::LocalEntries {

// The first free name in the folder: "base.ext", then "base 2.ext", "base 3.ext"...
QString freeName(const QString& folder, const QString& base, const QString& extension);

// Whether a name typed by the user can name an entry of a folder: not empty, no "/", no ":" (other
// desktops and shares take it for a separator), no NUL, not "." or "..".
bool isValidName(const QString& name);

// Creates an empty folder or file under the first free name ("base", "base 2", ...), retrying
// when the name is taken meanwhile; answers the new entry's URL.
std::variant<Url, Error> createUniqueEntry(const Url& folder, const QString& base, const QString& extension,
                                           bool isFolder);
// Creates the empty folder or file at exactly this URL; fails when the name is taken.
std::optional<Error> createEntry(const Url& url, bool isFolder);
// Undoing a creation: removes the entry while it is still empty; what the user has put into it
// since is never deleted, it goes to the Trash instead. Answers whether the entry is gone.
bool removeCreatedEntry(const Url& url, bool isFolder);

// Renames the entry, never over another one (EEXIST when the name is taken).
std::optional<Error> renameNoReplace(const Url& from, const Url& to);

// Makes a symbolic link to `target` in the folder, named after the target without its extension:
// "report shortcut", then "report shortcut 2", ... ("Shortcut" for the root folder); answers the
// link's URL.
std::variant<Url, Error> createSymbolicLink(const Url& folder, const QString& target);

}  // namespace korvale::LocalEntries
