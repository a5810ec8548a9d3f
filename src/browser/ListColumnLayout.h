// The widths of the list's columns as the list grows and shrinks. The room beyond the columns'
// widths is shared out evenly among the shown columns, and taken back from them evenly, so that a
// wide window widens Type and Location as much as Name (Name alone used to take it all, and "plain
// text document" read "plain text do…" beside 800 empty pixels). No column goes below its least
// width, Name keeps a readable one, and a list narrower than all of them scrolls sideways. A column
// the user drags keeps its new width: the other columns give or take the difference evenly. A column
// that appears (Location, for search results) takes its room from the others, one that goes gives
// its room back to them.
#pragma once

#include <QObject>

class QTreeView;

namespace korvale {

class ListColumnLayout : public QObject {
  Q_OBJECT
 public:
  // Every column keeps at least `minimumWidth`, the column `nameColumn` at least `minimumNameWidth`.
  ListColumnLayout(QTreeView* view, int nameColumn, int minimumWidth, int minimumNameWidth);

  // Shares the difference between the list's width and its shown columns' widths among them
  // (`leaving`: a column being hidden, which the header may still count as shown).
  void fit(int leaving = -1);

 protected:
  // A list shown again (after the icons) fits the columns changed while it was hidden.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Spreads `delta` pixels (positive: more room) over the shown columns but `except`, evenly and
  // within their least widths; answers what could not be placed.
  int spread(int delta, int except);
  int minimumOf(int column) const;
  void sectionResized(int column, int oldSize, int newSize);

  QTreeView* view_;
  int nameColumn_;
  int minimumWidth_;
  int minimumNameWidth_;
  bool applying_ = false;
};

}  // namespace korvale
