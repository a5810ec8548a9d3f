// Type-ahead in the pane's views: letters typed one soon after the other select the first entry
// whose name starts with them. A blank never starts a search: Space is Quick Look's key, and a
// search begun with a blank would jump to a name that starts with one, so that a Delete right after
// would act on an entry the user never chose. Inside a search under way a blank is part of the
// name being typed ("my file").
#pragma once

#include <QElapsedTimer>
#include <QString>

namespace korvale {

class TypeAhead {
 public:
  // Whether the view may search for `text` now; a search it admits is noted as under way.
  bool admits(const QString& text);
  // Whether a search is under way: its last key came within the desktop's key interval, as the
  // views themselves count it.
  bool isUnderWay() const;

 private:
  QElapsedTimer lastKey_;
};

}  // namespace korvale
