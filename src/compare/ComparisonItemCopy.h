// The copy behind a comparison row's "Copy to Right" and "Copy to Left": one item, with everything
// below it, to the same relative place on the other side, replacing what is there. The new item
// is built beside the target under a hidden temporary name and swapped in only when complete, so
// a failed copy leaves the target as it was. Any thread but the main one.
#pragma once

#include <QByteArray>
#include <optional>

#include "platform/Error.h"

namespace korvale::ComparisonItemCopy {

// Native paths. Creates the target's missing parent folders. Copying an item onto itself (the
// same file reached by two paths) does nothing; copying a folder into itself, or an item over a
// folder that holds it, is refused.
std::optional<Error> copyReplacing(const QByteArray& source, const QByteArray& target);

}  // namespace korvale::ComparisonItemCopy
