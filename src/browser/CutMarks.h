// The marks of the pane's pending Cut: the entries cut there are drawn dimmed in both views until
// the cut ends (Escape, a Copy, a paste, anything else written to the clipboard, or a listing
// without them), so that the user sees what a paste would move.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <vector>

#include "files/model/FileItem.h"
#include "platform/Url.h"

namespace korvale {

class DetailItemModel;

class CutMarks : public QObject {
  Q_OBJECT
 public:
  // `model` draws the marks; it outlives this object.
  CutMarks(DetailItemModel* model, QObject* parent);

  // The local paths marked.
  const QSet<QString>& paths() const;
  // Marks what a Cut just put on the clipboard, in place of any earlier marks.
  void mark(const std::vector<Url>& urls);
  // The pending Cut is dropped from the clipboard, so a paste no longer moves its items, and the
  // marks go. Nothing happens while there are none.
  void clear();
  // A listing of `listedFolder`: the marks of its own entries that it lacks go.
  void forgetGoneFrom(const QString& listedFolder, const FileItemList& listed);

 private:
  // The marks go when the clipboard no longer holds the cut they stand for.
  void clipboardChanged();

  DetailItemModel* model_;
};

}  // namespace korvale
