// A file's tags, kept where other Linux file managers read them: the extended attribute
// "user.xdg.tags", a comma-separated list of names. Tags are only names; their colour comes from the
// name (the seven colour names, any other name is gray). How a colour is drawn is ui/'s
// (ui/TagDotsView.h).
#pragma once

#include <QStringList>

#include "platform/Url.h"

namespace korvale {

enum class FinderTagColor { red, orange, yellow, green, blue, purple, gray };

QString finderTagColorName(FinderTagColor tag);  // "Red", "Orange", ...
// The colour a tag name stands for, ignoring case: gray for any name that is not a colour's.
FinderTagColor finderTagColorNamed(const QString& name);

// The file's tag names in stored order; empty when it has none or they cannot be read.
QStringList finderTagNames(const Url& url);
// Whether the file has a tag of that name, ignoring case.
bool hasFinderTag(const QString& name, const Url& url);
// Replaces the file's tags; false when they could not be written, with errno set (a name holding a
// comma cannot be stored in the comma-separated list and is refused with EINVAL).
bool setFinderTagNames(const QStringList& names, const Url& url);
// Removes every tag of that name (ignoring case); the list is written even when nothing was removed.
// False, with errno set, when it could not be written.
bool removeFinderTag(const QString& name, const Url& url);
// Adds the tag at the end unless the file has it already (ignoring case). False, with errno set,
// when it could not be written.
bool addFinderTag(const QString& name, const Url& url);

}  // namespace korvale
