// The copy behind a comparison row's "Copy to Right" and "Copy to Left": one item, with everything
// below it, to the same relative place on the other side, replacing what is there. The new item
// is built beside the target under a hidden temporary name and put in place only when complete,
// so a failed copy leaves the target as it was. What it replaces goes to the Trash, never gone for
// good: a folder on the other side may hold files that only it has. Any thread but the main one.
#pragma once

#include <QByteArray>
#include <optional>

#include "platform/Error.h"
#include "platform/Trash.h"

namespace korvale::ComparisonItemCopy {

// Native paths. Creates the target's missing parent folders. Copying an item onto itself (the
// same file reached by two paths) does nothing; copying a folder into itself, or an item over a
// folder that holds it, is refused. An item that cannot go to the Trash is not replaced (an
// error). *replaced: the replaced item's place in the Trash, when there was one.
std::optional<Error> copyReplacing(const QByteArray& source, const QByteArray& target,
                                   std::optional<Trash::Entry>* replaced);

}  // namespace korvale::ComparisonItemCopy
