// Which listed items a search in the shown folder keeps: the name matched by the text (plainly, as
// a wildcard or as a regular expression, ignoring case) and the date and size filters. The folder
// model asks only `matches`, so a search that runs elsewhere can replace this in one place.
#pragma once

#include <QRegularExpression>
#include <QString>

#include "files/FileItem.h"
#include "navigation/SearchOptions.h"

namespace korvale {

class FolderSearchFilter {
 public:
  FolderSearchFilter(const QString& text, const SearchOptions& options);

  const QString& text() const { return text_; }
  const SearchOptions& options() const { return options_; }
  bool matches(const FileItem& item) const;

 private:
  QString text_;
  SearchOptions options_;
  QRegularExpression pattern_;  // for the wildcard and regex modes
};

}  // namespace korvale
