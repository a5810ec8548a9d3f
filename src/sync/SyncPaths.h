// Relative paths of folder sync ("a/b/c.txt", no leading or trailing "/") and the names in them.
#pragma once

#include <QString>
#include <QStringView>

namespace korvale {

namespace SyncPaths {

// A name that may become part of a path here: not empty, not "." or "..", and free of "/", NUL and
// other control characters.
bool isSafeName(QStringView name);
// A path that stays below the root it is joined to: no empty component (leading, trailing or
// doubled "/"), no "." or "..", no NUL. Other characters are the side's own business.
bool isSafeRelativePath(QStringView path);
// "a/b/c" -> "a/b"; "c" -> "".
QString parent(QStringView path);
// "a/b/c" -> "c".
QString lastComponent(QStringView path);
// folder + "/" + name, or name alone under the root ("").
QString child(const QString& folder, const QString& name);
// Whether every character is ASCII (such a text is its own composed form).
bool isAscii(QStringView text);
// A name made readable for a message: control characters shown as "?".
QString printable(const QString& name);

}  // namespace SyncPaths

}  // namespace korvale
