// The widths of the list's columns as the list grows and shrinks. The room beyond the columns'
// widths is shared out evenly among the shown columns, and taken back from them evenly, so that a
// wide window widens Type and Location as much as Name (Name alone used to take it all, and "plain
// text document" read "plain text do…" beside 800 empty pixels). No column goes below its least
// width, Name keeps a readable one, and a list narrower than all of them scrolls sideways. A list that
// narrows (a second pane, a smaller window) first takes the room its columns do not need for the rows
// in view, so "plain text document" stays whole while short names leave Name half empty; when a folder's
// first rows arrive (the widths were shared before anything was in view) a column too narrow for them
// takes what the others do not need. A column
// the user drags keeps its new width: the other columns give or take the difference evenly. A column
// that appears (Location, for search results) takes its room from the others, one that goes gives
// its room back to them.
#pragma once

#include <QAbstractItemModel>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <vector>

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
  // Follows the rows of the view's model: a folder's first rows settle the widths once.
  void watch(QAbstractItemModel* model);

 Q_SIGNALS:
  // The user sized a column (the widths this layout sets itself, for the window or the rows in
  // view, are not the user's: they follow every listing and every resize).
  void resizedByUser(int column);

 protected:
  // A list shown again (after the icons) fits the columns changed while it was hidden.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Spreads `delta` pixels (positive: more room) over the shown columns but `except`, evenly and
  // within their least widths; answers what could not be placed.
  int spread(int delta, int except);
  // Takes up to -`delta` pixels from the shown columns but `except`, evenly, leaving each at least
  // the width its header and the rows in view need; answers the shrink still to place.
  int shrinkToContents(int delta, int except);
  // Each shown column's width for its header and the rows in view (at least its least width).
  std::vector<int> contentWidths(int except) const;
  // Once the rows of a listing are in view: rebalances the widths.
  void settle();
  // Widens the columns (but `except` and those the user sized) too narrow for the rows in view
  // with room the others do not need.
  void rebalance(int except);
  void scheduleSettle();
  int spread(int delta, int except, const std::vector<int>& floors);
  int minimumOf(int column) const;
  void sectionResized(int column, int oldSize, int newSize);

  QTreeView* view_;
  int nameColumn_;
  int minimumWidth_;
  int minimumNameWidth_;
  QPointer<QAbstractItemModel> model_;
  // Columns whose edge the user dragged.
  QSet<int> userSized_;
  bool applying_ = false;
  // Whether the rows of the current listing have settled the widths yet.
  bool settled_ = false;
  bool settlePending_ = false;
};

}  // namespace korvale
